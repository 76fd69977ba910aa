#include "pages/content_type.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quillmark::pages {
namespace {

using namespace std::string_view_literals;

std::string padded(std::string_view head, size_t size = 64) {
    std::string bytes(head);
    bytes.resize(std::max(size, bytes.size()), '\0');
    return bytes;
}

TEST(Sniffer, RecognisesASampleOfEachFamily) {
    const std::pair<std::string, const char*> cases[] = {
        {padded("\0asm\1\0\0\0"sv), "application/wasm"},
        {padded("\x7F"
                "ELF\2\1\1"sv),
         "application/x-executable"},
        {padded("MZ\x90\0"sv), "application/vnd.microsoft.portable-executable"},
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
