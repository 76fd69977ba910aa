// Link clicks that ask for a new window (target "_blank", or Ctrl or Shift held) on web, mail
// and telephone addresses go to the system's handler through the opener's open_url. Added to the
// top frame only: links in sub-frames are the web view's. The click's default is left to the
// engine, which asks the shell about a link asking for a new window: the shell keeps the page
// where it is, and when a person activated that very link (which this listener, in the page's
// world, cannot tell: see 11_link_activation.js), opens the address itself for a page that the
// permission check does not admit to open_url (whose call here is refused), so that a person's
// click on a link of the hosted application opens it in the browser.
(function () {
  const bridge = window.__quillmarkBridge;
  const SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    // The composed path reaches into shadow trees, where event.target would stop at the host.
    const link = event.composedPath().find(
      (node) => typeof node.nodeName === 'string' && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch (e) {
      return;
    }
    if (!SCHEMES.has(url.protocol)) return;
    // Left unhandled on purpose: a refusal shows as an unhandled rejection in the console.
    bridge.invoke('plugin:opener|open_url', { url });
  });
})();
