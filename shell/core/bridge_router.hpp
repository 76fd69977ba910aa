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
#include "shell/core/task_pool.hpp"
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
//
// What a request's body cannot change is answered before the body is read: a refusal by the
// permission check, an application command (none is registered), a plugin that is not there,
// channel data. A body that must be read and is larger than kParseOnUiThread is parsed on a
// worker of the router's own, so that a page's large calls never hold up the UI thread.
class BridgeRouter {
  public:
    // Parsing a page's JSON takes the UI thread about 30 ms a megabyte: a body up to this size
    // is parsed at once, a larger one on the worker.
    static constexpr size_t kParseOnUiThread = 256 * 1024;
    // Large bodies waiting for the worker, each up to bridge::kMaxPostBody. More than a page of
    // ours ever sends at once; beyond it a call is answered that too many are waiting.
    static constexpr size_t kParsesWaiting = 4;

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
                       ChannelText text);

    const bridge::InvokeKey& invoke_key() const { return m_access.invoke_key(); }
    const bridge::Access& access() const { return m_access; }
    ChannelQueue& channels() { return m_channels; }

  private:
    using Parse = std::function<bridge::ParsedPost()>;
    using Parsed =
        std::function<void(const std::shared_ptr<WindowEntry>& caller, bridge::ParsedPost parsed)>;

    // Whether `key` is this launch's invoke key; the one place a wrong key is reported.
    bool carries_launch_key(const WindowEntry& caller, const std::string& key);
    // The answer to a request whose body cannot change it, or nothing when it goes on to a
    // plugin. `request` may lack its body, and its headers when `with_headers` is false.
    std::optional<bridge::BridgeResponse> answer_unread(const WindowEntry& caller,
                                                        const bridge::BridgeRequest& request,
                                                        bool with_headers);
    // Runs `parse` at once for a body of up to kParseOnUiThread bytes, else on the worker, and
    // `then` on the UI thread with what it gave, while the caller and the router are there.
    // False when the worker has too many waiting.
    bool parse_then(const std::shared_ptr<WindowEntry>& caller, size_t size, Parse parse,
                    Parsed then);
    void dispatch_message(const std::shared_ptr<WindowEntry>& caller,
                          bridge::BridgeRequest request);
    void dispatch(const WindowEntry& caller, bridge::BridgeRequest request,
                  std::function<void(bridge::BridgeResponse)> deliver);
    Responder responder(std::function<void(bridge::BridgeResponse)> deliver) const;

    const bridge::Access m_access;
    PluginHost& m_plugins;
    UiThread m_ui;
    std::function<AppHandle()> m_app;
    WrongKeyReports m_wrong_keys;
    ChannelQueue m_channels;
    // What the worker's answers hold to find out that the router is still there.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Goes first: no waiting parse starts once the router begins to go.
    TaskPool m_parsing{1, kParsesWaiting};
};

}  // namespace quillmark::shell
