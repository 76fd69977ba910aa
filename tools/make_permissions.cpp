// Turns the permission data of config/permissions/ into the compiled-in record: resolves the
// capability's permission sets through the manifests into the command grant table and the
// plugins' global scopes, and writes C++ that builds the record.
//
// Usage: make_permissions MANIFESTS_JSON CAPABILITY_JSON OUTPUT_CPP WINDOW_LABEL...
// The labels are those of the windows the configuration defines.
// A fault in the inputs (a key given twice, a key missing or of the wrong kind, a permission no
// manifest has, a window label or pattern that names none of the windows) stops the build with
// one line on standard error naming the file and the key.
#include <fnmatch.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/output_file.hpp"

using json = nlohmann::json;

namespace {

// Every fault in the inputs is reported as the file and the key it was found at, on one line,
// so that a failed build says where to look.
[[noreturn]] void fail_at(const std::string& file, const json::json_pointer& where,
                          const std::string& problem) {
    std::string key = where.empty() ? "(top level)" : "\"" + where.to_string() + "\"";
    throw std::runtime_error(file + ": " + key + ": " + problem);
}

// The parser keeps the last of two equal keys without a word, so a second "permissions" or a
// manifest listed twice would silently replace the first. The callback follows where the parser
// is to name such a key.
json read_json(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file + ": cannot read");
    struct Container {
        bool object;
        json::json_pointer where;
        std::set<std::string> keys;
        std::string key;   // the member being read, in an object
        size_t index = 0;  // the element being read, in an array
    };
    std::vector<Container> open;
    auto callback = [&](int, json::parse_event_t event, json& parsed) {
        using Event = json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                json::json_pointer where;
                if (!open.empty()) {
                    const Container& outer = open.back();
                    where = outer.object ? outer.where / outer.key : outer.where / outer.index;
                }
                open.push_back({event == Event::object_start, where});
                break;
            }
            case Event::key: {
                Container& object = open.back();
                object.key = parsed.get<std::string>();
                if (!object.keys.insert(object.key).second) {
                    fail_at(file, object.where / object.key, "duplicate key");
                }
                break;
            }
            case Event::object_end:
            case Event::array_end:
                open.pop_back();
                [[fallthrough]];
            case Event::value:
                if (!open.empty() && !open.back().object) ++open.back().index;
                break;
        }
        return true;
    };
    try {
        return json::parse(in, callback);
    } catch (const json::parse_error& e) {
        throw std::runtime_error(file + ": " + e.what());
    }
}

// A value of one input file and where it sits there, for reading it with located faults.
class Node {
  public:
    Node(std::string file, const json& value, json::json_pointer where = json::json_pointer())
        : m_file(std::move(file)), m_value(&value), m_where(std::move(where)) {}

    const std::string& file() const { return m_file; }
    const json& value() const { return *m_value; }
    [[noreturn]] void fail(const std::string& problem) const { fail_at(m_file, m_where, problem); }

    std::optional<Node> find(const std::string& key) const {
        if (!m_value->is_object()) fail("not an object");
        auto member = m_value->find(key);
        if (member == m_value->end()) return std::nullopt;
        return Node(m_file, *member, m_where / key);
    }
    Node at(const std::string& key) const {
        if (auto member = find(key)) return *member;
        fail_at(m_file, m_where / key, "missing");
    }
    std::vector<Node> elements() const {
        if (!m_value->is_array()) fail("not an array");
        std::vector<Node> out;
        for (size_t i = 0; i < m_value->size(); ++i) {
            out.emplace_back(m_file, (*m_value)[i], m_where / i);
        }
        return out;
    }
    std::vector<std::pair<std::string, Node>> members() const {
        if (!m_value->is_object()) fail("not an object");
        std::vector<std::pair<std::string, Node>> out;
        for (const auto& [key, item] : m_value->items()) {
            out.emplace_back(key, Node(m_file, item, m_where / key));
        }
        return out;
    }
    std::string string() const {
        if (!m_value->is_string()) fail("not a string");
        return m_value->get<std::string>();
    }
    std::vector<std::string> strings() const {
        std::vector<std::string> out;
        for (const Node& element : elements()) out.push_back(element.string());
        return out;
    }
    bool boolean() const {
        if (!m_value->is_boolean()) fail("not true or false");
        return m_value->get<bool>();
    }

  private:
    std::string m_file;
    const json* m_value;
    json::json_pointer m_where;
};

// The elements of an optional array member.
std::vector<Node> elements_of(const Node& object, const std::string& key) {
    auto member = object.find(key);
    return member ? member->elements() : std::vector<Node>{};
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

struct ScopeLists {
    std::vector<json> allow, deny;
};

ScopeLists scope_lists(const std::optional<Node>& scope) {
    ScopeLists lists;
    if (!scope) return lists;
    for (const Node& item : elements_of(*scope, "allow")) lists.allow.push_back(item.value());
    for (const Node& item : elements_of(*scope, "deny")) lists.deny.push_back(item.value());
    return lists;
}

std::string scope(const ScopeLists& lists) {
    std::string out = "Scope{{";
    for (const auto& item : lists.allow) out += scope_value(item) + ", ";
    out += "}, {";
    for (const auto& item : lists.deny) out += scope_value(item) + ", ";
    return out + "}}";
}

std::string string_list(const std::vector<std::string>& items) {
    std::string out = "{";
    for (const auto& item : items) out += quoted(item) + ", ";
    return out + "}";
}

// A permission set's member, fully named: "core:app:default", "opener:allow-open-url".
struct Resolved {
    std::set<std::string> commands;            // "plugin:name|command"
    std::map<std::string, ScopeLists> scopes;  // plugin -> merged scope
};

std::string plugin_of(const std::string& manifest) {
    return manifest.rfind("core:", 0) == 0 ? manifest.substr(5) : manifest;
}

// `asked_at` is where the reference was written, in the capability or in a manifest's default
// set: the place to fix when it leads nowhere.
void resolve(const Node& manifests, const std::string& reference, const Node& asked_at,
             Resolved& out, int depth = 0) {
    if (depth > 8) asked_at.fail("permission sets nest too deep at \"" + reference + "\"");
    auto colon = reference.rfind(':');
    if (colon == std::string::npos) asked_at.fail("unqualified permission \"" + reference + "\"");
    std::string manifest_key = reference.substr(0, colon);
    std::string name = reference.substr(colon + 1);
    auto manifest = manifests.find(manifest_key);
    if (!manifest) {
        asked_at.fail("no manifest \"" + manifest_key + "\" in " + manifests.file() + " for \"" +
                      reference + "\"");
    }
    if (name == "default") {
        for (const Node& member : manifest->at("default").elements()) {
            std::string id = member.string();
            resolve(manifests, id.find(':') == std::string::npos ? manifest_key + ":" + id : id,
                    member, out, depth + 1);
        }
        return;
    }
    std::string plugin = plugin_of(manifest_key);
    if (auto extra = manifest->find("extra_permissions")) {
        if (auto permission = extra->find(name)) {
            ScopeLists lists = scope_lists(permission->find("scope"));
            ScopeLists& merged = out.scopes[plugin];
            merged.allow.insert(merged.allow.end(), lists.allow.begin(), lists.allow.end());
            merged.deny.insert(merged.deny.end(), lists.deny.begin(), lists.deny.end());
            return;
        }
    }
    for (const Node& command : elements_of(*manifest, "commands")) {
        if ("allow-" + identifier_of(command.string()) == name) {
            out.commands.insert("plugin:" + plugin + "|" + command.string());
            return;
        }
    }
    asked_at.fail("manifest \"" + manifest_key + "\" in " + manifests.file() +
                  " has no permission \"" + name + "\"");
}

// Whether the capability's window pattern admits the window `label`, by the rule the permission
// check applies when the program runs (config::glob_match without options): fnmatch(3) over the
// whole label, nothing special about "/" or a leading dot, and a NUL in either matching nothing.
bool admits(const std::string& pattern, const std::string& label) {
    if (pattern.find('\0') != std::string::npos || label.find('\0') != std::string::npos)
        return false;
    return fnmatch(pattern.c_str(), label.c_str(), 0) == 0;
}

// A label or pattern that admits none of the windows would grant nothing, silently: most likely
// a window renamed in the configuration and not here.
void check_windows(const Node& capability, const std::vector<std::string>& labels) {
    std::string known;
    for (const auto& label : labels) known += (known.empty() ? "\"" : ", \"") + label + "\"";
    for (const Node& window : capability.at("windows").elements()) {
        std::string pattern = window.string();
        bool found = false;
        for (const auto& label : labels) found = found || admits(pattern, label);
        if (!found) {
            window.fail("\"" + pattern +
                        "\" names none of the windows the configuration defines (" + known + ")");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: make_permissions MANIFESTS_JSON CAPABILITY_JSON OUTPUT_CPP "
                     "WINDOW_LABEL...\n");
        return 2;
    }
    try {
        const json manifests_json = read_json(argv[1]);
        const json capability_json = read_json(argv[2]);
        Node manifests(argv[1], manifests_json);
        Node capability(argv[2], capability_json);
        Resolved resolved;
        for (const Node& permission : capability.at("permissions").elements())
            resolve(manifests, permission.string(), permission, resolved);

        std::ostringstream out;
        out << "// Generated by tools/make_permissions.cpp from config/permissions/. Do not edit.\n"
            << "#include \"config/permissions.hpp\"\n\n"
            << "namespace quillmark::config {\n\n"
            << "CommandPermissions build_command_permissions() {\n"
            << "    CommandPermissions p;\n";
        for (const auto& [key, manifest] : manifests.members()) {
            out << "    {\n        PermissionManifest& m = p.manifests[" << quoted(key) << "];\n";
            std::vector<std::string> defaults = manifest.at("default").strings();
            out << "        m.default_set = " << string_list(defaults) << ";\n";
            std::set<std::string> denied_too;
            if (auto deny = manifest.find("deny")) {
                for (const auto& c : deny->strings()) denied_too.insert(c);
            } else {
                for (const Node& c : elements_of(manifest, "commands"))
                    denied_too.insert(c.string());
            }
            for (const Node& command : elements_of(manifest, "commands")) {
                std::string c = command.string();
                std::string id = identifier_of(c);
                out << "        m.permissions[\"allow-" << id << "\"] = {\"allow-" << id << "\", {"
                    << quoted(c) << "}, {}, {}};\n";
                if (denied_too.count(c)) {
                    out << "        m.permissions[\"deny-" << id << "\"] = {\"deny-" << id
                        << "\", {}, {" << quoted(c) << "}, {}};\n";
                }
            }
            if (auto extra = manifest.find("extra_permissions")) {
                for (const auto& [name, permission] : extra->members()) {
                    out << "        m.permissions[" << quoted(name) << "] = {" << quoted(name)
                        << ", {}, {}, " << scope(scope_lists(permission.find("scope"))) << "};\n";
                }
            }
            out << "    }\n";
        }
        check_windows(capability, std::vector<std::string>(argv + 4, argv + argc));
        std::vector<std::string> windows = capability.at("windows").strings();
        std::vector<std::string> webviews = capability.at("webviews").strings();
        auto local = capability.find("local");
        if (!local || !local->boolean()) {
            fail_at(argv[2], json::json_pointer("/local"), "only local capabilities are supported");
        }
        for (const auto& command : resolved.commands) {
            out << "    p.grants[" << quoted(command) << "] = {CommandGrant{std::nullopt, "
                << string_list(windows) << ", " << string_list(webviews) << ", LocalContext{}}};\n";
        }
        for (const auto& [plugin, lists] : resolved.scopes) {
            out << "    p.global_scopes[" << quoted(plugin) << "] = " << scope(lists) << ";\n";
        }
        out << "    p.app_manifest = false;\n    return p;\n}\n\n}  // namespace "
               "quillmark::config\n";
        quillmark::tools::write_output(argv[3], out.str());
        std::fprintf(stderr, "make_permissions: %zu grants\n", resolved.commands.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_permissions: %s\n", e.what());
        return 1;
    }
    return 0;
}
