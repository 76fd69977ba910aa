// Turns the permission data of config/permissions/ into the compiled-in record: resolves the
// capability's permission sets through the manifests into the command grant table and the
// plugins' global scopes, and writes C++ that builds the record.
//
// Usage: make_permissions MANIFESTS_JSON CAPABILITY_JSON OUTPUT_CPP
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

json read_json(const char* path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    return json::parse(in);
}

std::string identifier_of(const std::string& command) {
    std::string out = command;
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string scope_value(const json& value) {
    if (value.is_null()) return "ScopeValue{}";
    if (value.is_boolean())
        return std::string("ScopeValue{") + (value.get<bool>() ? "true" : "false") + "}";
    if (value.is_number_integer())
        return "ScopeValue{int64_t{" + std::to_string(value.get<int64_t>()) + "}}";
    if (value.is_number()) return "ScopeValue{" + std::to_string(value.get<double>()) + "}";
    if (value.is_string())
        return "ScopeValue{std::string(" + quoted(value.get<std::string>()) + ")}";
    std::string out;
    if (value.is_array()) {
        out = "ScopeValue{ScopeValue::List{";
        for (const auto& item : value) out += scope_value(item) + ", ";
    } else {
        out = "ScopeValue{ScopeValue::Map{";
        for (const auto& [key, item] : value.items())
            out += "{" + quoted(key) + ", " + scope_value(item) + "}, ";
    }
    return out + "}}";
}

std::string scope(const json& value) {
    std::string out = "Scope{{";
    const json allow = value.value("allow", json::array());
    const json deny = value.value("deny", json::array());
    for (const auto& item : allow) out += scope_value(item) + ", ";
    out += "}, {";
    for (const auto& item : deny) out += scope_value(item) + ", ";
    return out + "}}";
}

std::string string_list(const std::vector<std::string>& items) {
    std::string out = "{";
    for (const auto& item : items) out += quoted(item) + ", ";
    return out + "}";
}

// A permission set's member, fully named: "core:app:default", "opener:allow-open-url".
struct Resolved {
    std::set<std::string> commands;      // "plugin:name|command"
    std::map<std::string, json> scopes;  // plugin -> merged scope
};

std::string plugin_of(const std::string& manifest) {
    return manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
}

void resolve(const json& manifests, const std::string& reference, Resolved& out, int depth = 0) {
    if (depth > 8) throw std::runtime_error("permission sets nest too deep at " + reference);
    auto colon = reference.rfind(':');
    if (colon == std::string::npos) throw std::runtime_error("unqualified permission " + reference);
    std::string manifest_key = reference.substr(0, colon);
    std::string name = reference.substr(colon + 1);
    if (!manifests.contains(manifest_key))
        throw std::runtime_error("unknown manifest in " + reference);
    const json& manifest = manifests[manifest_key];
    if (name == "default") {
        for (const auto& member : manifest["default"]) {
            std::string id = member.get<std::string>();
            resolve(manifests, id.find(':') == std::string::npos ? manifest_key + ":" + id : id,
                    out, depth + 1);
        }
        return;
    }
    std::string plugin = plugin_of(manifest_key);
    if (manifest.contains("extra_permissions") && manifest["extra_permissions"].contains(name)) {
        const json& permission = manifest["extra_permissions"][name];
        if (permission.contains("scope")) {
            json& merged = out.scopes[plugin];
            for (const char* side : {"allow", "deny"}) {
                const json items = permission["scope"].value(side, json::array());
                for (const auto& item : items) merged[side].push_back(item);
            }
        }
        return;
    }
    const json commands = manifest.value("commands", json::array());
    for (const auto& command : commands) {
        if ("allow-" + identifier_of(command.get<std::string>()) == name) {
            out.commands.insert("plugin:" + plugin + "|" + command.get<std::string>());
            return;
        }
    }
    throw std::runtime_error("unknown permission " + reference);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_permissions MANIFESTS_JSON CAPABILITY_JSON OUTPUT_CPP\n");
        return 2;
    }
    try {
        json manifests = read_json(argv[1]);
        json capability = read_json(argv[2]);
        Resolved resolved;
        for (const auto& permission : capability["permissions"])
            resolve(manifests, permission.get<std::string>(), resolved);

        std::ostringstream out;
        out << "// Generated by tools/make_permissions.cpp from config/permissions/. Do not edit.\n"
            << "#include \"config/permissions.hpp\"\n\n"
            << "namespace quillmark::config {\n\n"
            << "CommandPermissions build_command_permissions() {\n"
            << "    CommandPermissions p;\n";
        for (const auto& [key, manifest] : manifests.items()) {
            out << "    {\n        PermissionManifest& m = p.manifests[" << quoted(key) << "];\n";
            std::vector<std::string> defaults = manifest["default"].get<std::vector<std::string>>();
            out << "        m.default_set = " << string_list(defaults) << ";\n";
            std::set<std::string> denied_too;
            if (manifest.contains("deny")) {
                for (const auto& c : manifest["deny"]) denied_too.insert(c.get<std::string>());
            } else {
                const json all = manifest.value("commands", json::array());
                for (const auto& c : all) denied_too.insert(c.get<std::string>());
            }
            const json commands = manifest.value("commands", json::array());
            for (const auto& command : commands) {
                std::string c = command.get<std::string>();
                std::string id = identifier_of(c);
                out << "        m.permissions[\"allow-" << id << "\"] = {\"allow-" << id << "\", {"
                    << quoted(c) << "}, {}, {}};\n";
                if (denied_too.count(c)) {
                    out << "        m.permissions[\"deny-" << id << "\"] = {\"deny-" << id
                        << "\", {}, {" << quoted(c) << "}, {}};\n";
                }
            }
            const json extra = manifest.value("extra_permissions", json::object());
            for (const auto& [name, permission] : extra.items()) {
                out << "        m.permissions[" << quoted(name) << "] = {" << quoted(name)
                    << ", {}, {}, " << scope(permission.value("scope", json::object())) << "};\n";
            }
            out << "    }\n";
        }
        std::vector<std::string> windows = capability["windows"].get<std::vector<std::string>>();
        std::vector<std::string> webviews = capability["webviews"].get<std::vector<std::string>>();
        if (!capability.value("local", false))
            throw std::runtime_error("only local capabilities are supported");
        for (const auto& command : resolved.commands) {
            out << "    p.grants[" << quoted(command) << "] = {CommandGrant{std::nullopt, "
                << string_list(windows) << ", " << string_list(webviews) << ", LocalContext{}}};\n";
        }
        for (const auto& [plugin, value] : resolved.scopes) {
            out << "    p.global_scopes[" << quoted(plugin) << "] = " << scope(value) << ";\n";
        }
        out << "    p.app_manifest = false;\n    return p;\n}\n\n}  // namespace "
               "quillmark::config\n";
        std::ofstream(argv[3]) << out.str();
        std::fprintf(stderr, "make_permissions: %zu grants\n", resolved.commands.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_permissions: %s\n", e.what());
        return 1;
    }
    return 0;
}
