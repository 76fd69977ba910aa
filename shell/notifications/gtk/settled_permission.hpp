#pragma once

namespace quillmark::shell::gtk {

// WebKitGTK 2.50 answers Notification.requestPermission() with "denied", without asking the
// application, when no person's gesture is behind the call, even for an origin whose permission
// is already settled: the hosted application, granted notifications, would read "denied". The
// standard resolves such a call with the permission as it stands; this does, in every frame,
// and leaves an unsettled permission to the engine. Remove when the engine does it itself.
inline constexpr const char* kSettledNotificationPermission = R"(
(function () {
  if (typeof Notification !== 'function') return;
  const request = Notification.requestPermission;
  if (typeof request !== 'function') return;
  Object.defineProperty(Notification, 'requestPermission', {
    value: function requestPermission(callback) {
      const current = Notification.permission;
      if (current === 'default') return Reflect.apply(request, Notification, [callback]);
      if (typeof callback === 'function') queueMicrotask(() => callback(current));
      return Promise.resolve(current);
    },
    writable: true, configurable: true,
  });
})();
)";

}  // namespace quillmark::shell::gtk
