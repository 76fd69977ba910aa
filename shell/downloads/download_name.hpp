#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmark::shell::downloads {

// The longest name a file may have in the folders downloads go to, in bytes.
inline constexpr std::size_t kNameLimit = 255;

// The name a download is saved under, from the name the page or the server suggests, which is
// outside input: its last path part only (neither "/" nor "\" leads out of the folder), valid
// UTF-8, no control character and none of the marks that reorder how a name reads, no leading
// dot (nothing hidden) and no space around it, and at most kNameLimit bytes, cut at a
// character's boundary with its extension kept. "download" when nothing is left of it.
std::string safe_file_name(std::string_view suggested);

// `name` numbered for the `n`th time it is taken: "note (1).md", "archive (2).tar.gz"; `name`
// itself for 0. Still at most kNameLimit bytes: the stem is cut to make room.
std::string numbered_name(std::string_view name, unsigned n);

// The first of `name`, "name (1)", "name (2)"... that `taken` says is free; empty when the
// first `attempts` are all taken.
std::string unused_name(std::string_view name, const std::function<bool(const std::string&)>& taken,
                        unsigned attempts = 1000);

// The hidden name beside it under which `name` is written until it is complete, `n` telling
// apart the ones that are taken.
std::string partial_name(std::string_view name, unsigned n);

}  // namespace quillmark::shell::downloads
