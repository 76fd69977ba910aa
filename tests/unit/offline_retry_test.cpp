/*
 * Checks how a window recovers when its page cannot be reached, from the timing rules up to the
 * running shell. OfflineRetry is given invented time points and answers whether to try now;
 * offline_page is searched for the texts it must or must not hold. The window tests join the two:
 * the delegate reports a failure, the window shows the page, and the fake clock or the network's
 * return leads to a reload. No test waits in real time, so limits can be checked to the
 * millisecond.
 */
#include "shell/offline/offline_retry.hpp"

#include <gtest/gtest.h>

#include "pages/page_store.hpp"
#include "shell/offline/offline_page.hpp"
#include "support/fake_shell.hpp"

namespace quillmark::shell {
namespace {

using namespace std::chrono_literals;
using Clock = OfflineRetry::Clock;

// The delay doubles with each failure in a row and stops growing at the limit: 1, 2, 4, 8 and 16
// s, then 30 s in place of 32.
TEST(OfflineRetry, WaitsOneSecondThenTwiceAsLongUpToThirtySeconds) {
    OfflineRetry retry;
    // The clock's epoch serves as the start, as only the differences between times count.
    Clock::time_point now{};
    std::vector<long long> delays;
    for (int i = 0; i < 8; ++i) {
        retry.attempted(now);
        auto delay = retry.failed(now);
        delays.push_back(delay.count());
        // The limit is checked from both sides: not due one millisecond early, due at the exact
        // moment.
        EXPECT_FALSE(retry.timer_due(now + delay - 1ms));
        // The next attempt starts when the timer falls due, and it fails in the same instant.
        now += delay;
        EXPECT_TRUE(retry.timer_due(now));
    }
    // The parentheses keep the commas of the list from being read as further arguments of the
    // macro.
    EXPECT_EQ(delays, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
}

// The network's return counts at once, while coming forward counts only 5 s after the last failure
// or attempt. Before a failure and after a load neither does anything.
TEST(OfflineRetry, TriesAtOnceWhenTheNetworkReturnsOrTheWindowComesForwardAfterAPause) {
    OfflineRetry retry;
    Clock::time_point start{};
    EXPECT_FALSE(retry.network_back()) << "nothing has failed";
    EXPECT_FALSE(retry.focused(start + 1h)) << "nothing has failed";
    retry.failed(start);
    EXPECT_TRUE(retry.network_back());
    // The pause runs from the failure at the start: 4999 ms is too early, 5 s is enough.
    EXPECT_FALSE(retry.focused(start + 4999ms));
    EXPECT_TRUE(retry.focused(start + 5s));
    // The attempt begins the pause anew, so at 9 s only 4 s of it have passed.
    retry.attempted(start + 5s);
    EXPECT_FALSE(retry.focused(start + 9s)) << "5 s after the last attempt";
    retry.loaded();
    EXPECT_FALSE(retry.network_back()) << "the page is there";
    EXPECT_FALSE(retry.focused(start + 1h));
    EXPECT_FALSE(retry.timer_due(start + 1h));
}

// After four failures the doubling would make the next wait 16 s. The load in between has to clear
// that count, or a single later failure would be answered far too slowly.
TEST(OfflineRetry, AFailureAfterThePageLoadedStartsOverAtOneSecond) {
    OfflineRetry retry;
    Clock::time_point now{};
    for (int i = 0; i < 4; ++i) retry.failed(now);
    retry.loaded();
    EXPECT_EQ(retry.failed(now + 1h), 1s);
    EXPECT_TRUE(retry.network_back());
}

// The reason is placed in the page as a sentence of its own, hence the full stop. The failures are
// listed by hand, so a new one has to be added here.
TEST(OfflineRetry, EveryFailureHasAReasonInPlainWords) {
    for (auto failure :
         {NetworkFailure::Offline, NetworkFailure::NameNotFound, NetworkFailure::Refused,
          NetworkFailure::NoAnswer, NetworkFailure::Secure, NetworkFailure::Other}) {
        std::string_view reason = failure_reason(failure);
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(reason.back(), '.');
    }
    EXPECT_EQ(failure_reason(NetworkFailure::Offline), "You are offline.");
    EXPECT_EQ(failure_reason(NetworkFailure::NoAnswer), "The server did not answer.");
}

TEST(OfflinePage, NamesTheHostAndTheReasonAndCountsTheDelayInWholeSeconds) {
    auto page = offline_page(pages::PageStore::compiled(), "https://quillmark.app/notes?id=7",
                             NetworkFailure::Offline, 1500ms);
    // The page is optional and is dereferenced from here on, so the test stops if there is none.
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("Quillmark can't reach quillmark.app."), std::string::npos);
    EXPECT_NE(page->find("You are offline."), std::string::npos);
    // 1500 ms is rounded up to 2. Rounded down, the count in the page would run out half a second
    // before the attempt.
    EXPECT_NE(page->find("let left = 2;"), std::string::npos);
    EXPECT_NE(page->find("<svg"), std::string::npos) << "the logo is in the page";
    EXPECT_NE(page->find(">Try Again</button>"), std::string::npos);
    EXPECT_EQ(page->find("@@"), std::string::npos) << "a field left unfilled";
    EXPECT_EQ(page->find("notes?id=7"), std::string::npos) << "only the host is named";
}

TEST(OfflinePage, WritesWhatItTakesFromTheAddressAsText) {
    // The sample holds all five characters that get replaced. An ampersand made by the replacing
    // must not be replaced again, which would show the entity's name to the reader.
    EXPECT_EQ(html_escape(R"(<b a="1">&'x'</b>)"),
              "&lt;b a=&quot;1&quot;&gt;&amp;&#39;x&#39;&lt;/b&gt;");
    // A host cannot hold markup, but whatever the address parser lets through is only text.
    auto page = offline_page(pages::PageStore::compiled(), "not an address <script>",
                             NetworkFailure::Other, 30s);
    ASSERT_TRUE(page);
    // No host can be read from this text, so the page names "the server" instead of quoting what
    // it was given.
    EXPECT_NE(page->find("Quillmark can't reach the server."), std::string::npos);
    EXPECT_EQ(page->find("an address <script>"), std::string::npos);
    EXPECT_NE(page->find("let left = 30;"), std::string::npos);
}

// An empty store gives no page at all, which a caller can tell apart from a page with nothing in
// it.
TEST(OfflinePage, IsNoneWhenTheStoreHasNoSuchPage) {
    auto store = pages::PageStore::from_streams({});
    EXPECT_FALSE(offline_page(store, "https://quillmark.app/", NetworkFailure::Refused, 1s));
}

}  // namespace
}  // namespace quillmark::shell

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using shell::NetworkFailure;

// A window on a remote address, the kind that can lose its network. The tests look it up by the
// label "main".
config::WindowDefinition hosted_window() {
    config::WindowDefinition def;
    def.label = "main";
    def.url = config::parse_page_address("https://quillmark.app/");
    return def;
}

TEST(OfflineWindow, ShowsOurPageInPlaceOfTheFailingAddressAndForgetsTheOldPagesListeners) {
    FakeShell shell({hosted_window()});
    shell.run([&](shell::AppHandle& app) {
        FakeWindow& window = fake_window(app, "main");
        // A page that listens for this event holds back the closing of its window, so the listener
        // must be in place before the failure for the last check to mean anything.
        listen(window, app.invoke_key(), shell::kCloseRequestedEvent);
        window.delegate->page_unreachable("https://quillmark.app/notes", NetworkFailure::Refused);
        // Stops here unless there is exactly one page, as the next lines read the first entry.
        ASSERT_EQ(window.unreachable_pages.size(), 1u);
        EXPECT_EQ(window.unreachable_pages[0].url, "https://quillmark.app/notes");
        EXPECT_NE(window.unreachable_pages[0].html.find("The server refused the connection."),
                  std::string::npos);
        EXPECT_EQ(window.reloads, 0) << "the first attempt waits a second";
        // The old page's listener is gone with it: closing is no longer held back.
        window.delegate->close_requested();
        EXPECT_FALSE(app.get_window("main"));
    });
}

// The retries come by themselves, at their times: a second after the first failure, two after
// the next; a load of the user's own under way when one is due puts it off by a second.
TEST(OfflineWindow, TriesAgainByItselfAfterOneSecondThenTwo) {
    FakeShell shell({hosted_window()});
    shell.run([&](shell::AppHandle& app) {
        FakeWindow& window = fake_window(app, "main");
        // Time in the fake backend moves when advance is called, which lets the due timers run on
        // the way.
        FakeBackend& clock = shell.backend();
        window.delegate->page_unreachable("https://quillmark.app/", NetworkFailure::Refused);
        clock.advance(999ms);
        EXPECT_EQ(window.reloads, 0);
        clock.advance(1ms);
        EXPECT_EQ(window.reloads, 1);

        // Ends the attempt's load before its failure is reported; with a load still under way the
        // next retry would be put off.
        window.loading = false;
        window.delegate->page_unreachable("https://quillmark.app/", NetworkFailure::Refused);
        // The second failure in a row waits 2 s, so nothing may happen up to 1999 ms.
        clock.advance(1'999ms);
        EXPECT_EQ(window.reloads, 1);
        window.loading = true;  // the user's reload, say
        clock.advance(1ms);
        EXPECT_EQ(window.reloads, 1) << "not during a load";
        window.loading = false;
        clock.advance(1s);
        EXPECT_EQ(window.reloads, 2) << "a second later, once the load is over";
        // 60 s is longer than the longest wait of 30 s, so a timer left running would have shown
        // itself by now.
        clock.advance(60s);
        EXPECT_EQ(window.reloads, 2) << "one attempt for one failure";
        app.exit(0);
    });
}

// Follows one window through two failures and a load, with the network's return as the trigger.
// The fake clock is never advanced, so no reload here can come from the timer.
TEST(OfflineWindow, TriesAgainWhenTheNetworkReturnsButNeverDuringALoadNorOnceThePageLoaded) {
    FakeShell shell({hosted_window()});
    shell.run([&](shell::AppHandle& app) {
        FakeWindow& window = fake_window(app, "main");
        ASSERT_FALSE(shell.backend().network_reachable) << "nothing is watched before a failure";
        window.delegate->page_unreachable("https://quillmark.app/", NetworkFailure::Offline);
        // The first failure sets this callback. The test calls it below to play the network's
        // return, so it must be there.
        ASSERT_TRUE(shell.backend().network_reachable);

        shell.backend().network_reachable();
        EXPECT_EQ(window.reloads, 1);
        shell.backend().network_reachable();
        EXPECT_EQ(window.reloads, 1) << "one attempt at a time";

        window.loading = false;
        window.delegate->page_unreachable("https://quillmark.app/", NetworkFailure::Offline);
        // No time has passed since the attempt above, so the pause of 5 s holds this one back.
        window.delegate->brought_to_front();
        EXPECT_EQ(window.reloads, 1) << "the window came forward less than 5 s after the attempt";

        window.delegate->page_load(
            {"https://quillmark.app/", shell::PageLoadEvent::Kind::Finished});
        // The callback can still be called after the load, but with no failure open it must not
        // reload a page that is there.
        shell.backend().network_reachable();
        EXPECT_EQ(window.reloads, 1) << "the page is there";
        app.exit(0);
    });
}

// The application's own scheme, a file, an empty address and a text that is no address: for none
// of them would the network's return help, so neither the page is replaced nor the network
// watched.
TEST(OfflineWindow, LeavesPagesThatNeedNoNetworkAlone) {
    FakeShell shell({local_window("main")});
    shell.run([&](shell::AppHandle& app) {
        FakeWindow& window = fake_window(app, "main");
        for (const char* url : {"quillmark://localhost/index.html", "file:///tmp/x.html", "", "x"})
            window.delegate->page_unreachable(url, NetworkFailure::Other);
        EXPECT_TRUE(window.unreachable_pages.empty());
        EXPECT_FALSE(shell.backend().network_reachable);
        app.exit(0);
    });
}

}  // namespace
}  // namespace quillmark::testing
