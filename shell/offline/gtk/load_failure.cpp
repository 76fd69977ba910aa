/*
 * Sorts a failed load's error into a kind of network failure, or nothing, by its domain first and
 * by its code only where one domain mixes network trouble with other causes.
 */
#include "shell/offline/gtk/load_failure.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace quillmark::shell::gtk {

// Each domain numbers its codes on its own, so a code means something only once the domain has
// matched.
std::optional<NetworkFailure> network_failure(const GError* error) {
    if (!error) return std::nullopt;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_FAILED:
            case WEBKIT_NETWORK_ERROR_TRANSPORT:
                return NetworkFailure::Other;
            default:  // cancelled, an unknown scheme, a file that is not there
                return std::nullopt;
        }
    }
    // Without this test these would reach the last return and count as the network's.
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
        return std::nullopt;
    if (error->domain == G_RESOLVER_ERROR) return NetworkFailure::NameNotFound;
    if (error->domain == G_TLS_ERROR) return NetworkFailure::Secure;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            // Cancelling shares its domain with real failures, so it is picked out before the
            // default, which would report it as Other.
            case G_IO_ERROR_CANCELLED:
                return std::nullopt;
            case G_IO_ERROR_CONNECTION_REFUSED:
                return NetworkFailure::Refused;
            case G_IO_ERROR_TIMED_OUT:
                return NetworkFailure::NoAnswer;
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                return NetworkFailure::Offline;
            default:
                return NetworkFailure::Other;
        }
    }
    // The HTTP library's own errors (a connection closed early, say) are the network's too.
    return NetworkFailure::Other;
}

}  // namespace quillmark::shell::gtk
