/*
 * Replays scripted sequences of load events against a PageLoadState and checks the answer to each
 * one. heard() turns a step into the matching call and its result into a short text, which the
 * test compares with the text written beside that step. The state remembers what came before, so
 * the same event can be answered differently later in a sequence, and the order of steps is part
 * of each case.
 */
#include "shell/core/page_load_state.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

// Which of a web view's load events the application hears of, and which failures are its page's.
namespace quillmark::testing {
namespace {

using shell::PageLoadEvent;
using shell::PageLoadState;

// One step told to the state: "ask" (our page for an unreachable address asked for),
// "start <uri>", "commit <uri>", "finish <uri>", "fail".
struct Step {
    // Must be spelled exactly as heard() compares it, since a word that matches none of its
    // branches is handled as "fail".
    std::string event;
    // Read for "start", "commit" and "finish" only; "ask" and "fail" steps leave it empty, as
    // their calls take no address.
    std::string uri;
};

// What each step gave: "started <uri>", "finished <uri>", "page failure", "own failure", "-".
std::string heard(PageLoadState& state, const Step& step) {
    // Puts the address from the event itself into the text, so a case checks which URL is reported
    // as well as the kind.
    auto said = [](const std::optional<PageLoadEvent>& event) -> std::string {
        if (!event) return "-";
        return (event->kind == PageLoadEvent::Kind::Started ? "started " : "finished ") +
               event->url;
    };
    if (step.event == "ask") {
        state.unreachable_page_asked();
        return "-";
    }
    if (step.event == "start") {
        state.started(step.uri);
        return "-";
    }
    if (step.event == "commit") return said(state.committed(step.uri));
    if (step.event == "finish") return said(state.finished(step.uri));
    // failed() answers with a bool rather than an event: true when the failure belongs to the
    // application's page, false when it belongs to our page for an unreachable address.
    return state.failed() ? "page failure" : "own failure";
}

struct Case {
    const char* name;
    // Steps in the order they happen, each with the text heard() should give for it.
    std::vector<std::pair<Step, std::string>> steps;
};

class PageLoadStateTest : public ::testing::TestWithParam<Case> {};

TEST_P(PageLoadStateTest, TellsTheApplicationOfItsOwnPagesLoadsOnly) {
    // One state serves the whole sequence, and each case gets a fresh one, so nothing carries over
    // between cases.
    PageLoadState state;
    for (const auto& [step, expected] : GetParam().steps) {
        // Adds the step to any failure message, because the expected text alone, often just "-",
        // would not tell which step went wrong.
        SCOPED_TRACE(step.event + " " + step.uri);
        EXPECT_EQ(heard(state, step), expected);
    }
}

const std::string kPage = "https://quillmark.app/";
const std::string kBlank = "about:blank";

INSTANTIATE_TEST_SUITE_P(
    Loads, PageLoadStateTest,
    ::testing::Values(Case{"a page that loads",
                           {{{"start", kPage}, "-"},
                            {{"commit", kPage}, "started " + kPage},
                            {{"finish", kPage}, "finished " + kPage}}},
                      Case{"a page that fails before it commits",
                           {{{"start", kPage}, "-"}, {{"fail", ""}, "page failure"}}},
                      Case{"a page that fails after it commits",
                           {{{"start", kPage}, "-"},
                            {{"commit", kPage}, "started " + kPage},
                            {{"fail", ""}, "page failure"},
                            {{"finish", kPage}, "-"}}},
                      Case{"an address the engine refuses, which ends on a blank page",
                           {{{"start", "http://127.0.0.1:1/"}, "-"},
                            {{"commit", kBlank}, "started " + kBlank},
                            {{"finish", kBlank}, "-"}}},
                      Case{"a blank page asked for",
                           {{{"start", kBlank}, "-"},
                            {{"commit", kBlank}, "started " + kBlank},
                            {{"finish", kBlank}, "finished " + kBlank}}},
                      Case{"our page for an unreachable address, then the page again",
                           {{{"start", kPage}, "-"},
                            {{"fail", ""}, "page failure"},
                            {{"ask", ""}, "-"},
                            {{"start", kPage}, "-"},
                            {{"commit", kPage}, "-"},
                            {{"fail", ""}, "own failure"},
                            {{"finish", kPage}, "-"},
                            {{"start", kPage}, "-"},
                            {{"commit", kPage}, "started " + kPage},
                            {{"finish", kPage}, "finished " + kPage}}},
                      Case{"a failure is forgotten when the next load starts",
                           {{{"start", kPage}, "-"},
                            {{"fail", ""}, "page failure"},
                            {{"start", kPage}, "-"},
                            {{"commit", kPage}, "started " + kPage},
                            {{"finish", kPage}, "finished " + kPage}}}),
    [](const ::testing::TestParamInfo<Case>& param) {
        std::string name;
        // GoogleTest does not accept spaces or commas in test names, so "a page that loads"
        // becomes "a_page_that_loads". Names that differ only in punctuation would collide. The
        // cast is needed because isalnum is undefined for negative char values.
        for (const char* c = param.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
}  // namespace quillmark::testing
