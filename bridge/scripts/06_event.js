// The page side of the shell's events. The shell keeps who listens to what; the page keeps the
// callbacks, in a registry under the name the page's event library reads, and the shell calls
// the three functions below to add and remove listeners and to deliver an event.
(function () {
  const bridge = window.__quillmarkBridge;
  const REGISTRY = '__internal_unstable_listeners_object_id__';
  const DISPATCHER = '__internal_unstable_listeners_function_id__';

  // Calls each listener named in `ids` with the event, its id set to the listener's.
  Object.defineProperty(window, DISPATCHER, {
    value: function dispatchEvent(eventData, ids) {
      const registry = window[REGISTRY];
      const listeners = registry && registry[eventData.event];
      if (!listeners) return;
      for (const id of ids) {
        const listener = listeners[id];
        if (!listener) continue;
        eventData.id = id;
        bridge.runCallback(listener.handlerId, eventData);
      }
    },
  });

  Object.defineProperty(window, '__quillmarkEvents', {
    value: Object.freeze({
      addListener(event, eventId, target, handlerId) {
        if (!window[REGISTRY]) Object.defineProperty(window, REGISTRY, { value: Object.create(null) });
        const registry = window[REGISTRY];
        if (!registry[event]) registry[event] = Object.create(null);
        Object.defineProperty(registry[event], eventId, {
          value: { target, handlerId },
          configurable: true,
        });
      },
      unregisterListener(event, eventId) {
        const registry = window[REGISTRY];
        const listener = registry && registry[event] && registry[event][eventId];
        if (!listener) return;
        bridge.unregisterCallback(listener.handlerId);
        delete registry[event][eventId];
      },
      deliver(eventData, ids) {
        const dispatch = window[DISPATCHER];
        if (dispatch) dispatch(eventData, ids);
      },
    }),
  });
})();
