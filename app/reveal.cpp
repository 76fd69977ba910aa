#include "app/reveal.hpp"

#include <pthread.h>

#include <thread>

namespace quillmark::app {

void reveal_main(const shell::AppHandle& app) {
    // On the UI thread show and focus take effect at once and the close request on a later turn
    // of the loop, so the main window is up before the splash window goes.
    if (auto splash = app.get_window(kSplashLabel)) splash->request_close();
    auto main = app.get_window(kMainLabel);
    if (!main) return;
    main->show();
    main->set_focus();
}

void on_page_load(shell::WebView& web_view, const shell::PageLoadEvent& event) {
    if (web_view.label() != kMainLabel) return;
    if (event.kind != shell::PageLoadEvent::Kind::Finished) return;
    reveal_main(web_view.app_handle());
}

void on_run_event(const shell::AppHandle& app, shell::RunEvent& event) {
    if (event.kind != shell::RunEvent::Kind::Reopen) return;
    if (auto main = app.get_window(kMainLabel)) main->present();
}

void fallback_reveal(shell::AppHandle app, std::chrono::nanoseconds delay) {
    pthread_setname_np(pthread_self(), kFallbackThreadName);
    std::this_thread::sleep_for(delay);
    reveal_main(app);
}

}  // namespace quillmark::app
