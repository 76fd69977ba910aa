/*
 * Turns a required build macro into one constant; a build without it stops here.
 */
#include "app/hosted_url.hpp"

#ifndef QUILLMARK_HOSTED_URL
#error "QUILLMARK_HOSTED_URL must name the hosted application's address"
#endif

namespace quillmark::app {

const std::string_view kHostedUrl = QUILLMARK_HOSTED_URL;

}  // namespace quillmark::app
