#pragma once

// What the benchmarks that launch whole programs share: the contenders' process trees, their
// command lines, and pixels read back from the display.
#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quillmark::bench {

// The program's main window, in its default size.
constexpr int kMainWidth = 1280, kMainHeight = 832;

// Every process descending from `root`, `root` included, parents before their children.
std::vector<pid_t> process_group(pid_t root);

// The screen's pixel at (x, y), 0xRRGGBB.
unsigned long pixel_at(Display* display, int x, int y);

// A fresh folder under /tmp named after `name`; the caller removes it.
std::string make_folder(const char* name);

// Chromium's executable, if it is installed.
std::optional<std::string> find_chromium();

// Chromium's app mode on `page`: a window of `width` × `height` centred on a screen of
// `screen_width` × `screen_height`, where the program's main window sits, a profile of its own
// in `profile`, and nothing that would stop a first run with a question.
std::vector<std::string> chromium_arguments(const std::string& page, const std::string& profile,
                                            int width, int height, int screen_width,
                                            int screen_height);

// The median of `values`, which must not be empty.
double median(std::vector<double> values);

// Runs a benchmark's `body` and reports what it throws as `name`'s failure (status 1). Caught, the
// exception unwinds the stack, so that what the benchmark started (contenders, a compositor, a
// window manager) ends with its owner instead of outliving the run.
int run_benchmark(const char* name, int (*body)(int, char**), int argc, char** argv);

}  // namespace quillmark::bench
