#pragma once

#include <webkit2/webkit2.h>

// Differences between WebKitGTK API versions, kept in one place.
namespace quillmark::shell::toolkit {

// The 4.x API passes script messages as a WebKitJavascriptResult; the 6.0 API passes the
// JSCValue itself. Remove the wrapper when moving to the 6.0 API.
using MessageArgument = WebKitJavascriptResult*;

inline JSCValue* message_value(MessageArgument message) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return message ? webkit_javascript_result_get_js_value(message) : nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace quillmark::shell::toolkit
