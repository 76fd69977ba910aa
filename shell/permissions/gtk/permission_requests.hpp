#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/permissions/page_permissions.hpp"

namespace quillmark::shell::gtk {

// What the engine's request asks for, in the permission table's terms: one kind, or several
// (camera and microphone together); none for a request of a kind the table does not know.
std::vector<PagePermission> permissions_of(WebKitPermissionRequest* request);

// Answers the request of the page at `page_uri` after the table: every kind it asks for must be
// allowed, and a request of an unknown kind is denied.
void answer_request(WebKitPermissionRequest* request, const char* page_uri,
                    const std::vector<std::string>& application_origins);

}  // namespace quillmark::shell::gtk
