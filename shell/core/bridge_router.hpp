#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/access.hpp"
#include "bridge/request.hpp"
#include "shell/core/backend.hpp"
#include "shell/core/channel_queue.hpp"
#include "shell/core/plugin.hpp"
#include "shell/core/ui_thread.hpp"

namespace quillmark::shell {

class PluginHost;
struct WindowEntry;

// Writes a line about requests with a wrong invoke key to standard error, at most one a
// second: a page can send such requests as fast as it likes, and the line is only there to
// tell a developer that something is knocking. The next line written says how many were left
// out in between.
class WrongKeyReports {
  public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(const std::string&)>;

    explicit WrongKeyReports(Writer writer);
    void report(const std::string& label, Clock::time_point now = Clock::now());

  private:
    Writer m_writer;
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_last;
    uint64_t m_left_out = 0;
};

// Takes page requests to the bridge from both transports to their end: the access decision,
// then the plugin, and back with the answer.
class BridgeRouter {
  public:
    BridgeRouter(bridge::Access::Settings access, PluginHost& plugins, UiThread ui,
                 std::function<AppHandle()> app, WrongKeyReports::Writer report_writer);

    // The request line and headers of a POST to the bridge scheme, before its body is read.
    BridgeAdmission admit(const WindowEntry& caller, const bridge::HttpRequest& head);
    // A POST admitted by `admit`, with the head it read and the body; answered through
    // `respond`, at most once, on the UI thread.
    void route_post(const std::shared_ptr<WindowEntry>& caller, bridge::PostHead head,
                    std::string body, SchemeResponder respond);
    // A message-channel text; answered by a script evaluated in the caller's page.
    void route_message(const std::shared_ptr<WindowEntry>& caller, const std::string& page_url,
                       const std::string& text);

    const bridge::InvokeKey& invoke_key() const { return m_access.invoke_key(); }
    const bridge::Access& access() const { return m_access; }
    ChannelQueue& channels() { return m_channels; }

  private:
    // Whether `key` is this launch's invoke key; the one place a wrong key is reported.
    bool carries_launch_key(const WindowEntry& caller, const std::string& key);
    void dispatch(const WindowEntry& caller, bridge::BridgeRequest request,
                  std::function<void(bridge::BridgeResponse)> deliver);
    Responder responder(std::function<void(bridge::BridgeResponse)> deliver) const;

    const bridge::Access m_access;
    PluginHost& m_plugins;
    UiThread m_ui;
    std::function<AppHandle()> m_app;
    WrongKeyReports m_wrong_keys;
    ChannelQueue m_channels;
};

}  // namespace quillmark::shell
