// Sends messages to the native side: a POST to the bridge scheme first, the message channel
// once that has failed in this page. The invoke key lives only in this closure, and only the
// scheme's requests carry it: the channel's relay adds its own copy out of the page's reach.
// Every function that is handed the key, or an object holding it, is taken here, before any
// script of the page runs, and those objects have no prototype: a page that later replaces
// `fetch`, `Headers`, `JSON.stringify` or an iterator, or adds getters to `Object.prototype`,
// never sees the key.
(function () {
  const invokeKey = '@@INVOKE_KEY@@';
  const bridge = window.__quillmarkBridge;
  const apply = Reflect.apply;
  const fetch = window.fetch;
  const Headers = window.Headers;
  const forEachHeader = Headers.prototype.forEach;
  const stringify = JSON.stringify;
  const channel = window.ipc;
  const postToChannel = channel && channel.postMessage;
  let schemeFailed = false;

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') return value;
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

  // `"name":value`, or nothing for a value JSON leaves out (undefined, a function).
  function member(name, value) {
    const text = apply(stringify, JSON, [value, replacer]);
    return text === undefined ? '' : '"' + name + '":' + text;
  }

  // The envelope is written here rather than by JSON.stringify of one object, so that the
  // options object of ours never reaches a replacer or toJSON of the page's.
  function sendOverChannel(message) {
    if (!postToChannel) throw new Error('the message channel is not available');
    const options = Object.assign({ __proto__: null }, message.options,
      { customProtocolIpcBlocked: schemeFailed });
    const members = [member('cmd', message.cmd), member('callback', message.callback),
      member('error', message.error), member('options', options),
      member('payload', message.payload)];
    let text = '';
    for (let i = 0; i < members.length; i++) {
      if (members[i] === '') continue;
      text += (text === '' ? '' : ',') + members[i];
    }
    apply(postToChannel, channel, ['{' + text + '}']);
  }

  function sendOverScheme(message) {
    const { contentType, body } = serialize(message.payload);
    // The caller's headers first; ours override any of the same name, whatever its case.
    const ours = {
      __proto__: null,
      'content-type': contentType,
      '@@CALLBACK_HEADER_LOWER@@': String(message.callback),
      '@@ERROR_HEADER_LOWER@@': String(message.error),
      '@@INVOKE_KEY_HEADER_LOWER@@': invokeKey,
    };
    // The caller's headers are read into an object of ours, the key's headers added after:
    // `fetch` is never handed an object whose methods the page may have replaced. They pass a
    // Headers object of ours first, which folds the names to lower case, so that ours override
    // a caller's header whatever its case.
    let headers = ours;
    const extra = message.options && message.options.headers;
    if (extra) {
      headers = { __proto__: null };
      apply(forEachHeader, new Headers(extra), [(value, name) => { headers[name] = value; }]);
      for (const name in ours) headers[name] = ours[name];
    }
    const init = { __proto__: null, method: 'POST', body, headers };
    apply(fetch, window, [bridge.convertFileSrc(message.cmd, 'ipc'), init]).then(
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
