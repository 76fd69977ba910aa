#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "shell/events.hpp"

namespace quillmark::pages {
class PageStore;
}

namespace quillmark::shell {

// The local page's key for the page shown in place of one that could not be reached.
inline constexpr std::string_view kOfflinePageKey = "/offline.html";

// Our page for a page at `url` that could not be reached: the logo, the host it could not
// reach ("the server" when the address names none), why, and the seconds until the next
// attempt. Nothing when the store has no such page.
std::optional<std::string> offline_page(const pages::PageStore& store, std::string_view url,
                                        NetworkFailure failure, std::chrono::milliseconds delay);

// `text` with the characters that mean something in HTML written as references.
std::string html_escape(std::string_view text);

}  // namespace quillmark::shell
