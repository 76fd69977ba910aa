/*
 * Translates a WebKitGTK permission request into the permission table's kinds and answers it at
 * once, without asking the user. answer_request() takes the kinds from permissions_of(), puts each
 * to answer_permission() with the page's address, and then allows or denies the request as a
 * whole.
 */
#include "shell/permissions/gtk/permission_requests.hpp"

#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

std::vector<PagePermission> permissions_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PagePermission::Notifications};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PagePermission::Geolocation};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Checked before the devices, so a request for the display is reported as screen sharing
        // alone.
        if (webkit_user_media_permission_is_for_display_device(media))
            return {PagePermission::ScreenSharing};
        // One request can cover both devices: a video call gives Camera and Microphone. If neither
        // is set, the list stays empty and the request is denied.
        std::vector<PagePermission> asked;
        if (webkit_user_media_permission_is_for_video_device(media))
            asked.push_back(PagePermission::Camera);
        if (webkit_user_media_permission_is_for_audio_device(media))
            asked.push_back(PagePermission::Microphone);
        return asked;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request))
        return {PagePermission::DeviceInformation};
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return {PagePermission::PointerLock};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PagePermission::Clipboard};
    if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request))
        return {PagePermission::StorageAccess};
    if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return {PagePermission::MediaKeys};
    return {};
}

void answer_request(WebKitPermissionRequest* request, const char* page_uri,
                    const std::vector<std::string>& application_origins) {
    std::vector<PagePermission> asked = permissions_of(request);
    // An empty list would pass the loop below untouched, so an unknown kind has to start out as
    // refused.
    bool allowed = !asked.empty();
    for (PagePermission permission : asked) {
        // One refusal settles it, since the engine takes a single answer: camera and microphone
        // cannot be split. A null address goes in as empty text.
        if (answer_permission(permission, page_uri ? page_uri : "", application_origins) !=
            PermissionAnswer::Allowed)
            allowed = false;
    }
    if (allowed) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
}

}  // namespace quillmark::shell::gtk
