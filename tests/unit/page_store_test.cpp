/*
 * Checks that packed pages come back byte for byte and that any invalid stream is treated as
 * absent. The first tests go through the compiled-in table and through stores built from given
 * streams, covering key lookup, decoding and the perfect hash behind a table. The later ones hold
 * `decode_stream` against libbrotli: a stream, handwritten by `StreamWriter` or given as literal
 * bytes, is decoded by `library_decode` and by `store_decode`, and the two must give the same
 * bytes or the same refusal. The last tests cover the limit on decoded size and compare both
 * decoders over the compiled entries.
 */
#include "pages/page_store.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "pages/local_page.hpp"
#include "support/compress.hpp"
#include "support/files.hpp"

namespace quillmark::pages {
namespace {

// `name` is relative to the directory that the build passes in as `PAGES_DIST`, so the built pages
// must exist there before these tests run.
std::string read_dist(const std::string& name) {
    return testing::read_file(std::string(PAGES_DIST) + "/" + name);
}

TEST(PageStore, HoldsTheFivePagesInTableOrderEachDecodingToItsFile) {
    const PageStore& store = PageStore::compiled();
    auto entries = store.entries();
    // The order matters: the loop below compares `entries[i]` with `keys[i]`, so a change in how
    // the table is laid out fails here even when every lookup still works.
    const char* keys[] = {"/splash.html", "/white.gif", "/index.html", "/black.gif",
                          "/offline.html"};
    // This has to be an ASSERT, because the loop indexes `entries` by positions in `keys` and
    // would read past the end of a shorter table.
    ASSERT_EQ(entries.size(), std::size(keys));
    for (size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(entries[i].key, keys[i]);
        // Dropping the leading slash turns the key into a file name: "/white.gif" is read from
        // "white.gif".
        std::string file = read_dist(std::string(keys[i]).substr(1));
        ASSERT_FALSE(file.empty()) << keys[i];
        auto decoded = store.get(keys[i]);
        ASSERT_TRUE(decoded) << keys[i];
        EXPECT_TRUE(decoded->view() == file) << keys[i];
        if (std::string_view(keys[i]).ends_with(".gif")) {
            // Stored, not compressed: the image plus five bytes of stream framing.
            EXPECT_EQ(entries[i].stored.size(), file.size() + 5) << keys[i];
        } else {
            // Other pages must take less than half their file's size, which a stream of
            // uncompressed blocks could never do, so this shows they really are compressed.
            EXPECT_LT(entries[i].stored.size(), file.size() / 2) << keys[i];
        }
        EXPECT_TRUE(store.policy_hashes(keys[i]).empty());
    }
}

TEST(PageStore, LooksUpExactKeysOnly) {
    const PageStore& store = PageStore::compiled();
    // Each of these is one small change away from a real key: slash missing, doubled or trailing,
    // other letter case, last letter cut. A lookup that tidied its argument would find some of
    // them.
    for (const char* missing : {"", "/", "splash.html", "/Splash.html", "/splash.htm",
                                "/splash.html/", "//splash.html"}) {
        EXPECT_FALSE(store.get(missing)) << missing;
    }
    // "/index.html" has 11 characters, so a length of 12 takes in the NUL. The lookup must compare
    // the full length and not stop at the NUL as a C string would.
    EXPECT_FALSE(store.get(std::string_view("/index.html\0", 12)));
}

TEST(PageStore, AnEntryThatFailsToDecodeCountsAsMissing) {
    std::string good = testing::compress("<p>fine</p>");
    // Losing one byte is enough: the decoder reaches the end of its input before the stream has
    // ended.
    std::string truncated = good.substr(0, good.size() - 1);
    std::string trailing = good + "x";
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x55;
    // Building the store succeeds even with broken streams; the failure shows only in `get`, and
    // the good entry beside them still decodes.
    PageStore store = PageStore::from_streams({{"/good.html", good},
                                               {"/truncated.html", truncated},
                                               {"/trailing.html", trailing},
                                               {"/garbage.html", "not brotli at all"},
                                               {"/empty.html", ""}});
    ASSERT_TRUE(store.get("/good.html"));
    EXPECT_EQ(store.get("/good.html")->view(), "<p>fine</p>");
    EXPECT_FALSE(store.get("/truncated.html"));
    EXPECT_FALSE(store.get("/trailing.html"));
    EXPECT_FALSE(store.get("/garbage.html"));
    EXPECT_FALSE(store.get("/empty.html"));
    // Decoding is fresh each time: the same call gives the same bytes again.
    EXPECT_EQ(store.get("/good.html")->view(), "<p>fine</p>");
}

TEST(PageStore, LargeEntriesDecodeThroughTheWindows) {
    std::string text;
    // The text comes to 1,088,890 bytes, far more than one output buffer or a 64 KiB window, so
    // decoding has to carry its state across many steps.
    for (int i = 0; i < 100000; ++i) text += "line " + std::to_string(i) + "\n";
    PageStore store = PageStore::from_streams({{"/big.txt", testing::compress(text)}});
    auto decoded = store.get("/big.txt");
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded->view() == text);
}

TEST(PageStore, PerfectHashPlacesManyKeys) {
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) keys.push_back("/page-" + std::to_string(i) + ".html");
    // The views point into `keys`, which must not grow or change from here on.
    std::vector<std::string_view> views(keys.begin(), keys.end());
    auto layout = perfect_hash::build(views);
    ASSERT_TRUE(layout);
    std::vector<bool> seen(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        // `lookup` yields a slot and `slots` maps it back to the key's index. As that must give
        // `i` for every key, no two of the 300 keys can share a slot.
        size_t slot =
            perfect_hash::lookup(layout->seed, layout->displacements, keys.size(), keys[i]);
        EXPECT_EQ(layout->slots[slot], i);
        seen[slot] = true;
    }
    // Equal keys hash alike under every seed, so no layout can separate them and `build` has to
    // give up with an empty result.
    std::vector<std::string_view> duplicates{"/a", "/a"};
    EXPECT_FALSE(perfect_hash::build(duplicates));
}

// The key is not normalised: doubled slashes and ".." stay as they are, and since the store
// matches exact keys, such a path simply finds nothing. An empty path becomes "/", which is no
// page either.
TEST(PageKey, AddsOneLeadingSlashAndNothingElse) {
    EXPECT_EQ(page_key(""), "/");
    EXPECT_EQ(page_key("splash.html"), "/splash.html");
    EXPECT_EQ(page_key("/splash.html"), "/splash.html");
    EXPECT_EQ(page_key("a//b/../c"), "/a//b/../c");
    EXPECT_EQ(page_key("//x"), "//x");
}

}  // namespace
}  // namespace quillmark::pages

namespace quillmark::pages {
namespace {

// The span borrows the string's bytes, so the string must outlive every use of it. A temporary is
// fine only within the same full expression.
std::span<const uint8_t> as_span(const std::string& bytes) {
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// What libbrotli's streaming decoder makes of `stream`: the bytes, or nothing when it fails or
// when bytes follow the end of the stream.
std::optional<std::string> library_decode(const std::string& stream) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    const uint8_t* next_in = as_span(stream).data();
    size_t available_in = stream.size();
    std::string out;
    BrotliDecoderResult result;
    // All the input is offered at once, so the loop repeats only to drain output, 4096 bytes at a
    // time. A truncated stream ends it with a request for more input, which the check below counts
    // as failure.
    do {
        uint8_t chunk[4096];
        uint8_t* next_out = chunk;
        size_t available_out = sizeof chunk;
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                               &next_out, nullptr);
        // `available_out` is what the decoder left unused, so the difference is the number of
        // bytes written in this round.
        out.append(reinterpret_cast<char*>(chunk), sizeof chunk - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(state);
    // The decoder reports success at the end of the stream without looking further; input left
    // over then is the only sign of trailing bytes.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    return out;
}

// The window-size field as the stream holds it.
struct WindowCode {
    uint32_t bits;
    int count;
};

// A single zero bit stands for a window of 2^16 bytes, so the fields that follow begin at the
// second bit of the first byte.
constexpr WindowCode kWindow16 = {0, 1};
// The code RFC 7932 reserves; libbrotli's large-window streams begin with it.
constexpr WindowCode kReservedWindow = {0b0010001, 7};

// Writes a stream field by field: each field from its lowest bit, each byte filled from its
// lowest bit, as RFC 7932 lays them out.
class StreamWriter {
  public:
    // `m_used` counts the bits taken in the last byte, and 0 means the next bit opens a new one.
    // Writing 2 in 16 bits after four bits are taken sets bit 5, giving 0x20.
    StreamWriter& bits(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (m_used == 0) m_bytes.push_back('\0');
            if ((value >> i) & 1) m_bytes.back() = static_cast<char>(m_bytes.back() | 1 << m_used);
            m_used = (m_used + 1) % 8;
        }
        return *this;
    }
    StreamWriter& window(WindowCode code) { return bits(code.bits, code.count); }
    // Fills the rest of the byte with zero bits.
    StreamWriter& align() {
        // New bytes start as zero, so the unused bits are already clear, and resetting the count
        // is enough to make the next field open a fresh byte.
        m_used = 0;
        return *this;
    }
    StreamWriter& raw(std::string_view bytes) {
        align();
        m_bytes.append(bytes);
        return *this;
    }
    // An uncompressed meta-block that is not the last, its length written in `nibbles` nibbles.
    StreamWriter& stored(std::string_view data, int nibbles = 4) {
        // The two-bit field holds the nibble count less four, so only 4 to 6 fit; the value 3
        // marks metadata instead. The length is written less one, "abc" as 2, so `data` must not
        // be empty.
        bits(0, 1).bits(nibbles - 4, 2);
        return bits(static_cast<uint32_t>(data.size() - 1), nibbles * 4).bits(1, 1).raw(data);
    }
    // A metadata meta-block with nothing in it.
    StreamWriter& metadata(uint32_t reserved_bit = 0) {
        // The value 3 in the nibble field marks metadata. The final two bits give the number of
        // length bytes, here zero, so nothing is skipped and the next block starts on a byte
        // boundary.
        return bits(0, 1).bits(3, 2).bits(reserved_bit, 1).bits(0, 2).align();
    }
    // One bit says this is the last block and one that it is empty. On a fresh byte that makes
    // 0x03.
    StreamWriter& last_empty() { return bits(1, 1).bits(1, 1); }
    // The bytes are moved out, so a writer is finished after this call.
    std::string take() { return std::move(m_bytes); }

  private:
    std::string m_bytes;
    int m_used = 0;
};

std::string stored_stream(WindowCode window, std::string_view data) {
    return StreamWriter().window(window).stored(data).last_empty().take();
}

// Decodes `stream` the way the page store does, through both `decode_stream` and
// `PageStore::get`, which must agree.
std::optional<std::string> store_decode(const std::string& stream) {
    // The pages are read after the temporary store is gone, so a decoded page must not depend on
    // the store that produced it.
    auto direct = decode_stream(as_span(stream));
    auto through_store = PageStore::from_streams({{"/page", stream}}).get("/page");
    EXPECT_EQ(direct.has_value(), through_store.has_value());
    if (!direct) return std::nullopt;
    EXPECT_EQ(direct->view(), through_store->view());
    return std::string(direct->view());
}

// Streams of uncompressed meta-blocks take a shortcut past the general decoder; both must agree
// on what is valid.
TEST(DecodeStream, StoredStreamsAndTheirFaults) {
    using namespace std::string_literals;
    // In 0x20 0x00 0x10, bit 0 is the window, bit 1 "not last", bits 2 and 3 "four nibbles", bits
    // 4 to 19 the length less one (2) and bit 20 "uncompressed". The literal is split because a
    // hex escape would swallow the letters a, b and c, and the `s` suffix keeps the NUL bytes.
    const std::string abc =
        "\x20\x00\x10"
        "abc"
        "\x03"s;
    // An empty `decoded` means that the stream must be refused, while "" is a valid stream that
    // holds nothing.
    struct Case {
        const char* name;
        std::string stream;
        std::optional<std::string> decoded;
    } cases[] = {
        {"one block", abc, "abc"},
        {"two blocks",
         "\x20\x00\x10"
         "abc"
         "\x10\x00\x08"
         "def"
         "\x03"s,
         "abcdef"},
        {"non-zero padding",
         "\x20\x00\x30"
         "abc"
         "\x03"s,
         std::nullopt},
        {"truncated data",
         "\x20\x00\x10"
         "ab"s,
         std::nullopt},
        {"missing last block",
         "\x20\x00\x10"
         "abc"s,
         std::nullopt},
        {"trailing byte", abc + "x", std::nullopt},
        {"last block with padding bits",
         "\x20\x00\x10"
         "abc"
         "\x07"s,
         std::nullopt},
        {"empty stream", "\x06"s, ""},
        {"reserved window code", stored_stream(kReservedWindow, "abc"), std::nullopt},
        {"reserved window code, nothing stored",
         StreamWriter().window(kReservedWindow).last_empty().take(), std::nullopt},
        {"large window of 2^24",
         StreamWriter()
             .window(kReservedWindow)
             .bits(0, 1)
             .bits(24, 6)
             .stored("abc")
             .last_empty()
             .take(),
         std::nullopt},
        {"five length nibbles",
         StreamWriter().window(kWindow16).stored(std::string(0x10001, 'x'), 5).last_empty().take(),
         std::string(0x10001, 'x')},
        {"a needless top length nibble",
         StreamWriter().window(kWindow16).stored("abc", 5).last_empty().take(), std::nullopt},
        {"metadata before the data",
         StreamWriter().window(kWindow16).metadata().stored("abc").last_empty().take(), "abc"},
        {"metadata with its reserved bit set",
         StreamWriter().window(kWindow16).metadata(1).stored("abc").last_empty().take(),
         std::nullopt},
        // The last meta-block cannot be uncompressed, so this is "abc" read as compressed data.
        {"last block not empty",
         StreamWriter()
             .window(kWindow16)
             .bits(1, 1)
             .bits(0, 1)
             .bits(0, 2)
             .bits(2, 16)
             .raw("abc")
             .take(),
         std::nullopt},
        {"reserved window size", "\x91\x01"s, std::nullopt},
        {"smallest window size", "\xa1\x01"s, ""},
    };
    for (const auto& c : cases) {
        // Checking the library first proves the expectation itself, so a failure on the next line
        // alone points at the store's decoder.
        auto library = library_decode(c.stream);
        EXPECT_EQ(library, c.decoded) << c.name;
        EXPECT_EQ(store_decode(c.stream), c.decoded) << c.name;
    }
}

// Every window size the format allows, from 2^10 to 2^24 bytes, and the reserved code.
TEST(DecodeStream, StoredStreamsTakeEveryValidWindowCodeAndOnlyThose) {
    std::vector<std::pair<WindowCode, bool>> codes = {{kWindow16, true},
                                                      {{0b0000001, 7}, true},  // 2^17
                                                      {kReservedWindow, false}};
    // The four-bit codes give 2^(17+n): n = 1 is 0b0011 for 2^18 and n = 7 is 0b1111 for 2^24.
    for (uint32_t n = 1; n < 8; ++n) codes.push_back({{n << 1 | 1, 4}, true});  // 2^18 to 2^24
    // The seven-bit codes give 2^(8+n), so n = 2 is 0b0100001 for 2^10. The count starts at 2
    // because n = 0 is the code for 2^17 and n = 1 the reserved one, both listed above.
    for (uint32_t n = 2; n < 8; ++n) codes.push_back({{n << 4 | 1, 7}, true});  // 2^10 to 2^15
    for (const auto& [window, valid] : codes) {
        std::string stream = stored_stream(window, "abc");
        std::optional<std::string> expected;
        if (valid) expected = "abc";
        EXPECT_EQ(library_decode(stream), expected) << window.bits;
        EXPECT_EQ(store_decode(stream), expected) << window.bits;
    }
}

// The second argument is the largest decoded size accepted, and reaching it exactly is allowed: 3
// bytes pass a bound of 3 and fail one of 2. Both stored and compressed input must obey it, and an
// empty result fits even a bound of 0.
TEST(DecodeStream, StopsAtItsBound) {
    using namespace std::string_literals;
    const std::string stored =
        "\x20\x00\x10"
        "abc"
        "\x03"s;
    const std::string compressed = testing::compress("abcdefabcdef");
    EXPECT_EQ(decode_stream(as_span(stored), 3)->view(), "abc");
    EXPECT_FALSE(decode_stream(as_span(stored), 2));
    EXPECT_EQ(decode_stream(as_span(compressed), 12)->view(), "abcdefabcdef");
    EXPECT_FALSE(decode_stream(as_span(compressed), 11));
    EXPECT_FALSE(decode_stream(as_span(compressed), 0));
    EXPECT_EQ(decode_stream(as_span("\x06"s), 0)->view(), "");
}

// 58 bytes that expand to one byte more than any entry may hold: refused by default, and decoded
// whole only when the caller allows that byte more.
TEST(DecodeStream, RefusesAStreamThatExpandsPastTheStoreBound) {
    const uint8_t bomb[] = {0xcf, 0xff, 0xff, 0x7f, 0xf8, 0x27, 0x00, 0xe2, 0xb1, 0x40, 0x20, 0xf7,
                            0xfe, 0x9f, 0xff, 0xff, 0xff, 0xf0, 0x4f, 0x00, 0xc4, 0x61, 0x01, 0x80,
                            0xee, 0xfd, 0x3f, 0xff, 0xff, 0xff, 0xe1, 0x9f, 0x00, 0x88, 0xc3, 0x22,
                            0x00, 0xdd, 0xfb, 0x7f, 0xfe, 0xff, 0xff, 0xc3, 0x3f, 0x01, 0x10, 0x87,
                            0x05, 0x00, 0xba, 0xf7, 0xff, 0x00, 0x00, 0x08, 0x00, 0x03};
    EXPECT_FALSE(decode_stream(bomb));
    // An explicit bound replaces the default. Success here shows that the stream itself is valid,
    // so the refusal above was for its size alone.
    auto expanded = decode_stream(bomb, kMaxDecodedSize + 1);
    ASSERT_TRUE(expanded);
    EXPECT_EQ(expanded->size(), kMaxDecodedSize + 1);
}

TEST(DecodeStream, AgreesWithTheGeneralDecoderOnEveryEntry) {
    for (const StoredPage& entry : PageStore::compiled().entries()) {
        // The one-shot decoder needs room for the whole result up front and fails if it runs out,
        // so a page that grows past 2,000,000 bytes needs a larger buffer here.
        std::string out(2'000'000, '\0');
        // `size` goes in as the capacity and comes back as the number of bytes decoded.
        size_t size = out.size();
        ASSERT_EQ(BrotliDecoderDecompress(entry.stored.size(), entry.stored.data(), &size,
                                          reinterpret_cast<uint8_t*>(out.data())),
                  BROTLI_DECODER_RESULT_SUCCESS)
            << entry.key;
        out.resize(size);
        auto decoded = decode_stream(entry.stored);
        ASSERT_TRUE(decoded) << entry.key;
        EXPECT_TRUE(decoded->view() == out) << entry.key;
    }
}

}  // namespace
}  // namespace quillmark::pages
