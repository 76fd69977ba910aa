/*
 * Gathers the context from values fixed at build time. The hosted address only shapes the
 * configuration, and the page store is handed over as a pointer, not a copy.
 */
#include "app/compiled_context.hpp"

#include "pages/page_store.hpp"

namespace quillmark::app {

config::Context compiled_context(std::string_view hosted_application) {
    config::Context context;
    context.config = config::build_configuration(hosted_application);
    context.page_store = &pages::PageStore::compiled();
    context.default_window_icon = config::default_window_icon();
    context.package = config::build_package_info();
    context.permissions = config::build_command_permissions();
    return context;
}

}  // namespace quillmark::app
