#include "pages/content_type.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace quillmark::pages {
namespace {

using namespace std::string_view_literals;

std::string padded(std::string_view head, size_t size = 64) {
    std::string bytes(head);
    bytes.resize(std::max(size, bytes.size()), '\0');
    return bytes;
}

void put_le32(std::string& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// `size` bytes of a PE image whose DOS header points at `signature_at`, where as much of the
// signature is written as fits.
std::string pe_image(uint32_t signature_at, size_t size = 512) {
    std::string bytes = padded("MZ\x90\0"sv, size);
    put_le32(bytes, 0x3C, signature_at);
    if (signature_at < size) {
        size_t fits = std::min<size_t>(4, size - signature_at);
        bytes.replace(signature_at, fits, "PE\0\0"sv.substr(0, fits));
    }
    return bytes;
}

// `size` bytes that begin with an Embedded OpenType header.
std::string eot_font(uint32_t total, uint32_t font_data, uint32_t version, size_t size) {
    std::string bytes = padded("", size);
    put_le32(bytes, 0, total);
    put_le32(bytes, 4, font_data);
    put_le32(bytes, 8, version);
    bytes.replace(34, 2, "LP");
    return bytes;
}

// Text with `magic` at `offset`, the rest filled in with words.
std::string text_with(std::string_view start, size_t offset, std::string_view magic) {
    std::string bytes(start);
    while (bytes.size() < offset) bytes += " word";
    bytes.resize(offset);
    bytes += magic;
    return bytes + " and more words after it, as a page goes on.\n";
}

TEST(Sniffer, RecognisesASampleOfEachFamily) {
    const std::pair<std::string, const char*> cases[] = {
        {padded("\0asm\1\0\0\0"sv), "application/wasm"},
        {padded("\x7F"
                "ELF\2\1\1"sv),
         "application/x-executable"},
        {pe_image(0x80), "application/vnd.microsoft.portable-executable"},
        {eot_font(200, 100, 0x00020001, 200), "application/vnd.ms-fontobject"},
        {padded(
             "PK\x03\x04\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0mimetypeapplication/epub+zip"sv),
         "application/epub+zip"},
        {padded("\xFF\xD8\xFF\xE0"sv), "image/jpeg"},
        {padded("\x89PNG\r\n\x1A\n"sv), "image/png"},
        {"GIF", "image/gif"},
        {padded("GIF89a"), "image/gif"},
        {padded("RIFF\0\0\0\0WEBPVP8 "sv), "image/webp"},
        {padded("\0\0\0\x1C"
                "ftypavif"sv),
         "image/avif"},
        {padded("\0\0\0\x18"
                "ftypisom"sv),
         "video/mp4"},
        {padded(
             "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08\x42\x82\x84webm"sv),
         "video/webm"},
        {padded("ID3\4\0"sv), "audio/mpeg"},
        {padded("OggS\0\2"sv), "audio/ogg"},
        {padded("wOF2"), "font/woff2"},
        {padded("%PDF-1.7"), "application/pdf"},
        {padded("PK\x03\x04\x14\0\0\0[Content_Types].xml word/document.xml"sv),
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {padded("PK\x03\x04\x14\0"sv), "application/zip"},
        {padded("\x1F\x8B\x08\0"sv), "application/gzip"},
        {padded("\x28\xB5\x2F\xFD"sv), "application/zstd"},
        {"<?xml version=\"1.0\"?><a/>", "text/xml"},
        {"#!/bin/sh\necho hi\n", "text/x-shellscript"},
    };
    for (const auto& [bytes, type] : cases) EXPECT_EQ(sniff(bytes), type) << type;
    EXPECT_EQ(sniff(""), "");
    EXPECT_EQ(sniff("GI"), "");
    EXPECT_EQ(sniff("plain words"), "");
}

TEST(Sniffer, HtmlMarkersFollowTheirRules) {
    const std::pair<const char*, bool> cases[] = {
        {"<!doctype html>", true},
        {"<!DOCTYPE HTML>", true},
        {"<!DocType Html >", true},
        {" \t\r\n\f<html>", true},
        {"<HEAD ", true},
        {"<p>para</p>", true},
        {"<a href=x>", true},
        {"<b>", true},
        {"<br>", true},
        {"<!-- c -->", true},
        {"<script>x</script>", true},
        {"<html", false},     // no byte after the marker
        {"<html\n>", false},  // a line feed is not a blank here
        {"<htmlx>", false},
        {"<pre>", false},     // "<P" then "r"
        {"\v<html>", false},  // vertical tab is not skipped
        {"x<html>", false},
        {"<svg>", false},
    };
    for (const auto& [text, is_html] : cases) {
        EXPECT_EQ(sniff(text) == "text/html", is_html) << text;
    }
}

// Formats whose first bytes are letters that text may start with, or have at some offset, are
// only recognised by the rest of their header.
TEST(Sniffer, PortableExecutablesNeedTheSignatureTheHeaderPointsAt) {
    const std::pair<std::string, std::string_view> cases[] = {
        {pe_image(0x80), "application/vnd.microsoft.portable-executable"},
        {pe_image(0x40), "application/vnd.microsoft.portable-executable"},
        {pe_image(508), "application/vnd.microsoft.portable-executable"},  // last four bytes
        {pe_image(64, 68), "application/vnd.microsoft.portable-executable"},
        {"MZ", ""},
        {"MZ is a text file, not a program.", ""},
        {text_with("MZ", 200, "PE"), ""},
        {pe_image(0), ""},           // a DOS program: the pointer leads back to "MZ"
        {pe_image(509), ""},         // signature cut off by the end
        {pe_image(512), ""},         // right at the end
        {pe_image(0xFFFFFFFF), ""},  // the furthest a pointer can reach
        {pe_image(0xFFFFFFFC), ""},
        {pe_image(0x80).substr(0, 0x3F), ""},  // too short to hold the pointer
    };
    for (const auto& [bytes, type] : cases) {
        EXPECT_EQ(sniff(bytes), type) << ::testing::PrintToString(bytes.substr(0, 40));
    }
}

TEST(Sniffer, EmbeddedOpenTypeNeedsAWholeHeader) {
    constexpr uint32_t kVersion1 = 0x00010000;
    const std::pair<std::string, std::string_view> cases[] = {
        {eot_font(200, 100, kVersion1, 200), "application/vnd.ms-fontobject"},
        {eot_font(200, 100, 0x00020001, 200), "application/vnd.ms-fontobject"},
        {eot_font(200, 100, 0x00020002, 200), "application/vnd.ms-fontobject"},
        {eot_font(200, 118, kVersion1, 200), "application/vnd.ms-fontobject"},  // no room to spare
        {eot_font(82, 0, kVersion1, 82), "application/vnd.ms-fontobject"},
        {eot_font(200, 100, kVersion1, 210), "application/vnd.ms-fontobject"},  // bytes after it
        {text_with("<!doctype html><html><body><p>", 34, "LP"), "text/html"},
        {text_with("Notes from the meeting", 34, "LP"), ""},
        {text_with("", 34, "LP"), ""},
        {padded("", 34) + "LP", ""},
        {eot_font(200, 100, 0x00020000, 200), ""},  // no such version
        {eot_font(200, 100, 0x00000001, 200), ""},  // a known version in the wrong byte order
        {eot_font(200, 100, 0x4C4C4C4C, 200), ""},
        {eot_font(201, 100, kVersion1, 200), ""},         // says it is longer than it is
        {eot_font(0xFFFFFFFF, 100, kVersion1, 200), ""},  // far longer
        {eot_font(200, 119, kVersion1, 200), ""},         // font data runs into the header
        {eot_font(200, 0xFFFFFFFF, kVersion1, 200), ""},
        {eot_font(81, 0, kVersion1, 200), ""},  // shorter than its own header
        {eot_font(0, 0, kVersion1, 200), ""},
        {eot_font(36, 0, kVersion1, 36), ""},
    };
    for (const auto& [bytes, type] : cases) {
        EXPECT_EQ(sniff(bytes), type) << ::testing::PrintToString(bytes.substr(0, 40));
    }
}

TEST(ContentType, FallsBackToTheExtension) {
    struct Case {
        std::string bytes;
        const char* path;
        const char* type;
    } cases[] = {
        {"GIF89a", "white.gif", "image/gif"},
        {"GIF89a", "white", "image/gif"},
        {"<!doctype html>", "missing.png", "text/html"},
        {"body { color: red }", "app.css", "text/css"},
        {"export {}", "app.mjs", "text/javascript"},
        {"{}", "data.json", "application/json"},
        {"{}", "data.jsonld", "application/ld+json"},
        {"a,b", "t.csv", "text/csv"},
        {"plain", "notes.txt", "text/plain"},
        {"MZ is a text file", "notes.txt", "text/plain"},
        {text_with("<!doctype html><html><body><p>", 34, "LP"), "page.html", "text/html"},
        {"plain", "notes.TXT", "text/html"},
        {"plain", "noextension", "text/html"},
        {"plain", "archive.tar.bin", "application/octet-stream"},
        // An .svg path is never sniffed, even when its bytes look like something else.
        {"<html>", "logo.svg", "image/svg+xml"},
        {"GIF89a", "logo.svg", "image/svg+xml"},
        {"<?xml version=\"1.0\"?><svg/>", "logo.svg", "image/svg+xml"},
        {"<?xml version=\"1.0\"?><svg/>", "logo.svgz", "text/xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.bytes, c.path), c.type) << c.path;
}

TEST(Sniffer, KeepsTheTextFormatsLast) {
    auto all = recognizers();
    ASSERT_GE(all.size(), 90u);
    ASSERT_EQ(all[all.size() - 3].type, "text/html");
    EXPECT_EQ(all[all.size() - 2].type, "text/xml");
    EXPECT_EQ(all[all.size() - 1].type, "text/x-shellscript");
    std::set<std::string_view> types;
    for (const auto& r : all) EXPECT_TRUE(types.insert(r.type).second) << r.type;
}

}  // namespace
}  // namespace quillmark::pages
