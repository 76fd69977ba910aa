// Runs in every frame, in a script world of the shell's own: the page can neither reach this
// closure nor change what it sees of an event. Reports each activation of a link by a person (a
// trusted click, middle click, or key) with the link's resolved address, so that the shell lets
// that link, and no other, open in the browser. A script's click() and an event a script
// dispatches are never trusted. The click the engine makes of Enter on a focused link is, even
// when a script dispatched that key (where no listener on the window may hear it, in a shadow
// tree): such a click counts only on a link that a person's Enter reached in the same turn.
(function () {
  const handler = window.webkit.messageHandlers['@@HANDLER@@'];
  const LONGEST = @@LONGEST_ADDRESS@@;
  // The path of the person's Enter key being handled in this turn, if any.
  let entered = null;

  function address(link) {
    const href = link.href;
    if (typeof href === 'string') return href;
    // An SVG link's href is an animated string, resolved against the document as it follows it.
    if (href && typeof href.animVal === 'string') {
      try {
        return new URL(href.animVal, link.baseURI).href;
      } catch (e) {
        return '';
      }
    }
    return '';
  }

  function activated(event) {
    if (!event.isTrusted || event.button === 2) return;
    // The composed path reaches into open shadow trees, where event.target stops at the host.
    const link = event.composedPath().find((node) => typeof node.nodeName === 'string' &&
        (node.nodeName.toUpperCase() === 'A' || node.nodeName.toUpperCase() === 'AREA'));
    if (!link) return;
    // A click made of a key has no click count.
    if (event.detail === 0 && !(entered && entered.includes(link))) return;
    const href = address(link);
    if (!href || href.length > LONGEST) return;
    handler.postMessage(['activated', href]);
    // The engine asks about the link's navigation within this event's turn: by the next one,
    // what the activation did not bring is none of the person's.
    setTimeout(() => handler.postMessage(['ended', href]), 0);
  }

  function key(event) {
    if (!event.isTrusted || event.key !== 'Enter') return;
    entered = event.composedPath();
    setTimeout(() => {
      entered = null;
    }, 0);
  }

  window.addEventListener('keydown', key, true);
  window.addEventListener('click', activated, true);
  window.addEventListener('auxclick', activated, true);
})();
