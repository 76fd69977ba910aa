// Marks the page as one of ours and creates the bridge object everything else hangs on.
(function () {
  Object.defineProperty(window, '__quillmarkShell', { value: true, writable: false });
  if (!window.__quillmarkBridge) {
    Object.defineProperty(window, '__quillmarkBridge', { value: { plugins: {} }, writable: false });
  }
})();
