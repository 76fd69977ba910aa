// The message channel: window.ipc.postMessage(text) reaches the native handler "ipc". The
// handler lives in a script world of the shell's own, out of the page's reach (the channel
// relay); the text crosses to it as an event on this document's window, and the relay says
// which document sent it. Both functions are taken here, before any script of the page runs.
(function () {
  const dispatch = EventTarget.prototype.dispatchEvent;
  const CustomEvent = window.CustomEvent;
  const apply = Reflect.apply;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: (message) => {
        apply(dispatch, window, [new CustomEvent('@@CHANNEL_EVENT@@', { detail: String(message) })]);
      },
    }),
  });
})();
