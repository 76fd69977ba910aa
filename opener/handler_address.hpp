#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::opener {

// What the desktop's handler is given for an address a page asks to open. A mail or telephone
// address reaches its handler only as an address: a page's link can name more than whom to
// write to or call (mail programs take "attach=" or "attachment=" to add a file of the user's
// to the message, "insert=" to copy one into it), and none of that is the page's to ask.
//
// - "mailto:": the recipients, and of the header fields only "to", "cc", "bcc", "subject" and
//   "body" (names compared as decoded, without regard to case); every other field, a field
//   without a value and a fragment are dropped. A recipient or a header field whose decoded
//   text holds a control character (a line end that would start a header of its own) is
//   dropped too, except line ends and tabs in the body. Nothing when the recipients hold one.
// - "tel:": the number (digits, "*", "#", a leading "+", the letters a local number may hold,
//   and visual separators) with its "ext" and "phone-context" parameters; every other part is
//   dropped. Nothing when it holds anything else, or no digit.
// - Any other address as it is.
//
// The scheme is matched without regard to case and written in lower case. Spaces and bytes
// outside printable ASCII are written percent-encoded, so that what the handler is given is
// one plain address.
std::optional<std::string> handler_address(std::string_view address);

}  // namespace quillmark::opener
