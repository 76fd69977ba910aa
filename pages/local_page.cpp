/*
 * Answers local-scheme requests from the page store. respond_local cuts the URL to its path, lets
 * resolve_local_page try up to four keys in turn, and wraps the page or the error text in a
 * status, body and headers. Nothing is kept between requests. web_view_origin stands apart and
 * only derives an origin string from a start URL.
 */
#include "pages/local_page.hpp"

#include "base/log.hpp"
#include "base/url.hpp"
#include "pages/content_type.hpp"

namespace quillmark::pages {

std::string_view request_path(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    if (!url.starts_with(kLocalBaseUrl)) return {};
    return url.substr(kLocalBaseUrl.size());
}

Resolution resolve_local_page(const PageStore& store, std::string_view request) {
    // Only one slash goes: "/docs/" is tried as "/docs", "/docs.html", then "/docs/index.html",
    // while "/" becomes empty and means index.html.
    if (request.ends_with("/")) request.remove_suffix(1);
    std::string path = repair_utf8(percent_decode(request));
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    // The key follows the candidate being tried, while the path stays as requested for the
    // messages and the type. An entry that fails to decode falls through like an absent one.
    std::string key = page_key(path);
    std::optional<Bytes> bytes = store.get(key);
    if (!bytes) {
        log::debug("Asset `" + path + "` not found; fallback to " + path + ".html");
        key = page_key(path + ".html");
        bytes = store.get(key);
    }
    if (!bytes) {
        log::debug("Asset `" + path + "` not found; fallback to " + path + "/index.html");
        key = page_key(path + "/index.html");
        bytes = store.get(key);
    }
    if (!bytes) {
        log::debug("Asset `" + path + "` not found; fallback to index.html");
        key = "/index.html";
        bytes = store.get(key);
    }
    if (!bytes) {
        std::string error = "asset not found: " + path;
        log::error(error);
        return {std::nullopt, error};
    }
    // The key is tested, not the path, since "docs" may have been answered by "/docs.html". Pages
    // under other keys keep their bytes unchanged.
    if (key.ends_with(".html") && !is_valid_utf8(bytes->view()))
        bytes = Bytes(repair_utf8(bytes->view()));
    std::string type = content_type_for(bytes->view(), path);
    return {LocalPage{std::move(*bytes), std::move(type), std::nullopt}, {}};
}

LocalResponse respond_local(const PageStore& store, std::string_view origin, std::string_view url) {
    Resolution resolution = resolve_local_page(store, request_path(url));
    LocalResponse response;
    std::string type;
    if (resolution.page) {
        response.body = std::move(resolution.page->bytes);
        type = std::move(resolution.page->content_type);
    } else {
        response.status = 500;
        response.body = Bytes(resolution.error);
        type = "text/plain";
    }
    // Content-Length is read from the body, so the body must be in place by now, for an error
    // reply too.
    response.headers = {
        {"Access-Control-Allow-Origin", std::string(origin)},
        {"Content-Type", std::move(type)},
        {"Content-Length", std::to_string(response.body.size())},
    };
    return response;
}

std::string web_view_origin(std::string_view start_url) {
    auto url = parse_absolute_url(start_url);
    if (!url || url->scheme == "data" || url->host.empty()) return "null";
    std::string origin = url->scheme + "://" + url->host;
    if (url->port) origin += ":" + std::to_string(*url->port);
    return origin;
}

}  // namespace quillmark::pages
