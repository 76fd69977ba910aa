// Runs in a script world of the shell's own, in the top frame only: the page can neither see
// this listener nor stop the events it takes, as it is the first of the whole dispatch. It tells
// the native side of each click a person makes in the document (a trusted event: a page's script
// can make none, its click() included), with the link or the submit button it was on, so that a
// download is saved only when it follows such a click. Keyboard activation of a link or button
// is a trusted click too.
(function () {
  const handler = window.webkit.messageHandlers.personClicks;
  const XHTML = 'http://www.w3.org/1999/xhtml';
  // A longer address is told as a click elsewhere: the native side keeps no more.
  const LONGEST = 8192;

  function on(node) {
    if (node.nodeType !== 1 || node.namespaceURI !== XHTML) return null;
    const name = node.localName;
    if ((name === 'a' || name === 'area') && node.hasAttribute('href')) return ['link', node.href];
    const submits = (name === 'button' && node.type === 'submit') ||
      (name === 'input' && (node.type === 'submit' || node.type === 'image'));
    if (submits && node.form) {
      return ['submit', node.hasAttribute('formaction') ? node.formAction : node.form.action];
    }
    return null;
  }

  window.addEventListener('click', (event) => {
    if (!event.isTrusted || event.button !== 0) return;
    let found = null;
    for (const node of event.composedPath()) {
      found = on(node);
      if (found) break;
    }
    if (!found || found[1].length > LONGEST) found = ['other', ''];
    const page = document.URL.length > LONGEST ? location.origin : document.URL;
    handler.postMessage([found[0], page, found[1]]);
  }, true);
})();
