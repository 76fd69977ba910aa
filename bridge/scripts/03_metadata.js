Object.defineProperty(window.__quillmarkBridge, 'metadata', {
  value: {
    currentWindow: { label: @@WINDOW_LABEL@@ },
    currentWebview: { label: @@WEBVIEW_LABEL@@ },
  },
});
