/*
 * Carries out three page commands: opening an address, opening a path and showing items in their
 * folder. A command name selects a reader that turns the arguments into a struct, and a method
 * that acts on it. The two opening methods first gather a scope from the caller's grants and match
 * the request against it; revealing consults no scope. The work itself goes to the platform
 * services, and refusals and service errors are thrown through one helper. Parsed scopes are the
 * state that concurrent commands share.
 */
#include "opener/commands.hpp"

#include <filesystem>
#include <system_error>

#include "opener/handler_address.hpp"
#include "shell/core/path_text.hpp"

namespace quillmark::opener {
namespace {

[[noreturn]] void fail(std::string text) {
    throw bridge::CommandError(std::move(text));
}

// The platform services report failure as a text and success as an empty optional; this turns the
// former into the thrown form.
void fail_on(const std::optional<std::string>& error) {
    if (error) fail(*error);
}

std::string with_suffix(const std::optional<std::string>& with) {
    return with ? " with " + *with : std::string();
}

// A std::string can carry a NUL, but a C-style file call stops reading at it, so "a\0b" would be
// matched whole and used as "a".
bool has_nul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// Entries are added in order and duplicates stay, so two grants naming one scope id list its
// entries twice.
void append(OpenerScope& to, const OpenerScope& from) {
    to.allow.insert(to.allow.end(), from.allow.begin(), from.allow.end());
    to.deny.insert(to.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace

OpenUrlArguments read_open_url(const bridge::Arguments& args) {
    return {args.required<std::string>("url"), args.optional<std::string>("with")};
}

OpenPathArguments read_open_path(const bridge::Arguments& args) {
    return {args.required<std::string>("path"), args.optional<std::string>("with")};
}

RevealArguments read_reveal(const bridge::Arguments& args) {
    return {args.required<std::vector<std::string>>("paths")};
}

std::string url_not_allowed_text(const std::string& url, const std::optional<std::string>& with) {
    return "Not allowed to open url " + url + with_suffix(with);
}

std::string path_not_allowed_text(const std::string& path, const std::optional<std::string>& with) {
    return "Not allowed to open path " + path + with_suffix(with);
}

Opener::Opener(config::Scope global_scope, std::map<uint64_t, config::Scope> command_scopes,
               Settings settings, std::shared_ptr<shell::PlatformServices> services)
    : m_global_raw(std::move(global_scope)),
      m_command_raw(std::move(command_scopes)),
      m_settings(std::move(settings)),
      m_services(std::move(services)) {}

bool Opener::knows(std::string_view command) {
    return command == "open_url" || command == "open_path" || command == "reveal_item_in_dir";
}

void Opener::run(std::string_view command, const bridge::Arguments& args,
                 const std::vector<config::CommandGrant>& grants) {
    if (command == "open_url") return open_url(read_open_url(args), grants);
    if (command == "open_path") return open_path(read_open_path(args), grants);
    if (command == "reveal_item_in_dir") return reveal(read_reveal(args));
    fail(bridge::not_found_text(command));
}

void Opener::open_url(const OpenUrlArguments& args,
                      const std::vector<config::CommandGrant>& grants) {
    // The check reads the text exactly as the page sent it: nothing is parsed or normalised
    // first, so what is matched is what is opened.
    if (!url_allowed(scope_for(grants), args.url, args.with))
        fail(url_not_allowed_text(args.url, args.with));
    // The scope has matched the page's own text; mail and telephone addresses are now cut down,
    // while other addresses pass through unchanged. An address that cannot be reduced gets the
    // same refusal text as one out of scope.
    std::optional<std::string> address = handler_address(args.url);
    if (!address) fail(url_not_allowed_text(args.url, args.with));
    // "inAppBrowser" is treated like no choice at all, so the service receives an empty optional.
    // The scope check above still saw the name as sent.
    bool default_handler = !args.with || *args.with == "inAppBrowser";
    fail_on(m_services->open_uri(*address, default_handler ? std::nullopt : args.with));
}

void Opener::open_path(const OpenPathArguments& args,
                       const std::vector<config::CommandGrant>& grants) {
    // Matched and opened in one absolute form without "." or "..", so that "$HOME/../x" cannot
    // pass for a path inside the home folder.
    std::string path = has_nul(args.path) ? args.path : shell::path::resolve({args.path});
    // A path holding a NUL skipped resolution above and is refused here before any scope is read.
    // The refusal quotes the path as the page sent it, not the resolved form.
    if (has_nul(path) ||
        !path_allowed(scope_for(grants), path, args.with, m_settings.literal_leading_dot))
        fail(path_not_allowed_text(args.path, args.with));
    fail_on(m_services->open_path(path, args.with));
}

void Opener::reveal(const RevealArguments& args) {
    std::vector<std::string> canonical;
    canonical.reserve(args.paths.size());
    for (const std::string& path : args.paths) {
        // Resolution stops at the first path that does not lead anywhere: nothing is shown.
        if (has_nul(path)) fail(std::make_error_code(std::errc::invalid_argument).message());
        // The error_code overload keeps a missing path from throwing a filesystem exception, so
        // the failure leaves as a CommandError. canonical() needs an existing path and follows
        // symbolic links.
        std::error_code error;
        std::filesystem::path resolved = std::filesystem::canonical(path, error);
        if (error) fail(error.message());
        canonical.push_back(resolved.string());
    }
    fail_on(m_services->reveal_items(canonical));
}

// The lock covers the whole gathering because read() fills the caches and returns references into
// them. The result is a copy, so matching happens after the lock is released.
OpenerScope Opener::scope_for(const std::vector<config::CommandGrant>& grants) {
    std::lock_guard lock(m_mutex);
    OpenerScope scope;
    for (const config::CommandGrant& grant : grants) {
        // A grant without a scope id, or with an id that has no scope, adds nothing. This test
        // also guarantees that the at() lookup in read() finds its entry.
        if (!grant.scope_id || !m_command_raw.contains(*grant.scope_id)) continue;
        const ScopeRead& command = read(grant.scope_id);
        // One unreadable scope fails the command, since going on without it could lose a deny
        // entry.
        if (!command.error.empty()) fail(command.error);
        append(scope, command.scope);
    }
    // The global scope is added even when no grant brought a scope of its own.
    const ScopeRead& global = read(std::nullopt);
    if (!global.error.empty()) fail(global.error);
    append(scope, global.scope);
    return scope;
}

// The caller must hold m_mutex. Returned references stay valid because map insertion moves no
// existing element and m_global is filled only once. A failed read is cached with its error, so
// later commands fail with the same text.
const ScopeRead& Opener::read(std::optional<uint64_t> id) {
    if (!id) {
        if (!m_global) m_global = read_scope(m_global_raw, m_settings.variables);
        return *m_global;
    }
    auto found = m_command.find(*id);
    if (found == m_command.end())
        found =
            m_command.emplace(*id, read_scope(m_command_raw.at(*id), m_settings.variables)).first;
    return found->second;
}

}  // namespace quillmark::opener
