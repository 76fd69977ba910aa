// Page-store benchmark: decoding an entry, and a whole local-scheme response for it, against
// copying the same number of bytes into a freshly allocated buffer, in the same run.
#include "pages/page_store.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pages/local_page.hpp"

using namespace std::chrono;
using quillmark::pages::PageStore;

namespace {

// Each timed body writes one byte of its result here. A volatile write cannot be dropped, so that
// byte has to be produced on every call.
volatile uint8_t g_sink;

// Times per_round calls as one sample and divides, which spreads the cost of reading the clock
// over them. rounds must be at least 1, since the middle element is read without a check for an
// empty vector.
template <typename Body>
double median_ns(int rounds, int per_round, Body body) {
    std::vector<double> samples;
    for (int r = 0; r < rounds; ++r) {
        auto start = steady_clock::now();
        for (int i = 0; i < per_round; ++i) body();
        samples.push_back(duration<double, std::nano>(steady_clock::now() - start).count() /
                          per_round);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The key must be in the store, because the result of get is dereferenced unchecked.
void compare(const char* key, int per_round) {
    const PageStore& store = PageStore::compiled();
    size_t size = store.get(key)->size();
    std::vector<uint8_t> source(size, 0x5A);
    std::string url = std::string("quillmark://localhost") + key;
    // Interleaved rounds, so that all three see the same machine.
    std::vector<double> copy, get, respond;
    // Each pass asks median_ns for a single round, so it returns that one average. The medians are
    // taken below over the 15 passes, where index 15 / 2 = 7 is the exact middle.
    for (int round = 0; round < 15; ++round) {
        copy.push_back(median_ns(1, per_round, [&] {
            auto* buffer = static_cast<uint8_t*>(std::malloc(size));
            std::memcpy(buffer, source.data(), size);
            g_sink = buffer[size / 2];
            std::free(buffer);
        }));
        get.push_back(median_ns(1, per_round, [&] { g_sink = store.get(key)->data()[size / 2]; }));
        respond.push_back(median_ns(1, per_round, [&] {
            auto response = quillmark::pages::respond_local(store, "quillmark://localhost", url);
            g_sink = response.body.data()[size / 2];
        }));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double c = median(copy), g = median(get), r = median(respond);
    // Ratios are relative to the copy: a get of 50 us against a copy of 100 us prints 0.50x.
    std::printf("%-13s %9zu B  copy %9.1f us  get %9.1f us (%.2fx)  response %9.1f us (%.2fx)\n",
                key, size, c / 1000, g / 1000, g / c, r / 1000, r / c);
}

}  // namespace

int main() {
    std::printf("page store: median time per call against malloc + memcpy of the same size\n");
    compare("/white.gif", 200);
    compare("/black.gif", 200);
    compare("/splash.html", 20000);
    compare("/index.html", 20000);
    return 0;
}
