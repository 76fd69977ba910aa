#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.hpp"
#include "config/window_definition.hpp"

// What a page gets when it asks for one of the web platform's permissions. Nobody is asked: a
// desktop application has no prompt for its pages, and its user decides in the desktop's own
// settings (notifications) or by not using the feature. One table for every kind the engine
// asks about.
namespace quillmark::shell {

enum class PagePermission {
    Notifications,
    Geolocation,
    Camera,
    Microphone,
    ScreenSharing,
    DeviceInformation,  // the names of the machine's cameras and microphones
    PointerLock,
    Clipboard,  // reading it from a script
    StorageAccess,
    MediaKeys,  // encrypted media's key systems
};

enum class PermissionAnswer { Allowed, Denied };

struct PermissionRule {
    PagePermission permission;
    // Allowed for a page of an application the program was built to show (the origin of a
    // window's start address); denied to every other page.
    bool for_the_application;
};

// Every kind, with its rule. Only notifications are the application's: it tells its user of a
// comment while its window is behind others, as a native application would.
inline constexpr PermissionRule kPermissionRules[] = {
    {PagePermission::Notifications, true},  {PagePermission::Geolocation, false},
    {PagePermission::Camera, false},        {PagePermission::Microphone, false},
    {PagePermission::ScreenSharing, false}, {PagePermission::DeviceInformation, false},
    {PagePermission::PointerLock, false},   {PagePermission::Clipboard, false},
    {PagePermission::StorageAccess, false}, {PagePermission::MediaKeys, false},
};

// The origins ("https://host[:port]") of the web addresses the windows start at: the
// applications the program was built to show.
std::vector<std::string> application_origins(const std::vector<config::WindowDefinition>& windows);

// "scheme://host[:port]" of an http or https URL, the port only when it is not the scheme's
// default; nothing for any other URL.
std::optional<std::string> web_origin(const Url& url);

// The answer to a page at `page_url` (as the engine gives it; unparsable text is nobody's).
PermissionAnswer answer_permission(PagePermission permission, std::string_view page_url,
                                   const std::vector<std::string>& application_origins);

}  // namespace quillmark::shell
