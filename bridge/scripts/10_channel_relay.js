// Runs in a script world of the shell's own, apart from the page's: the page can neither see
// this closure nor reach the native handler it holds. It hands each text of this document's
// message channel to the native side with this launch's invoke key, which no object of the
// page ever holds on this path, and with the address of the document that sent it: the window
// the listener is on is this document's, whatever the frame shows by the time the text arrives.
(function () {
  const invokeKey = '@@INVOKE_KEY@@';
  const handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('@@CHANNEL_EVENT@@', (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    // The page's own listeners, added after this one, never see what its scripts send.
    event.stopImmediatePropagation();
    // The key goes first, as the native side reads it before the rest of the text. A text that
    // is no JSON object is handed on as it is, for the native side to report.
    const rest = text.slice(1);
    const message = text[0] !== '{' ? text
      : '{"@@INVOKE_KEY_FIELD@@":' + JSON.stringify(invokeKey) + (rest.trim() === '}' ? '' : ',') + rest;
    handler.postMessage([document.URL, message]);
  }, true);
})();
