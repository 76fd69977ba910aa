// The bridge's operations: callbacks and invoke.
(function () {
  const bridge = window.__quillmarkBridge;
  const define = (name, value) => Object.defineProperty(bridge, name, { value });

  if (@@FREEZE_PROTOTYPE@@) Object.freeze(Object.prototype);

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value !== null && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }
  define('__pattern', deepFreeze({ pattern: @@PATTERN@@ }));

  define('ipc', Object.freeze(function ipc(message) {
    bridge.postMessage(message);
  }));

  define('convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  });

  const callbacks = new Map();
  define('callbacks', callbacks);

  define('transformCallback', function transformCallback(callback, once = false) {
    const id = window.crypto.getRandomValues(new Uint32Array(1))[0];
    callbacks.set(id, (data) => {
      if (once) callbacks.delete(id);
      return callback && callback(data);
    });
    return id;
  });

  define('unregisterCallback', function unregisterCallback(id) {
    callbacks.delete(id);
  });

  define('runCallback', function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(`callback id ${id} not found; this can happen when the page reloads while a native operation is still running`);
    }
  });

  // Data a plugin sent to a channel. The shell names the channel (the callback id the page gave
  // the command) and the message's index; the page fetches the data and hands it to the
  // channel's callback.
  define('__channelData', function channelData(channel, index) {
    bridge.invoke('@@CHANNEL_FETCH_COMMAND@@', null, { headers: { '@@CHANNEL_ID_HEADER@@': String(channel) } })
      .then((message) => bridge.runCallback(channel, { message, index }), (error) => console.error(error));
  });

  // Calls made before `ipc` exists wait for it, polled every 50 ms, and then go out in order.
  const waiting = [];
  function whenIpcReady(action) {
    if (typeof bridge.ipc === 'function') return action();
    waiting.push(action);
    if (waiting.length === 1) {
      const timer = setInterval(() => {
        if (typeof bridge.ipc !== 'function') return;
        clearInterval(timer);
        for (const queued of waiting.splice(0)) queued();
      }, 50);
    }
  }

  define('invoke', function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = bridge.transformCallback((result) => {
        resolve(result);
        bridge.unregisterCallback(error);
      }, true);
      const error = bridge.transformCallback((reason) => {
        reject(reason);
        bridge.unregisterCallback(callback);
      }, true);
      whenIpcReady(() => bridge.ipc({ cmd, callback, error, payload, options }));
    });
  });
})();
