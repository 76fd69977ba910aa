/*
 * Gathers configuration, page store, icon, package data and permissions into one Context; an
 * exception from the configuration or package step passes to the caller.
 */
#include "config/context.hpp"

namespace quillmark::config {

Context build_context(std::string_view hosted_application) {
    Context context;
    context.config = build_configuration(hosted_application);
    context.page_store = &pages::PageStore::compiled();
    context.default_window_icon = default_window_icon();
    context.package = build_package_info();
    context.permissions = build_command_permissions();
    return context;
}

}  // namespace quillmark::config
