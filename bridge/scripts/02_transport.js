// Sends messages to the native side: a POST to the bridge scheme first, the message channel
// once that has failed in this page. The invoke key lives only in this closure.
(function () {
  const invokeKey = '@@INVOKE_KEY@@';
  const bridge = window.__quillmarkBridge;
  let schemeFailed = false;

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value instanceof Uint8Array) return Array.from(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && typeof value.__toBridgeValue === 'function') {
      return value.__toBridgeValue();
    }
    return value;
  }

  function serialize(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', body: payload };
    }
    return { contentType: 'application/json', body: JSON.stringify(payload, replacer) };
  }

  function sendOverChannel(message) {
    const options = Object.assign({}, message.options, { customProtocolIpcBlocked: schemeFailed });
    window.ipc.postMessage(JSON.stringify({
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      '@@INVOKE_KEY_FIELD@@': invokeKey,
    }, replacer));
  }

  function sendOverScheme(message) {
    const { contentType, body } = serialize(message.payload);
    // The caller's headers first; ours override any of the same name, whatever its case.
    const ours = {
      'content-type': contentType,
      '@@CALLBACK_HEADER_LOWER@@': String(message.callback),
      '@@ERROR_HEADER_LOWER@@': String(message.error),
      '@@INVOKE_KEY_HEADER_LOWER@@': invokeKey,
    };
    let headers = ours;
    const extra = message.options && message.options.headers;
    if (extra) {
      headers = new Headers(extra);
      for (const name in ours) headers.set(name, ours[name]);
    }
    fetch(bridge.convertFileSrc(message.cmd, 'ipc'), { method: 'POST', body, headers }).then(
      (response) => {
        const id = response.headers.get('@@RESPONSE_HEADER@@') === 'ok' ? message.callback : message.error;
        const type = (response.headers.get('Content-Type') || '').split(',')[0].trim();
        const read = type === 'application/json' ? response.json()
          : type === 'text/plain' ? response.text()
          : response.arrayBuffer();
        return read.then((value) => bridge.runCallback(id, value));
      },
      (reason) => {
        console.warn('the bridge scheme failed; sending over the message channel from now on', reason);
        schemeFailed = true;
        sendOverChannel(message);
      });
  }

  Object.defineProperty(bridge, 'postMessage', {
    value: function postMessage(message) {
      if (schemeFailed) sendOverChannel(message);
      else sendOverScheme(message);
    },
  });
})();
