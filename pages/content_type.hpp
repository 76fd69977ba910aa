#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quillmark::pages {

// One format recogniser of the sniffer: a MIME type and a test on the bytes. Most look only at
// the first few, but the bytes are always the whole page: some recognisers hold a size that a
// header declares against them.
struct Recognizer {
    std::string_view type;
    bool (*matches)(std::string_view bytes);
};

// The recognisers in the order they are tried: executables and code, e-books, images, video,
// audio, fonts, office documents, archives, and last the text formats (HTML, XML, shell script).
std::span<const Recognizer> recognizers();

// The first recogniser that matches, or nothing.
std::string_view sniff(std::string_view bytes);

// The content type served for a page: the sniffed type unless it is missing or "text/plain" (or
// the path names an SVG file), otherwise the type of the path's extension.
std::string content_type_for(std::string_view bytes, std::string_view path);

}  // namespace quillmark::pages
