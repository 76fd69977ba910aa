Object.defineProperty(window, '__quillmarkEvents', {
  value: Object.freeze({
    unregisterListener(event, eventId) {
      const registry = window.__internal_unstable_listeners_object_id__;
      const listener = registry && registry[event] && registry[event][eventId];
      if (!listener) return;
      window.__quillmarkBridge.unregisterCallback(listener.handlerId);
      delete registry[event][eventId];
    },
  }),
});
