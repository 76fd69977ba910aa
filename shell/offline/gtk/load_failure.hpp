#pragma once

#include <glib.h>

#include <optional>

#include "shell/offline/offline_retry.hpp"

namespace quillmark::shell::gtk {

// What a failed load's error says of the network, or nothing when the load failed for another
// reason: cancelled (by the shell's own decisions, a new navigation, or the user), refused by a
// policy, or an address no network serves.
std::optional<NetworkFailure> network_failure(const GError* error);

}  // namespace quillmark::shell::gtk
