/*
 * Follows a command from the built permission table to the decision whether a caller may run it.
 * The first tests pin the table, the sorting of origins into local and remote, and the glob
 * matcher. The later ones put these together: `decide` and `check_access` weigh a command, window,
 * webview and origin against the grants, and `Access` adds the launch key and the channel header
 * in front. Most tests share one permission table, built on first use and only read afterwards.
 */
#include "config/permissions.hpp"

#include <gtest/gtest.h>

#include "base/glob.hpp"
#include "bridge/access.hpp"
#include "bridge/arguments.hpp"

namespace quillmark::config {
namespace {

using bridge::check_access;
using bridge::classify_origin;
using bridge::OriginRules;
using bridge::RequestOrigin;

// Built on the first call and kept for the whole run, so tests must not depend on changing it; the
// one that needs other grants fills its own `CommandPermissions`.
const CommandPermissions& shipped() {
    static const CommandPermissions permissions = build_command_permissions();
    return permissions;
}

OriginRules rules() {
    return OriginRules{"quillmark", std::nullopt, {}};
}

// The parse result is used unchecked, so `url` must be a valid absolute URL.
RequestOrigin origin_of(const char* url) {
    return classify_origin(*parse_absolute_url(url), rules());
}

TEST(CommandPermissions, HoldTheResolvedGrants) {
    const CommandPermissions& p = shipped();
    // An exact count makes any command gained or lost show up, even one that is not named in the
    // lists below. A deliberate change to the grants has to change this number too.
    EXPECT_EQ(p.grants.size(), 94u);
    for (const auto& [command, grants] : p.grants) {
        ASSERT_EQ(grants.size(), 1u) << command;
        // Each command has a single grant: windows labelled "main", no webview patterns, local
        // pages only. This is what later refuses the splash window and the hosted page.
        EXPECT_EQ(grants[0], (CommandGrant{std::nullopt, {"main"}, {}, LocalContext{}})) << command;
        EXPECT_EQ(command.rfind("plugin:", 0), 0u) << command;
    }
    for (const char* granted :
         {"plugin:app|bundle_type", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
          "plugin:window|title", "plugin:tray|set_title", "plugin:resources|close",
          "plugin:app|shell_version", "plugin:webview|webview_size"}) {
        EXPECT_TRUE(p.grants.count(granted)) << granted;
    }
    // Commands are named after the short plugin name, "plugin:app|name", though the manifest is
    // keyed "core:app", and letter case counts.
    for (const char* absent :
         {"plugin:opener|open_path", "plugin:window|close", "plugin:app|app_hide",
          "plugin:webview|print", "plugin:core:app|name", "plugin:app|Name"}) {
        EXPECT_FALSE(p.grants.count(absent)) << absent;
    }
    EXPECT_TRUE(p.denied.empty());
    EXPECT_TRUE(p.command_scopes.empty());
    EXPECT_FALSE(p.app_manifest);

    ASSERT_EQ(p.global_scopes.size(), 1u);
    const Scope& opener = p.global_scopes.at("opener");
    std::vector<std::string> urls;
    // Each allow entry is a map whose "url" holds a glob pattern. The comparison below covers
    // their order as well.
    for (const auto& entry : opener.allow) {
        const auto& map = std::get<ScopeValue::Map>(entry.value);
        urls.push_back(std::get<std::string>(map.at("url").value));
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    EXPECT_TRUE(opener.deny.empty());

    // The counts are of permissions defined in each manifest, far more than are granted. Together
    // with the size check, the list has to name every manifest.
    const std::pair<const char*, size_t> manifests[] = {
        {"core:app", 30},     {"core:event", 8},     {"core:image", 10}, {"core:menu", 44},
        {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},  {"core:webview", 36},
        {"core:window", 156}, {"opener", 7},         {"core", 0}};
    EXPECT_EQ(p.manifests.size(), std::size(manifests));
    for (const auto& [key, count] : manifests)
        EXPECT_EQ(p.manifests.at(key).permissions.size(), count) << key;
    EXPECT_EQ(p.manifests.at("core").default_set.size(), 9u);
    EXPECT_EQ(p.manifests.at("opener").default_set,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                        "allow-default-urls"}));
    // The permission name uses hyphens, but the command it denies is written with underscores.
    EXPECT_EQ(p.manifests.at("core:app").permissions.at("deny-set-dock-visibility").denied_commands,
              std::vector<std::string>{"set_dock_visibility"});
}

TEST(ClassifyOrigin, LocalOnlyForTheLocalSchemeAndTheApplication) {
    EXPECT_TRUE(origin_of("quillmark://localhost").is_local());
    EXPECT_TRUE(origin_of("quillmark://localhost/splash.html").is_local());
    EXPECT_TRUE(origin_of("QUILLMARK://LOCALHOST/x").is_local());
    EXPECT_FALSE(origin_of("quillmark://elsewhere/").is_local());
    EXPECT_FALSE(origin_of("https://quillmark.app").is_local());
    EXPECT_FALSE(origin_of("http://localhost").is_local());
    EXPECT_FALSE(origin_of("ipc://localhost").is_local());
    EXPECT_EQ(origin_of("https://quillmark.app").url->to_string(), "https://quillmark.app");

    // The application's URL is matched by origin: the bare host counts although the rule has the
    // path "/app/", but port 8443 does not. For an extra scheme such as "custom", the host plays
    // no part.
    OriginRules with_url{"quillmark", parse_absolute_url("https://quillmark.app/app/"), {"custom"}};
    EXPECT_TRUE(classify_origin(*parse_absolute_url("https://quillmark.app"), with_url).is_local());
    EXPECT_FALSE(
        classify_origin(*parse_absolute_url("https://quillmark.app:8443"), with_url).is_local());
    EXPECT_TRUE(classify_origin(*parse_absolute_url("custom://anything"), with_url).is_local());
}

TEST(Glob, MatchesLikeAShell) {
    // Sixty letters with no "b" fit the seven "a" steps of the last pattern in 386,206,920 ways,
    // so a matcher that tried them all would stall here. The string must outlive `cases`, which
    // keeps only its pointer.
    const std::string many_a(60, 'a');
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main2", false},
        {"main*", "main-2", true},
        {"*", "", true},
        {"*", ".hidden", true},
        {"?ain", "main", true},
        {"?", "", false},
        {"m[a-c]in", "mbin", true},
        {"m[!a]in", "main", false},
        {"m[^a]in", "mxin", true},
        {"a*b*c", "aXbYbZc", true},
        {"a/*", "a/b/c", true},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"[", "[", true},
        {"https://*", "https://quillmark.app/x", true},
        {"mailto:*", "mailto:someone@example.com", true},
        {"http://*", "https://x", false},
        {"*a*a*a*a*a*a*a*b", many_a.c_str(), false},
    };
    for (const auto& [pattern, text, expected] : cases) {
        EXPECT_EQ(glob_match(pattern, text), expected) << pattern << " / " << text;
    }
}

struct DispatchCase {
    const char* name;
    const char* cmd;
    const char* window;
    const char* webview;
    const char* origin;
    bridge::Decision::Kind kind;
    // Holds the plugin name when `kind` is Plugin and the full refusal text when it is Refused;
    // for the other kinds it is not compared.
    const char* plugin_or_refusal;
    size_t grants;
};

TEST(Dispatch, FollowsThePermissionsAndTheRules) {
    using Kind = bridge::Decision::Kind;
    // Unknown plugins, ungranted commands and wrong letter case all get the same refusal text, so
    // a caller cannot tell them apart. Application commands pass from any local window with no
    // grant, and channel data passes even for a remote page.
    const DispatchCase cases[] = {
        {"remote main refused", "plugin:opener|open_url", "main", "main", "https://quillmark.app",
         Kind::Refused, "Command plugin:opener|open_url not allowed by ACL", 0},
        {"local main admitted", "plugin:opener|open_url", "main", "main", "quillmark://localhost",
         Kind::Plugin, "opener", 1},
        {"splash refused", "plugin:opener|open_url", "splashscreen", "splashscreen",
         "quillmark://localhost", Kind::Refused,
         "Command plugin:opener|open_url not allowed by ACL", 0},
        {"the window pattern is enough", "plugin:window|title", "main", "other",
         "quillmark://localhost", Kind::Plugin, "window", 1},
        {"known but not granted", "plugin:window|close", "main", "main", "quillmark://localhost",
         Kind::Refused, "Command plugin:window|close not allowed by ACL", 0},
        {"application command, local", "do_things", "splashscreen", "splashscreen",
         "quillmark://localhost", Kind::Application, "", 0},
        {"application command, remote", "do_things", "main", "main", "https://quillmark.app",
         Kind::Refused, "Command do_things not allowed by ACL", 0},
        {"channel data from the hosted page", "plugin:__bridge|fetch_channel_data", "main", "main",
         "https://quillmark.app", Kind::Channel, "", 0},
        {"plugin: alone", "plugin:", "main", "main", "quillmark://localhost", Kind::Refused,
         "Command plugin: not allowed by ACL", 0},
        {"letter case", "plugin:Window|title", "main", "main", "quillmark://localhost",
         Kind::Refused, "Command plugin:Window|title not allowed by ACL", 0},
        {"unknown plugin", "plugin:files|read", "main", "main", "quillmark://localhost",
         Kind::Refused, "Command plugin:files|read not allowed by ACL", 0},
        {"tray is granted but not registered", "plugin:tray|set_title", "main", "main",
         "quillmark://localhost", Kind::Plugin, "tray", 1},
    };
    for (const auto& c : cases) {
        bridge::Decision d =
            bridge::decide(shipped(), c.cmd, c.window, c.webview, origin_of(c.origin));
        EXPECT_EQ(d.kind, c.kind) << c.name;
        if (c.kind == Kind::Refused) {
            EXPECT_EQ(d.refusal, c.plugin_or_refusal) << c.name;
        }
        if (c.kind == Kind::Plugin) {
            EXPECT_EQ(d.plugin, c.plugin_or_refusal) << c.name;
        }
        EXPECT_EQ(d.grants.size(), c.grants) << c.name;
    }
    // The decision carries the command without its prefix: "plugin:opener|open_url" gives plugin
    // "opener" and command "open_url". The not-found text uses this short name, whereas refusals
    // quote the full one.
    bridge::Decision split = bridge::decide(shipped(), "plugin:opener|open_url", "main", "main",
                                            origin_of("quillmark://localhost"));
    EXPECT_EQ(split.command, "open_url");
    EXPECT_EQ(bridge::not_found_text(split.command), "Command open_url not found");
}

TEST(CheckAccess, DenyEntriesWinAndRemoteContextsMatchTheirPattern) {
    CommandPermissions p;
    // The grants share no caller: the first needs a webview matching "view-*" on a quillmark.app
    // page, the second the window "main" on a local page. Each admitted call below therefore gets
    // exactly one grant back.
    p.grants["plugin:x|y"] = {
        CommandGrant{std::nullopt, {}, {"view-*"}, RemoteContext{"https://quillmark.app/*"}},
        CommandGrant{std::nullopt, {"main"}, {}, LocalContext{}}};
    auto remote =
        check_access(p, "plugin:x|y", "other", "view-1", origin_of("https://quillmark.app/page"));
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->size(), 1u);
    // The labels are the same as before, so only the URL pattern can refuse this one.
    EXPECT_FALSE(
        check_access(p, "plugin:x|y", "other", "view-1", origin_of("https://elsewhere.app/page")));
    EXPECT_EQ(
        check_access(p, "plugin:x|y", "main", "none", origin_of("quillmark://localhost"))->size(),
        1u);
    p.denied["plugin:x|y"] = {CommandGrant{std::nullopt, {"nobody"}, {}, LocalContext{}}};
    // Deny entries ignore labels: a local deny refuses every local caller.
    EXPECT_FALSE(check_access(p, "plugin:x|y", "main", "none", origin_of("quillmark://localhost")));
    // The context of a deny entry still counts: the one above is for local pages, so this remote
    // caller keeps its grant.
    EXPECT_TRUE(
        check_access(p, "plugin:x|y", "other", "view-1", origin_of("https://quillmark.app/page")));
}

TEST(Access, DropsOtherKeysAndReadsTheFetchedChannelFromItsHeader) {
    bridge::Access access(
        {shipped(), rules(), bridge::InvokeKey::from_text("the key of this launch")});
    // Every request comes from a local page, so the results below turn on the key, the header or
    // the window label and never on the origin.
    auto request = [](std::string key, std::string cmd, bridge::Headers headers) {
        bridge::BridgeRequest r;
        r.headers = std::move(headers);
        r.cmd = std::move(cmd);
        r.url = *parse_absolute_url("quillmark://localhost/");
        r.invoke_key = std::move(key);
        return r;
    };
    const std::string fetch = "plugin:__bridge|fetch_channel_data";
    using Kind = bridge::Decision::Kind;
    // Command and header are both valid here, so the key alone decides, and the outcome has its
    // own kind instead of being an ordinary refusal.
    EXPECT_EQ(
        access
            .decide(request("another key", fetch, {{"Quillmark-Channel-Id", "7"}}), "main", "main")
            .kind,
        Kind::WrongKey);
    // The header name is in lower case here, as header names must match without regard to case.
    bridge::Decision found = access.decide(
        request("the key of this launch", fetch, {{"quillmark-channel-id", "7"}}), "main", "main");
    EXPECT_EQ(found.kind, Kind::Channel);
    EXPECT_EQ(found.channel, 7u);
    // A missing header and a bad value get different texts. The id must be a whole decimal number
    // that fits 32 bits: "7x" has a tail, "-1" a sign, and 4294967296 is one more than the largest
    // value.
    const std::pair<bridge::Headers, const char*> refusals[] = {
        {{}, "missing Quillmark-Channel-Id header"},
        {{{"Quillmark-Channel-Id", "7x"}}, "invalid Quillmark-Channel-Id header"},
        {{{"Quillmark-Channel-Id", "-1"}}, "invalid Quillmark-Channel-Id header"},
        {{{"Quillmark-Channel-Id", "4294967296"}}, "invalid Quillmark-Channel-Id header"},
    };
    for (const auto& [headers, text] : refusals) {
        bridge::Decision refused =
            access.decide(request("the key of this launch", fetch, headers), "main", "main");
        EXPECT_EQ(refused.kind, Kind::Refused) << text;
        EXPECT_EQ(refused.refusal, text);
    }
    // The right key does not replace a grant: this command is granted to the window "main" only,
    // so the splash window is still refused.
    EXPECT_EQ(access
                  .decide(request("the key of this launch", "plugin:window|title", {}),
                          "splashscreen", "splashscreen")
                  .kind,
              Kind::Refused);
}

}  // namespace
}  // namespace quillmark::config
