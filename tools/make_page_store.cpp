// Builds the page store from the files of pages/dist: one complete Brotli stream per file, in the
// order given, plus the perfect-hash layout of their keys. Writes two build outputs:
//   page_store.bin        the streams, back to back
//   page_store_table.cpp  the table, and the blob pulled in by the assembler (.incbin), so that
//                         the compiler never parses megabytes of literals
//
// Usage: make_page_store OUTPUT_FOLDER DIST_FOLDER FILE...
// Every FILE must be a file inside DIST_FOLDER; anything else stops the build with one line on
// standard error.
#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages/perfect_hash.hpp"
#include "tools/output_file.hpp"

namespace fs = std::filesystem;
using namespace quillmark::pages;

namespace {

std::string read_file(const fs::path& path) {
    // A folder opens like a file here and reads as nothing, which would store an empty page.
    if (!fs::is_regular_file(path)) throw std::runtime_error(path.string() + ": not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot read");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The page key of `file`: its path below `dist`. A file elsewhere would be served under a key
// with "..", or under the key of a page it is not, so it stops the build. The paths are compared
// as written, as the build names them; links are not followed.
std::string key_of(const fs::path& file, const fs::path& dist) {
    fs::path relative = fs::absolute(file).lexically_normal().lexically_relative(
        fs::absolute(dist).lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        throw std::runtime_error(file.string() + ": not inside the pages folder " + dist.string());
    }
    return "/" + relative.generic_string();
}

// Formats that are compressed already gain nothing from Brotli; they are stored as uncompressed
// meta-blocks, a few bytes larger than the file.
bool already_compressed(const fs::path& path) {
    static const char* const kExtensions[] = {".gif",  ".png",   ".jpg", ".jpeg",
                                              ".webp", ".woff2", ".mp4"};
    for (const char* extension : kExtensions) {
        if (path.extension() == extension) return true;
    }
    return false;
}

class BitWriter {
  public:
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (m_used == 0) m_bytes.push_back(0);
            if ((value >> i) & 1) m_bytes.back() |= static_cast<char>(1 << m_used);
            m_used = (m_used + 1) % 8;
        }
    }
    void align() { m_used = 0; }
    void raw(std::string_view bytes) {
        align();
        m_bytes.append(bytes);
    }
    std::string take() { return std::move(m_bytes); }

  private:
    std::string m_bytes;
    int m_used = 0;
};

// A Brotli stream of uncompressed meta-blocks (each at most 16 MiB), closed by an empty last
// meta-block.
std::string stored_stream(std::string_view data) {
    BitWriter out;
    out.put(0, 1);  // window bits 16
    constexpr size_t kMaxBlock = size_t{1} << 24;
    for (size_t at = 0; at < data.size(); at += kMaxBlock) {
        std::string_view block = data.substr(at, kMaxBlock);
        uint32_t length = static_cast<uint32_t>(block.size() - 1);
        int nibbles = length < (1u << 16) ? 4 : length < (1u << 20) ? 5 : 6;
        out.put(0, 1);            // not the last meta-block
        out.put(nibbles - 4, 2);  // size of the length field
        out.put(length, nibbles * 4);
        out.put(1, 1);  // uncompressed
        out.raw(block);
    }
    out.put(1, 1);  // last
    out.put(1, 1);  // and empty
    return out.take();
}

std::string compressed_stream(std::string_view data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

// Not named "quoted": a call with a std::string would find std::quoted through the argument
// and take that instead.
std::string string_literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_page_store OUTPUT_FOLDER DIST_FOLDER FILE...\n");
        return 2;
    }
    try {
        fs::path output = argv[1];
        fs::path dist = argv[2];
        std::vector<std::string> keys;
        std::set<std::string> seen;
        std::vector<size_t> offsets, sizes;
        std::string blob;
        for (int i = 3; i < argc; ++i) {
            fs::path file = argv[i];
            std::string data = read_file(file);
            std::string key = key_of(file, dist);
            if (!seen.insert(key).second) {
                throw std::runtime_error(file.string() + ": page \"" + key + "\" given twice");
            }
            std::string stream =
                already_compressed(file) ? stored_stream(data) : compressed_stream(data);
            keys.push_back(key);
            offsets.push_back(blob.size());
            sizes.push_back(stream.size());
            blob += stream;
        }
        std::vector<std::string_view> key_views(keys.begin(), keys.end());
        auto layout = perfect_hash::build(key_views);
        if (!layout) throw std::runtime_error("no perfect hash for the page keys");

        fs::path blob_path = fs::absolute(output / "page_store.bin");
        quillmark::tools::write_output(blob_path, blob);

        std::ostringstream table;
        table << "// Generated by tools/make_page_store.cpp from pages/dist. Do not edit.\n"
              << "#include \"pages/page_store.hpp\"\n\n"
              << "asm(\".section .rodata\\n\"\n"
              << "    \".balign 16\\n\"\n"
              << "    \".type quillmark_page_store_blob, @object\\n\"\n"
              << "    \"quillmark_page_store_blob:\\n\"\n"
              << "    \".incbin \\\"" << blob_path.string() << "\\\"\\n\"\n"
              << "    \".size quillmark_page_store_blob, " << blob.size() << "\\n\"\n"
              << "    \".previous\\n\");\n\n"
              << "extern \"C\" const uint8_t quillmark_page_store_blob[];\n\n"
              << "namespace quillmark::pages {\nnamespace {\n\n"
              << "const StoredPage kEntries[] = {\n";
        for (size_t i = 0; i < keys.size(); ++i) {
            table << "    {" << string_literal(keys[i]) << ", {quillmark_page_store_blob + "
                  << offsets[i] << ", " << sizes[i] << "}},\n";
        }
        table << "};\n\nconst perfect_hash::Displacement kDisplacements[] = {";
        for (const auto& d : layout->displacements)
            table << "{" << d.first << ", " << d.second << "}, ";
        table << "};\n\nconst uint32_t kSlots[] = {";
        for (uint32_t slot : layout->slots) table << slot << ", ";
        table << "};\n\n}  // namespace\n\n"
              << "const PageStore& PageStore::compiled() {\n"
              << "    static const PageStore store(kEntries, " << layout->seed
              << "ull, kDisplacements, kSlots);\n"
              << "    return store;\n}\n\n}  // namespace quillmark::pages\n";
        quillmark::tools::write_output(output / "page_store_table.cpp", table.str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_page_store: %s\n", e.what());
        return 1;
    }
    return 0;
}
