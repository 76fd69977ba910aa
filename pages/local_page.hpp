#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "pages/page_store.hpp"

namespace quillmark::pages {

// The custom scheme through which web views reach the page store; its only host is "localhost".
inline constexpr std::string_view kLocalScheme = "quillmark";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLocalBaseUrl = "quillmark://localhost";

struct LocalPage {
    Bytes bytes;
    std::string content_type;
    std::optional<std::string> policy_header;  // absent: no policy is configured
};

struct Resolution {
    std::optional<LocalPage> page;
    std::string error;  // "asset not found: {path}" when `page` is empty
};

// The path of a local-scheme request: the URL cut at the first "?" or "#", then whatever follows
// the local base URL; empty for any URL that does not start with it.
std::string_view request_path(std::string_view url);

// Finds the page for a request path, falling back to PATH.html, PATH/index.html and finally
// "/index.html".
Resolution resolve_local_page(const PageStore& store, std::string_view path);

struct LocalResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
};

// The whole answer of the local scheme for one request URL, for a web view whose origin is
// `origin`. Method, request headers and body never change the answer.
LocalResponse respond_local(const PageStore& store, std::string_view origin, std::string_view url);

// "scheme://host[:port]" of a web view's start URL, the port only when the URL names one;
// "null" for data: URLs and URLs without a host.
std::string web_view_origin(std::string_view start_url);

}  // namespace quillmark::pages
