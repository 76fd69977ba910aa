window.__quillmarkBridge.plugins.path = { sep: '/', delimiter: ':' };
