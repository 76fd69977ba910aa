// Runs a fuzz target's entry point once on each file named, or on each file of each folder named
// (in name order), the way libFuzzer would replay a corpus. Built into the test run so that every
// harness keeps compiling against the code it exercises, and every committed seed, among them
// the inputs of faults found before, keeps passing under the test build's sanitizers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_named(const char* argument) {
    std::filesystem::path path(argument);
    if (!std::filesystem::is_directory(path)) return {path};
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    size_t ran = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& file : inputs_named(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 1;
            }
            std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            // An empty vector's data() may be null; the fuzzer never passes null.
            static const uint8_t nothing = 0;
            LLVMFuzzerTestOneInput(
                bytes.empty() ? &nothing : reinterpret_cast<const uint8_t*>(bytes.data()),
                bytes.size());
            ++ran;
        }
    }
    if (ran == 0) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    std::printf("%zu inputs ran\n", ran);
    return 0;
}
