// The build-time generators on small inputs with one fault each: the build must stop, with one
// line on standard error that says which file and which key to fix.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "product/product.hpp"
#include "support/program.hpp"
#include "support/temporary_folder.hpp"

namespace quillmark::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one finished tool run left behind: its exit status, or -1 when there was none to read, and
// the text it wrote to standard error.
struct Outcome {
    int status;
    std::string error;
};

// Starts the tool with no display and waits up to 10 seconds. A tool that gives no exit status in
// that time yields -1, which none of the tests expect (they ask for 0, 1 or 2), so a hang shows up
// as an ordinary mismatch.
Outcome run(const std::string& tool, const std::vector<std::string>& arguments) {
    Program program(tool, arguments, Program::Options{.with_display = false});
    auto status = program.wait_exit(10s);
    return {status.value_or(-1), program.standard_error()};
}

// `error` is one line that starts with `start`.
void expect_one_line(const std::string& error, const std::string& start, const std::string& name) {
    // The first newline must also be the last character, which rules out a second line and an
    // unfinished one. The check for empty text has to come first: on an empty string find gives
    // npos, and size() - 1 wraps round to that same value, so the comparison alone would pass.
    EXPECT_TRUE(!error.empty() && error.find('\n') == error.size() - 1) << name << ": " << error;
    // Only the beginning is compared, so a case can leave out the detail a library or the system
    // adds at the end. An error shorter than `start` compares unequal, because substr from
    // position 0 cuts to what is there and does not throw.
    EXPECT_EQ(error.substr(0, start.size()), start) << name;
}

// Replaces each `from` in turn and resumes the search behind the inserted text, so a `to` that
// contains `from` is not expanded again. `from` must not be empty: an empty string is found at
// every position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The good manifests. A name without a prefix in a default set belongs to the same manifest, while
// "a:allow-y-z" in b reaches into a. The command y_z is allowed by allow-y-z, with a hyphen for
// the underscore; one case below relies on allow-y_z being unknown. The cases cut pieces out of
// this text by exact spelling, so a change of spacing here can break them.
const std::string kManifests = R"({
  "a": {"commands": ["x", "y_z"], "default": ["allow-x"]},
  "b": {"commands": ["w"], "default": ["allow-w", "a:allow-y-z"],
        "extra_permissions": {"s": {"scope": {"allow": [{"url": "one"}, {"url": "two"}]}}}}
})";
// The good capability. The expected messages count the permissions from zero, so "b:s" is
// "/permissions/2" and has to stay third. Its one window, "main", is among the labels below.
const std::string kCapability =
    R"({"windows": ["main"], "webviews": [], "local": true, "permissions": ["a:default", "b:default", "b:s"]})";

// The labels of the windows the configuration defines, as the build passes them.
const std::vector<std::string> kWindowLabels = {"splash", "main"};

// The generator's arguments: the inputs, the output, then the window labels.
std::vector<std::string> permissions_arguments(const std::string& manifests,
                                               const std::string& capability,
                                               const std::string& output) {
    // The arguments go by position: three paths first, then as many labels as there are. Without
    // labels the tool gives its usage line, which a later test checks.
    std::vector<std::string> arguments{manifests, capability, output};
    arguments.insert(arguments.end(), kWindowLabels.begin(), kWindowLabels.end());
    return arguments;
}

// Replaces the first `from` in `text` by `to`: each case is the good input with one change.
std::string with(std::string text, const std::string& from, const std::string& to) {
    // A target that is not found throws and does not return the text unchanged. Otherwise a case
    // whose target was edited away would run on the good input, and its result would say nothing
    // about the fault it names.
    auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("no \"" + from + "\" to replace");
    return text.replace(at, from.size(), to);
}

// The base for the fault cases: it shows that the unchanged inputs pass, so a failure further down
// comes from the one change made there.
TEST(MakePermissions, GoodInputsGiveTheTable) {
    TemporaryFolder scratch;
    std::string output = scratch / "out/table.cpp";
    // The tool does not make the output's folder; a missing one is an error, as a later test
    // shows.
    fs::create_directories(scratch / "out");
    Outcome outcome =
        run(MAKE_PERMISSIONS,
            permissions_arguments(scratch.write("manifests.json", kManifests),
                                  scratch.write("capability.json", kCapability), output));
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    std::ifstream table(output);
    std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
    // This grant can come only through b: a's own default set holds just allow-x, so y_z is
    // reached from "b:default" by way of its second entry, "a:allow-y-z". Finding it shows that
    // default sets are followed across manifests.
    EXPECT_NE(text.find("p.grants[\"plugin:a|y_z\"]"), std::string::npos);
    // The second entry of scope s, which the capability asks for as "b:s"; a generator that
    // stopped after the first entry would miss it.
    EXPECT_NE(text.find("ScopeValue{std::string(\"two\")}"), std::string::npos);
    // The table is the sole file in the folder, so no temporary file may remain beside it.
    EXPECT_EQ(scratch.files_under("out"), std::vector<std::string>{"out/table.cpp"});
}

// Runs each faulty pair of inputs and expects status 1, one line of error and an empty output
// folder. The key in a message is a path from the root of the JSON with list positions counted
// from zero: the second url in b's scope is "/b/extra_permissions/s/scope/allow/1/url". The file
// named is the one that holds the fault, so a bad name inside a default set is reported against
// the manifests and not the capability.
TEST(MakePermissions, StopsOnAFaultNamingTheFileAndTheKey) {
    // "$M" and "$C" stand for the paths of the manifests and the capability.
    struct Case {
        const char* name;
        // The message leaves out the tool's name, which the loop puts in front. It is matched as a
        // beginning, which lets the "not JSON" case stop before the parser's own details.
        std::string manifests, capability, message;
    } cases[] = {
        {"duplicate capability key", kManifests,
         with(kCapability, R"("permissions")", R"("permissions": [], "permissions")"),
         R"($C: "/permissions": duplicate key)"},
        {"duplicate manifest", with(kManifests, R"("b":)", R"("a": {"default": []}, "b":)"),
         kCapability, R"($M: "/a": duplicate key)"},
        {"duplicate key deep inside a scope",
         with(kManifests, R"("url": "two")", R"("url": "two", "url": "three")"), kCapability,
         R"($M: "/b/extra_permissions/s/scope/allow/1/url": duplicate key)"},
        {"duplicate key differing only in escapes", kManifests,
         with(kCapability, R"("windows")", R"("windows": [], "wind\u006fws")"),
         R"($C: "/windows": duplicate key)"},
        {"no permissions", kManifests, with(kCapability, R"("permissions")", R"("other")"),
         R"($C: "/permissions": missing)"},
        {"permissions not a list", kManifests,
         with(kCapability, R"(["a:default", "b:default", "b:s"])", R"("a:default")"),
         R"($C: "/permissions": not an array)"},
        {"permission the manifest lacks", kManifests,
         with(kCapability, R"("b:s")", R"("b:allow-nothing")"),
         R"($C: "/permissions/2": manifest "b" in $M has no permission "allow-nothing")"},
        {"permission a default set names and the manifest lacks",
         with(kManifests, R"("a:allow-y-z")", R"("a:allow-y_z")"), kCapability,
         R"($M: "/b/default/1": manifest "a" in $M has no permission "allow-y_z")"},
        {"unknown manifest", kManifests, with(kCapability, R"("b:s")", R"("c:s")"),
         R"($C: "/permissions/2": no manifest "c" in $M for "c:s")"},
        {"manifest without a default set",
         with(kManifests, R"("default": ["allow-x"])", R"("defaults": ["allow-x"])"), kCapability,
         R"($M: "/a/default": missing)"},
        {"not JSON", with(kManifests, "{", "{{"), kCapability, "$M: [json.exception.parse_error"},
        {"window the configuration does not define", kManifests,
         with(kCapability, R"(["main"])", R"(["main", "mian"])"),
         R"($C: "/windows/1": "mian" names none of the windows the configuration defines ("splash", "main"))"},
        {"window pattern that matches none", kManifests,
         with(kCapability, R"(["main"])", R"(["m*", "splash?"])"),
         R"($C: "/windows/1": "splash?" names none of the windows the configuration defines ("splash", "main"))"},
        {"window label in another letter case", kManifests,
         with(kCapability, R"(["main"])", R"(["Main"])"),
         R"($C: "/windows/0": "Main" names none of the windows the configuration defines ("splash", "main"))"},
        {"window label not a string", kManifests, with(kCapability, R"(["main"])", R"([1])"),
         R"($C: "/windows/0": not a string)"},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so output left by one case cannot hide or cause a failure in
        // the next.
        TemporaryFolder scratch;
        std::string manifests = scratch.write("manifests.json", c.manifests);
        std::string capability = scratch.write("capability.json", c.capability);
        fs::create_directories(scratch / "out");
        Outcome outcome = run(MAKE_PERMISSIONS,
                              permissions_arguments(manifests, capability, scratch / "out/t.cpp"));
        EXPECT_EQ(outcome.status, 1) << c.name;
        // The paths are known only once the files are written, so the markers are filled in here
        // and not in the table. One message can hold both, as when a permission in the capability
        // is missing from the manifests.
        std::string message =
            replace_all(replace_all(c.message, "$C", capability), "$M", manifests);
        expect_one_line(outcome.error, "make_permissions: " + message, c.name);
        // A refused input must leave no table behind, not even part of one, or a later build step
        // could pick it up.
        EXPECT_TRUE(scratch.files_under("out").empty()) << c.name;
    }
}

// Two ways for good inputs to fail at the very end: the output's folder does not exist, or a
// folder already stands where the file should go.
TEST(MakePermissions, StopsWhenTheOutputCannotBeWritten) {
    TemporaryFolder scratch;
    std::string manifests = scratch.write("manifests.json", kManifests);
    std::string capability = scratch.write("capability.json", kCapability);
    // Creates a folder with the output's own name. It is also the single entry the last check
    // expects to find under "out".
    fs::create_directories(scratch / "out/table.cpp");
    const std::string outputs[] = {scratch / "missing/table.cpp", scratch / "out/table.cpp"};
    for (const std::string& output : outputs) {
        Outcome outcome =
            run(MAKE_PERMISSIONS, permissions_arguments(manifests, capability, output));
        EXPECT_EQ(outcome.status, 1) << output;
        // The text after "cannot write: " is left unchecked, so the test does not depend on how
        // the reason is worded.
        expect_one_line(outcome.error, "make_permissions: " + output + ": cannot write: ", output);
    }
    // Nothing half-written stays behind.
    EXPECT_EQ(scratch.files_under("out"), std::vector<std::string>{"out/table.cpp"});
}

// A capability names windows by label or by pattern; each has to admit one of the windows the
// configuration defines, and the grants carry them as written.
TEST(MakePermissions, TakesWindowLabelsAndPatternsThatNameADefinedWindow) {
    // The patterns are matched against "splash" and "main": in "s?l*" the ? takes the p and the *
    // takes "ash", and "[ms]ain" takes "main". The last case, an empty list, is accepted too,
    // since it holds no entry that could fail to match.
    const std::vector<std::string> cases[] = {
        {"main"}, {"main", "splash"}, {"*"}, {"s?l*", "[ms]ain"}, {},
    };
    for (const auto& windows : cases) {
        // Builds the same list twice, as JSON for the input and as the C++ text expected in the
        // table. For main and splash, `listed` is "main", "splash" and `written` is {"main",
        // "splash", } with a comma after the last item as well. An empty list gives nothing and
        // {}.
        std::string listed, written = "{";
        for (const auto& window : windows) {
            listed += (listed.empty() ? "\"" : ", \"") + window + "\"";
            written += "\"" + window + "\", ";
        }
        written += "}";
        TemporaryFolder scratch;
        std::string output = scratch / "table.cpp";
        std::string capability = with(kCapability, R"(["main"])", "[" + listed + "]");
        Outcome outcome =
            run(MAKE_PERMISSIONS,
                permissions_arguments(scratch.write("manifests.json", kManifests),
                                      scratch.write("capability.json", capability), output));
        EXPECT_EQ(outcome.status, 0) << listed << ": " << outcome.error;
        std::ifstream table(output);
        std::string text((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
        // A pattern has to appear here unexpanded: "*" stays {"*", } and does not become the two
        // labels.
        EXPECT_NE(text.find("CommandGrant{std::nullopt, " + written + ", {}"), std::string::npos)
            << listed;
    }
}

// Without the window labels the generator cannot check the capability, so it does not run.
TEST(MakePermissions, RefusesToRunWithoutTheWindowLabels) {
    TemporaryFolder scratch;
    Outcome outcome = run(MAKE_PERMISSIONS,
                          {scratch.write("manifests.json", kManifests),
                           scratch.write("capability.json", kCapability), scratch / "table.cpp"});
    // Status 2 stands for a wrong call, apart from the 1 that faulty inputs or outputs give.
    EXPECT_EQ(outcome.status, 2);
    expect_one_line(outcome.error, "usage: make_permissions ", "no labels");
    EXPECT_FALSE(fs::exists(scratch / "table.cpp"));
}

// The tool takes the output folder, the pages folder and then the files. The cases show that a
// file's place is judged by the path it leads to and not by its text: "dist-old" begins with
// "dist" and "dist/../secret.html" begins with "dist/", yet both are outside. Likewise
// "dist/./a.html" is the same page as "dist/a.html". The messages still quote each path as it was
// given.
TEST(MakePageStore, StopsOnAFileItCannotStoreOrAnOutputItCannotWrite) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // below the scratch folder
        // An empty message marks the case that must succeed. The output is given below the scratch
        // folder, like the files.
        std::string output, message;     // "$" stands for the scratch folder
    } cases[] = {
        {"good", {"dist/a.html", "dist/sub/b.gif"}, "out", ""},
        {"file beside the folder",
         {"dist/a.html", "secret.html"},
         "out",
         "$/secret.html: not inside the pages folder $/dist"},
        {"path that climbs out",
         {"dist/../secret.html"},
         "out",
         "$/dist/../secret.html: not inside the pages folder $/dist"},
        {"folder with a similar name",
         {"dist-old/a.html"},
         "out",
         "$/dist-old/a.html: not inside the pages folder $/dist"},
        {"the folder itself", {"dist"}, "out", "$/dist: not a file"},
        {"a folder inside", {"dist/sub"}, "out", "$/dist/sub: not a file"},
        {"missing file", {"dist/none.html"}, "out", "$/dist/none.html: not a file"},
        {"same page twice",
         {"dist/a.html", "dist/./a.html"},
         "out",
         "$/dist/./a.html: page \"/a.html\" given twice"},
        {"output folder missing",
         {"dist/a.html"},
         "missing",
         "$/missing/page_store.bin: cannot write: "},
        {"output folder is a file",
         {"dist/a.html"},
         "secret.html",
         "$/secret.html/page_store.bin: cannot write: "},
    };
    for (const auto& c : cases) {
        TemporaryFolder scratch;
        scratch.write("dist/a.html", "<p>a</p>");
        // This also creates the folder dist/sub, which one case passes in place of a file.
        scratch.write("dist/sub/b.gif", "GIF89a");
        scratch.write("dist-old/a.html", "<p>old</p>");
        scratch.write("secret.html", "secret");
        fs::create_directories(scratch / "out");
        std::vector<std::string> arguments{scratch / c.output, scratch / "dist"};
        for (const auto& file : c.files) arguments.push_back(scratch / file);
        Outcome outcome = run(MAKE_PAGE_STORE, arguments);
        if (c.message.empty()) {
            EXPECT_EQ(outcome.status, 0) << c.name << ": " << outcome.error;
            // A good run writes two files. The count would also show a temporary file left behind.
            EXPECT_EQ(scratch.files_under("out").size(), 2u) << c.name;
            continue;
        }
        EXPECT_EQ(outcome.status, 1) << c.name;
        std::string message = replace_all(c.message, "$", scratch.path().string());
        expect_one_line(outcome.error, "make_page_store: " + message, c.name);
        // Several cases list the good page first and the faulty one second, so this shows that
        // nothing is stored for the good one either.
        EXPECT_TRUE(scratch.files_under("out").empty()) << c.name;
    }
}

// The icon theme's files; deterministic, and stopped by an output it cannot write.
TEST(MakeIcons, DrawsEverySizeAndStopsOnAnOutputItCannotWrite) {
    // The list of expected files follows product::kIconSizes, so a new size is covered without a
    // change here. A side of 32 gives hicolor/32x32/apps/ and the identifier with .png; the
    // scalable drawing is added once at the end.
    TemporaryFolder scratch;
    const std::string icon(product::kIdentifier);
    std::vector<std::string> expected;
    for (int side : product::kIconSizes) {
        std::string size = std::to_string(side);
        expected.push_back("hicolor/" + size + "x" + size + "/apps/" + icon + ".png");
    }
    expected.push_back("hicolor/scalable/apps/" + icon + ".svg");
    // Draws the whole set twice into separate folders. "one" has to come first, because the second
    // round compares its files with those of the first.
    for (const char* output : {"one", "two"}) {
        Outcome outcome = run(MAKE_ICONS, {scratch / output});
        // Stops the test at once, since comparing files after a failed run would only add noise.
        ASSERT_EQ(outcome.status, 0) << outcome.error;
        for (const auto& file : expected) {
            std::ifstream in(scratch / std::string(output) + "/" + file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // A file that does not exist reads as empty, so this check covers missing files as
            // well as empty ones.
            EXPECT_GT(bytes.size(), 0u) << file;
            if (std::string(output) == "two") {
                std::ifstream first(scratch / "one/" + file, std::ios::binary);
                EXPECT_EQ(std::string((std::istreambuf_iterator<char>(first)), {}), bytes) << file;
            }
        }
    }

    // The output folder's name is taken by a plain file, so no folder can be made there.
    scratch.write("secret.html", "secret");
    Outcome into_a_file = run(MAKE_ICONS, {scratch / "secret.html"});
    EXPECT_EQ(into_a_file.status, 1);
    expect_one_line(into_a_file.error, "make_icons: ", "output is a file");

    // Blocks a single icon by putting a folder under its name. This needs 32 to stay among the
    // icon sizes; otherwise nothing would be written to this path and the run would not fail.
    std::string taken = scratch / "three/hicolor/32x32/apps/" + icon + ".png";
    fs::create_directories(taken);
    Outcome blocked = run(MAKE_ICONS, {scratch / "three"});
    EXPECT_EQ(blocked.status, 1);
    expect_one_line(blocked.error, "make_icons: " + taken + ": cannot write: ", "icon is a folder");
    // Icons finished before the blocked one may remain, so this looks at names only: no file with
    // ".partial" in its name may be left.
    for (const auto& file : scratch.files_under("three"))
        EXPECT_EQ(file.find(".partial"), std::string::npos) << file;
}

}  // namespace
}  // namespace quillmark::testing
