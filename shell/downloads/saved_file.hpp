#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quillmark::shell::downloads {

// Whether a saved file of content type `type` may be handed to the desktop's default handler
// for its type: never a program, a script, a desktop entry or a package, which "Open" would run
// or install. `is_a(type, kind)` tells whether `type` is `kind` or a subtype of it, as the
// desktop's type database knows them.
bool may_open(std::string_view type,
              const std::function<bool(std::string_view, std::string_view)>& is_a);

// What the window says of a download: saved under `name` in the folder shown as `folder`, or
// not saved for `reason`.
std::string saved_text(std::string_view name, std::string_view folder);
std::string failed_text(std::string_view name, std::string_view reason);

}  // namespace quillmark::shell::downloads
