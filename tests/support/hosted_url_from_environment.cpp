#include <cstdlib>

#include "app/hosted_url.hpp"

// Test builds of the program take the hosted address from the environment, so that a test can
// point them at a loopback server on a port the system chose. The shipped program has its
// address compiled in and reads no environment.
namespace quillmark::app {
namespace {

std::string_view from_environment() {
    const char* url = std::getenv("QUILLMARK_TEST_HOSTED_URL");
    return url ? url : "http://127.0.0.1:1/";
}

}  // namespace

const std::string_view kHostedUrl = from_environment();

}  // namespace quillmark::app
