/*
 * Picks the content type of a page from its bytes first and its path second. content_type_for()
 * asks sniff(), which walks the table of recognizers from the top and takes the first that
 * matches; when none does, the extension table decides, with text/html as the last resort. The
 * helpers before the table test signatures at fixed offsets or within a limited prefix, and give
 * false on data too short to hold them. There is no mutable state, but the order of the recognizer
 * table is part of its meaning.
 */
#include "pages/content_type.hpp"

#include <array>
#include <cstdint>

#include "base/text.hpp"

namespace quillmark::pages {
namespace {

using namespace std::string_view_literals;

// Offsets may come from the data itself, so no sum here may wrap.
bool at(std::string_view bytes, size_t offset, std::string_view magic) {
    // The offset is compared first, so the subtraction cannot go below zero and substr() cannot
    // throw. With 10 bytes, offset 8 and a magic of 4, only 2 bytes remain and the answer is
    // false; offset + size is never computed.
    return offset <= bytes.size() && bytes.size() - offset >= magic.size() &&
           bytes.substr(offset, magic.size()) == magic;
}

bool starts(std::string_view bytes, std::string_view magic) {
    return at(bytes, 0, magic);
}

// The caller has checked that four bytes are there.
uint32_t little_endian_32(std::string_view bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The cast to unsigned char stops a byte of 0x80 or more from becoming negative where char
        // is signed. The bytes 78 56 34 12 give 0x12345678.
        value |= uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    }
    return value;
}

bool contains_within(std::string_view bytes, size_t limit, std::string_view needle) {
    // A match must lie wholly inside the limit: with 8192, a three-letter needle starting at 8190
    // is cut off and not found. Data shorter than the limit is searched to its end.
    return bytes.substr(0, limit).find(needle) != std::string_view::npos;
}

// ISO base media files: "ftyp" at 4, then the major brand.
bool ftyp(std::string_view bytes, std::string_view brand) {
    // The brand is tested as a prefix, so "3gp" covers "3gp4" and "3gp5", while "qt  " and "M4V "
    // need their padding spaces. Compatible brands further on are not read.
    return at(bytes, 4, "ftyp") && at(bytes, 8, brand);
}

bool riff(std::string_view bytes, std::string_view form) {
    // The four bytes between "RIFF" and the form hold the chunk's size and are not checked.
    return starts(bytes, "RIFF") && at(bytes, 8, form);
}

// A zip archive whose first entry is the uncompressed "mimetype" file with the given type.
bool zip_mimetype(std::string_view bytes, std::string_view type) {
    // The eight letters of "mimetype" at 30 end at 38, where the content begins if the entry has
    // no extra field. The type is tested as a prefix, so a longer type that starts with the same
    // text matches as well.
    return starts(bytes, "PK\x03\x04"sv) && at(bytes, 30, "mimetype") && at(bytes, 38, type);
}

// An Office Open XML package: a zip that names the part folder of its kind early on.
bool ooxml(std::string_view bytes, std::string_view folder) {
    // Zip entry names are stored uncompressed, so a plain search finds them. Both names must turn
    // up in the first 8192 bytes, in either order; otherwise the archive falls through to the
    // plain zip row.
    return starts(bytes, "PK\x03\x04"sv) && contains_within(bytes, 8192, "[Content_Types].xml") &&
           contains_within(bytes, 8192, folder);
}

// A compound file (the older Office formats) naming the given stream, in UTF-16.
bool compound(std::string_view bytes, std::string_view stream) {
    if (!starts(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return false;
    std::string wide;
    // A zero after each letter makes little-endian UTF-16 out of an ASCII name: "Workbook" becomes
    // the 16 bytes 57 00 6F 00 and so on. Names outside ASCII would need a real conversion.
    for (char c : stream) {
        wide += c;
        wide += '\0';
    }
    return contains_within(bytes, 65536, wide);
}

// A PE image: "MZ" alone is two letters any text may start with, so the DOS header's pointer at
// 0x3C must lead to the "PE\0\0" signature inside the data. A bare DOS program does not match.
bool portable_executable(std::string_view bytes) {
    constexpr size_t kDosHeader = 0x40;
    // The size test must come before the pointer is read: its four bytes are 0x3C to 0x3F, the
    // last ones of the 0x40 that are required.
    if (!starts(bytes, "MZ") || bytes.size() < kDosHeader) return false;
    // The pointer is taken from the data and can be any 32-bit value; at() gives false when it
    // leads past the end. A pointer of 0x80 needs at least 0x84 bytes for the signature to fit.
    return at(bytes, little_endian_32(bytes, 0x3C), "PE\0\0"sv);
}

// An Embedded OpenType font. The magic "LP" at 34 is two letters a page may well hold there, so
// the header must also carry a known version and sizes that fit: its own total size (the
// sniffer is given the whole page, so that can be held against it) and the font data's size,
// which must leave room for the fixed part of the header.
bool embedded_opentype(std::string_view bytes) {
    constexpr size_t kFixedHeader = 82;  // up to Padding1; the names and the font data follow
    // 82 bytes also cover the three sizes and version words read below, at 0, 4 and 8, which
    // little_endian_32() does not check itself.
    if (bytes.size() < kFixedHeader || !at(bytes, 34, "LP")) return false;
    uint32_t version = little_endian_32(bytes, 8);
    if (version != 0x00010000 && version != 0x00020001 && version != 0x00020002) return false;
    uint32_t total = little_endian_32(bytes, 0);
    uint32_t font_data = little_endian_32(bytes, 4);
    // The order matters: total is known to be at least 82 before 82 is taken from it, so the
    // unsigned subtraction cannot wrap. With a total of 1000 the font data may be 918 bytes at
    // most. Bytes after the stated total are accepted.
    return total >= kFixedHeader && total <= bytes.size() && font_data <= total - kFixedHeader;
}

// HTML's own set of white space. std::isspace() would add the vertical tab and depend on the
// locale.
bool is_html_space(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view skip_space(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && is_html_space(bytes[i])) ++i;
    // For empty or all-blank data `i` equals the size, which substr() accepts, giving an empty
    // view.
    return bytes.substr(i);
}

bool html(std::string_view bytes) {
    // Upper case is only a convention here, as the comparison ignores ASCII case. The order has no
    // effect, because any marker that fits gives the same answer.
    static constexpr std::array kMarkers = {"<!DOCTYPE HTML"sv,
                                            "<HTML"sv,
                                            "<HEAD"sv,
                                            "<SCRIPT"sv,
                                            "<IFRAME"sv,
                                            "<H1"sv,
                                            "<DIV"sv,
                                            "<FONT"sv,
                                            "<TABLE"sv,
                                            "<A"sv,
                                            "<STYLE"sv,
                                            "<TITLE"sv,
                                            "<B"sv,
                                            "<BODY"sv,
                                            "<BR"sv,
                                            "<P"sv,
                                            "<!--"sv};
    std::string_view text = skip_space(bytes);
    for (std::string_view marker : kMarkers) {
        // Strictly longer, because the character after the marker is read next. Data that is
        // exactly "<html" therefore does not match.
        if (text.size() > marker.size() &&
            equal_ignoring_ascii_case(text.substr(0, marker.size()), marker)) {
            char next = text[marker.size()];
            // The marker has to end here, or "<B" would accept "<bold" and "<A" would accept
            // "<abc". In "<!doctype html>" the marker takes 14 characters and the one at index 14
            // is '>', so it matches.
            if (next == '>' || next == ' ') return true;
        }
    }
    return false;
}

// The first match wins, so a narrow row must stand above the wider one that shares its signature:
// EPUB and the Office packages before zip, CR2 before TIFF, Opus before Ogg, Debian packages
// before plain archives, the three compound documents before x-ole-storage. The `sv` suffix keeps
// zero bytes that a plain literal would be cut at. Literals such as "\x7F" "ELF" are split because
// a hex escape would swallow the following E as another digit.
constexpr Recognizer kRecognizers[] = {
    // Executables and code.
    {"application/wasm", [](std::string_view b) { return starts(b, "\0asm"sv); }},
    {"application/x-executable", [](std::string_view b) { return starts(b, "\x7F" "ELF"sv); }},
    {"application/vnd.microsoft.portable-executable", portable_executable},
    {"application/x-mach-binary",
     [](std::string_view b) {
         // The 32-bit and 64-bit magics, each in both byte orders, since the file is written in
         // the order of its target machine.
         return starts(b, "\xFE\xED\xFA\xCE"sv) || starts(b, "\xFE\xED\xFA\xCF"sv) ||
                starts(b, "\xCE\xFA\xED\xFE"sv) || starts(b, "\xCF\xFA\xED\xFE"sv);
     }},
    {"application/java", [](std::string_view b) { return starts(b, "\xCA\xFE\xBA\xBE"sv); }},
    {"application/vnd.android.dex", [](std::string_view b) { return starts(b, "dex\n"); }},
    {"application/vnd.android.dey", [](std::string_view b) { return starts(b, "dey\n"); }},
    {"application/x-llvm", [](std::string_view b) { return starts(b, "BC\xC0\xDE"sv); }},
    {"application/x-lua-bytecode", [](std::string_view b) { return starts(b, "\x1BLua"sv); }},
    {"application/x-shockwave-flash",
     [](std::string_view b) { return starts(b, "FWS") || starts(b, "CWS") || starts(b, "ZWS"); }},
    {"application/x-google-chrome-extension", [](std::string_view b) { return starts(b, "Cr24"); }},
    // E-books.
    {"application/epub+zip", [](std::string_view b) { return zip_mimetype(b, "application/epub+zip"); }},
    {"application/x-mobipocket-ebook", [](std::string_view b) { return at(b, 60, "BOOKMOBI"); }},
    // Images.
    {"image/jpeg", [](std::string_view b) { return starts(b, "\xFF\xD8\xFF"sv); }},
    {"image/jp2", [](std::string_view b) { return starts(b, "\0\0\0\x0CjP  \r\n\x87\n"sv); }},
    {"image/png", [](std::string_view b) { return starts(b, "\x89PNG\r\n\x1A\n"sv); }},
    {"image/gif", [](std::string_view b) { return b.size() >= 3 && starts(b, "GIF"); }},
    {"image/webp", [](std::string_view b) { return riff(b, "WEBP"); }},
    {"image/x-canon-cr2", [](std::string_view b) { return starts(b, "II*\0"sv) && at(b, 8, "CR"); }},
    {"image/tiff", [](std::string_view b) { return starts(b, "II*\0"sv) || starts(b, "MM\0*"sv); }},
    {"image/bmp", [](std::string_view b) { return starts(b, "BM"); }},
    {"image/vnd.ms-photo", [](std::string_view b) { return starts(b, "II\xBC"sv); }},
    {"image/vnd.adobe.photoshop", [](std::string_view b) { return starts(b, "8BPS"); }},
    {"image/vnd.microsoft.icon", [](std::string_view b) { return starts(b, "\0\0\1\0"sv); }},
    {"image/x-win-bitmap", [](std::string_view b) { return starts(b, "\0\0\2\0"sv); }},
    {"image/heif",
     [](std::string_view b) { return ftyp(b, "heic") || ftyp(b, "heix") || ftyp(b, "mif1") || ftyp(b, "msf1"); }},
    {"image/avif", [](std::string_view b) { return ftyp(b, "avif") || ftyp(b, "avis"); }},
    {"image/vnd.dwg", [](std::string_view b) { return starts(b, "AC10"); }},
    {"image/x-exr", [](std::string_view b) { return starts(b, "v/1\x01"sv); }},
    {"image/bpg", [](std::string_view b) { return starts(b, "BPG\xFB"sv); }},
    {"image/jxl",
     [](std::string_view b) { return starts(b, "\xFF\x0A"sv) || starts(b, "\0\0\0\x0CJXL \r\n\x87\n"sv); }},
    {"image/vnd.djvu", [](std::string_view b) { return starts(b, "AT&TFORM") && at(b, 12, "DJV"); }},
    {"image/qoi", [](std::string_view b) { return starts(b, "qoif"); }},
    {"image/ktx", [](std::string_view b) { return starts(b, "\xABKTX 11\xBB"sv); }},
    // Video.
    {"video/x-m4v", [](std::string_view b) { return ftyp(b, "M4V "); }},
    {"video/quicktime", [](std::string_view b) { return ftyp(b, "qt  ") || at(b, 4, "moov"); }},
    {"video/3gpp", [](std::string_view b) { return ftyp(b, "3gp"); }},
    {"video/mp4",
     [](std::string_view b) {
         // A file whose major brand is not listed matches no row on that account, but one named
         // with the extension "mp4" still gets video/mp4 from the extension table.
         return ftyp(b, "isom") || ftyp(b, "iso2") || ftyp(b, "mp41") || ftyp(b, "mp42") || ftyp(b, "avc1") ||
                ftyp(b, "dash");
     }},
    {"video/webm",
     [](std::string_view b) { return starts(b, "\x1A\x45\xDF\xA3"sv) && contains_within(b, 64, "webm"); }},
    {"video/x-matroska",
     [](std::string_view b) { return starts(b, "\x1A\x45\xDF\xA3"sv) && contains_within(b, 64, "matroska"); }},
    {"video/x-msvideo", [](std::string_view b) { return riff(b, "AVI "); }},
    {"video/x-ms-wmv", [](std::string_view b) { return starts(b, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv); }},
    {"video/mpeg", [](std::string_view b) { return starts(b, "\0\0\1\xBA"sv) || starts(b, "\0\0\1\xB3"sv); }},
    {"video/x-flv", [](std::string_view b) { return starts(b, "FLV\x01"sv); }},
    // Audio.
    {"audio/midi", [](std::string_view b) { return starts(b, "MThd"); }},
    {"audio/mpeg",
     [](std::string_view b) {
         // Either an ID3 tag or a bare frame header at the very start. The second byte keeps these
         // apart from AAC further down, which begins FF F1 or FF F9, and from JPEG, which begins
         // FF D8.
         return starts(b, "ID3") || starts(b, "\xFF\xFB"sv) || starts(b, "\xFF\xF3"sv) || starts(b, "\xFF\xF2"sv);
     }},
    {"audio/mp4", [](std::string_view b) { return ftyp(b, "M4A "); }},
    {"audio/opus", [](std::string_view b) { return starts(b, "OggS") && at(b, 28, "OpusHead"); }},
    {"audio/ogg", [](std::string_view b) { return starts(b, "OggS"); }},
    {"audio/x-flac", [](std::string_view b) { return starts(b, "fLaC"); }},
    {"audio/x-wav", [](std::string_view b) { return riff(b, "WAVE"); }},
    {"audio/amr", [](std::string_view b) { return starts(b, "#!AMR\n"); }},
    {"audio/aac", [](std::string_view b) { return starts(b, "\xFF\xF1"sv) || starts(b, "\xFF\xF9"sv); }},
    {"audio/x-aiff", [](std::string_view b) { return starts(b, "FORM") && at(b, 8, "AIFF"); }},
    {"audio/x-dsf", [](std::string_view b) { return starts(b, "DSD "); }},
    {"audio/x-ape", [](std::string_view b) { return starts(b, "MAC "); }},
    // Fonts.
    {"font/woff", [](std::string_view b) { return starts(b, "wOFF"); }},
    {"font/woff2", [](std::string_view b) { return starts(b, "wOF2"); }},
    {"font/ttf", [](std::string_view b) { return starts(b, "\0\1\0\0\0"sv); }},
    {"font/otf", [](std::string_view b) { return starts(b, "OTTO"); }},
    {"application/vnd.ms-fontobject", embedded_opentype},
    // Office documents.
    {"application/msword", [](std::string_view b) { return compound(b, "WordDocument"); }},
    {"application/vnd.ms-excel", [](std::string_view b) { return compound(b, "Workbook"); }},
    {"application/vnd.ms-powerpoint", [](std::string_view b) { return compound(b, "PowerPoint Document"); }},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document",
     [](std::string_view b) { return ooxml(b, "word/"); }},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
     [](std::string_view b) { return ooxml(b, "xl/"); }},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
     [](std::string_view b) { return ooxml(b, "ppt/"); }},
    {"application/vnd.oasis.opendocument.text",
     [](std::string_view b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.text"); }},
    {"application/vnd.oasis.opendocument.spreadsheet",
     [](std::string_view b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.spreadsheet"); }},
    {"application/vnd.oasis.opendocument.presentation",
     [](std::string_view b) { return zip_mimetype(b, "application/vnd.oasis.opendocument.presentation"); }},
    {"application/rtf", [](std::string_view b) { return starts(b, "{\\rtf"); }},
    {"application/pdf", [](std::string_view b) { return starts(b, "%PDF"); }},
    // Archives.
    {"application/zip",
     [](std::string_view b) {
         // The signatures of an ordinary, an empty and a split archive. Only zips that no earlier
         // row has claimed get here.
         return starts(b, "PK\x03\x04"sv) || starts(b, "PK\x05\x06"sv) || starts(b, "PK\x07\x08"sv);
     }},
    {"application/x-tar", [](std::string_view b) { return at(b, 257, "ustar"); }},
    {"application/vnd.rar", [](std::string_view b) { return starts(b, "Rar!\x1A\x07"sv); }},
    {"application/gzip", [](std::string_view b) { return starts(b, "\x1F\x8B\x08"sv); }},
    {"application/x-bzip2", [](std::string_view b) { return starts(b, "BZh"); }},
    {"application/x-7z-compressed", [](std::string_view b) { return starts(b, "7z\xBC\xAF\x27\x1C"sv); }},
    {"application/x-xz", [](std::string_view b) { return starts(b, "\xFD" "7zXZ\0"sv); }},
    {"application/postscript", [](std::string_view b) { return starts(b, "%!"); }},
    {"application/vnd.sqlite3", [](std::string_view b) { return starts(b, "SQLite format 3\0"sv); }},
    {"application/x-nintendo-nes-rom", [](std::string_view b) { return starts(b, "NES\x1A"sv); }},
    {"application/vnd.ms-cab-compressed", [](std::string_view b) { return starts(b, "MSCF") || starts(b, "ISc("); }},
    {"application/vnd.debian.binary-package", [](std::string_view b) { return starts(b, "!<arch>\ndebian-binary"); }},
    {"application/x-unix-archive", [](std::string_view b) { return starts(b, "!<arch>"); }},
    {"application/x-compress", [](std::string_view b) { return starts(b, "\x1F\xA0"sv) || starts(b, "\x1F\x9D"sv); }},
    {"application/x-lzip", [](std::string_view b) { return starts(b, "LZIP"); }},
    {"application/x-rpm", [](std::string_view b) { return starts(b, "\xED\xAB\xEE\xDB"sv); }},
    {"application/zstd", [](std::string_view b) { return starts(b, "\x28\xB5\x2F\xFD"sv); }},
    {"application/x-lz4", [](std::string_view b) { return starts(b, "\x04\x22\x4D\x18"sv); }},
    {"application/x-cpio",
     [](std::string_view b) { return starts(b, "070707") || starts(b, "070701") || starts(b, "070702"); }},
    {"application/x-par2", [](std::string_view b) { return starts(b, "PAR2\0PKT"sv); }},
    {"application/dicom", [](std::string_view b) { return at(b, 128, "DICM"); }},
    {"application/x-iso9660-image", [](std::string_view b) { return at(b, 32769, "CD001"); }},
    {"application/x-virtualbox-vhd", [](std::string_view b) { return starts(b, "conectix"); }},
    {"application/x-virtualbox-vhdx", [](std::string_view b) { return starts(b, "vhdxfile"); }},
    {"application/vnd.apache.arrow.file", [](std::string_view b) { return starts(b, "ARROW1"); }},
    {"application/vnd.apache.parquet", [](std::string_view b) { return starts(b, "PAR1"); }},
    {"application/avro", [](std::string_view b) { return starts(b, "Obj\x01"sv); }},
    {"application/x-ole-storage", [](std::string_view b) { return starts(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv); }},
    // Text, last: these only look at what a text starts with.
    {"text/html", html},
    {"text/xml", [](std::string_view b) { return starts(skip_space(b), "<?xml"); }},
    {"text/x-shellscript", [](std::string_view b) { return starts(b, "#!"); }},
};

struct ExtensionType {
    std::string_view extension, type;
};

// Consulted when the bytes say nothing, which is the usual case for scripts, style sheets and
// JSON, as they have no signature. Extensions are written without the dot and compared exactly, so
// "JS" is not found.
constexpr ExtensionType kExtensionTypes[] = {
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

std::string_view type_of_extension(std::string_view path) {
    auto dot = path.rfind('.');
    // "app.min.js" gives "js". Without a dot the whole path is compared, so "index" finds no entry
    // and becomes text/html.
    std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const auto& entry : kExtensionTypes) {
        if (entry.extension == extension) return entry.type;
    }
    // Unknown extensions count as pages, so a route such as "/settings" is served as HTML.
    return "text/html";
}

}  // namespace

// The view refers to a table with static lifetime, so it may be kept. Its order is the one sniff()
// uses.
std::span<const Recognizer> recognizers() {
    return kRecognizers;
}

std::string_view sniff(std::string_view bytes) {
    for (const Recognizer& recognizer : kRecognizers) {
        if (recognizer.matches(bytes)) return recognizer.type;
    }
    // Empty means that no recognizer matched, which includes empty data; the caller has to supply
    // a type.
    return {};
}

// The bytes outrank the name: a page starting with "<!doctype html>" is text/html even at
// "data.json", while "body{}" at "main.css" matches no recognizer and becomes text/css.
std::string content_type_for(std::string_view bytes, std::string_view path) {
    // An SVG often starts with "<?xml", which would be sniffed as text/xml, so for this ending the
    // bytes are not looked at and the extension table gives image/svg+xml. The test is
    // case-sensitive, like that table.
    if (!path.ends_with(".svg")) {
        std::string_view sniffed = sniff(bytes);
        if (!sniffed.empty() && sniffed != "text/plain") return std::string(sniffed);
    }
    return std::string(type_of_extension(path));
}

}  // namespace quillmark::pages
