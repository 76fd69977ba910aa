/*
 * Table-driven tests of the steps that turn a drag into what a page is sent: a URI list becomes
 * local paths, a pointer coordinate becomes a 32-bit integer, and a DragEvent becomes an event
 * name with a JSON payload. The tables share no state, and their expectations are non-fatal, so
 * one failing row does not hide the next. The payload rows start from a filled-in DragEvent, so
 * they exercise coordinate conversion but not URI parsing.
 */
#include "shell/core/drag.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// What a page is told of a drag: the dragged files' paths, the pointer's position, the payloads.
namespace quillmark::testing {
namespace {

using json = nlohmann::json;
using shell::DragEvent;

TEST(DragPaths, AreTheLocalFilesOfTheUriListInItsOrder) {
    struct Case {
        const char* name;
        std::string uri_list;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"one file", "file:///tmp/a.txt\r\n", {"/tmp/a.txt"}},
        {"in the list's order", "file:///z\r\nfile:///a\r\nfile:///m\r\n", {"/z", "/a", "/m"}},
        {"no final line end", "file:///tmp/a", {"/tmp/a"}},
        {"bare line feeds", "file:///a\nfile:///b\n", {"/a", "/b"}},
        {"percent escapes decoded",
         "file:///tmp/two%20words%23%3F%25.txt",
         {"/tmp/two words#?%.txt"}},
        {"UTF-8 escaped", "file:///tmp/%C3%A9t%C3%A9", {"/tmp/\xc3\xa9t\xc3\xa9"}},
        {"UTF-8 written out", "file:///tmp/\xc3\xa9t\xc3\xa9", {"/tmp/\xc3\xa9t\xc3\xa9"}},
        {"bytes that are not UTF-8 kept", "file:///tmp/%FF", {"/tmp/\xff"}},
        {"localhost is this machine", "file://localhost/etc/hosts", {"/etc/hosts"}},
        {"no authority at all", "file:/etc/hosts", {"/etc/hosts"}},
        {"scheme in capitals", "FILE:///etc/hosts", {"/etc/hosts"}},
        {"comments skipped", "# from a file manager\r\nfile:///a\r\n", {"/a"}},
        {"blank lines skipped", "\r\n\r\nfile:///a\r\n\r\n", {"/a"}},
        {"other schemes dropped", "https://example.com/a\r\nfile:///b\r\nmailto:x@y\r\n", {"/b"}},
        {"another host dropped", "file://server/share/a\r\nfile:///b", {"/b"}},
        {"a query or fragment names no file", "file:///a?x=1\r\nfile:///b#c\r\nfile:///d", {"/d"}},
        {"a NUL byte names no file", "file:///tmp/a%00b\r\nfile:///c", {"/c"}},
        {"white space inside is no URI", "file:///tmp/a b\r\nfile:///c", {"/c"}},
        {"relative references dropped", "tmp/a\r\n/tmp/b\r\nfile:///c", {"/c"}},
        {"plain text carries no files", "just some selected text", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::paths_from_uri_list(c.uri_list), c.paths) << c.name;
}

TEST(DragPosition, IsAWholeNumberWithinThirtyTwoBits) {
    struct Case {
        double value;
        int32_t coordinate;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero and values beyond either limit stop at it. Converting NaN or
    // an out-of-range double straight to int32_t is undefined behaviour in C++, so those inputs
    // need an answer of their own.
    const std::vector<Case> cases = {
        {0, 0},
        {12, 12},
        {12.9, 12},
        {-12.9, -12},
        {-0.5, 0},
        {2147483647.0, 2147483647},
        {2147483647.9, 2147483647},
        {3e10, 2147483647},
        {-2147483648.0, -2147483648},
        {-3e10, -2147483648},
        {infinity, 2147483647},
        {-infinity, -2147483648},
        {nan, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::drag_coordinate(c.value), c.coordinate) << "value " << c.value;
}

TEST(DragEvents, CarryTheirNamesAndPayloads) {
    struct Case {
        DragEvent event;
        std::string name;
        json payload;
    };
    // Over carries just the position and Leave null, even when the event holds paths. The position
    // 5.7, -1e12 becomes 5, -2147483648, and the byte 0xFF in a dropped path becomes U+FFFD,
    // spelled ef bf bd here.
    const std::vector<Case> cases = {
        {{DragEvent::Kind::Enter, {"/a", "/b"}, 3, 4},
         "quillmark://drag-enter",
         {{"paths", {"/a", "/b"}}, {"position", {{"x", 3}, {"y", 4}}}}},
        {{DragEvent::Kind::Enter, {}, 0, 0},
         "quillmark://drag-enter",
         {{"paths", json::array()}, {"position", {{"x", 0}, {"y", 0}}}}},
        {{DragEvent::Kind::Over, {"/a"}, 5.7, -1e12},
         "quillmark://drag-over",
         {{"position", {{"x", 5}, {"y", -2147483648}}}}},
        {{DragEvent::Kind::Drop, {"/tmp/\xff"}, 1, 2},
         "quillmark://drag-drop",
         {{"paths", {"/tmp/\xef\xbf\xbd"}}, {"position", {{"x", 1}, {"y", 2}}}}},
        {{DragEvent::Kind::Leave, {"/a"}, 1, 2}, "quillmark://drag-leave", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::drag_event_name(c.event.kind), c.name);
        json payload = shell::drag_payload(c.event);
        EXPECT_EQ(payload, c.payload) << c.name;
        // By default dump() throws on a string that is not valid UTF-8, which comparing json
        // values would not reveal.
        EXPECT_NO_THROW(payload.dump()) << c.name;
    }
}

}  // namespace
}  // namespace quillmark::testing
