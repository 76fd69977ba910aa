/*
 * Carries page calls from two transports to a plugin and brings the answers back. A scheme request
 * comes in two steps, `admit` on its head and then `route_post` with its body, while a channel
 * text comes whole to `route_message`. Both check the launch key first, then try `answer_unread`,
 * then parse through `parse_then`, which may move the work to a worker and return to the UI
 * thread. What is left ends in `dispatch`, which takes the access decision afresh on the full
 * request and invokes the plugin. Work that comes back late finds the window through a weak
 * pointer, so an answer for a window that has gone is dropped.
 */
#include "shell/core/bridge_router.hpp"

#include <cstdlib>

#include "base/log.hpp"
#include "bridge/arguments.hpp"
#include "shell/core/plugin_host.hpp"
#include "shell/core/window_registry.hpp"

namespace quillmark::shell {
namespace {

constexpr std::string_view kTooManyLargeCalls = "too many large bridge calls are waiting";

}  // namespace

WrongKeyReports::WrongKeyReports(Writer writer) : m_writer(std::move(writer)) {}

// Reports that come within a second of the last written line are only counted, and they do not
// move `m_last`, so a steady stream still gives a line about every second. Reports at 0.0, 0.3,
// 0.6 and 1.2 s write two lines, the second ending in "(2 more since the last report)".
void WrongKeyReports::report(const std::string& label, Clock::time_point now) {
    std::string line;
    {
        std::lock_guard lock(m_mutex);
        if (m_last && now - *m_last < std::chrono::seconds(1)) {
            ++m_left_out;
            return;
        }
        line = "a bridge request from `" + label + "` carried a wrong invoke key and was dropped";
        if (m_left_out > 0) {
            line += " (" + std::to_string(m_left_out) + " more since the last report)";
        }
        line += "\n";
        m_last = now;
        m_left_out = 0;
    }
    // Called after the lock is released, so a slow writer holds up no other reporter. Without a
    // writer the line is dropped, though the time and the count were already updated as if it had
    // been written.
    if (m_writer) m_writer(line);
}

BridgeRouter::BridgeRouter(bridge::Access::Settings access, PluginHost& plugins, UiThread ui,
                           std::function<AppHandle()> app, WrongKeyReports::Writer report_writer)
    : m_access(std::move(access)),
      m_plugins(plugins),
      m_ui(std::move(ui)),
      m_app(std::move(app)),
      m_wrong_keys(std::move(report_writer)) {}

bool BridgeRouter::carries_launch_key(const WindowEntry& caller, const std::string& key) {
    if (m_access.invoke_key().matches(key)) return true;
    // Not a page of this launch. It gets no answer, and nothing is kept for it.
    m_wrong_keys.report(caller.label);
    return false;
}

// Nothing as the result does not mean the request is allowed: it also stands for a wrong key and
// for a channel fetch whose headers are not there yet. Callers therefore check the key beforehand
// and leave the final word to `dispatch`.
std::optional<bridge::BridgeResponse> BridgeRouter::answer_unread(
    const WindowEntry& caller, const bridge::BridgeRequest& request, bool with_headers) {
    // A channel is named by a header of the request.
    if (!with_headers && request.cmd == bridge::kChannelFetchCommand) return std::nullopt;
    bridge::Decision decision = m_access.decide(request, caller.label, caller.label);
    switch (decision.kind) {
        case bridge::Decision::Kind::Refused:
            return bridge::BridgeResponse::fail(decision.refusal);
        case bridge::Decision::Kind::Application:
            // This program registers no application commands.
            return bridge::BridgeResponse::fail(bridge::not_found_text(request.cmd));
        case bridge::Decision::Kind::Channel:
            return m_channels.fetch(decision.channel);
        case bridge::Decision::Kind::Plugin:
            if (!m_plugins.find(decision.plugin))
                return bridge::BridgeResponse::fail(bridge::not_found_text(decision.command));
            return std::nullopt;
        case bridge::Decision::Kind::WrongKey:
            break;
    }
    return std::nullopt;
}

// `size` is passed separately because the text has already moved into `parse`. A body of 262144
// bytes is still parsed here, and `then` has run by the time this returns; one byte more goes to
// the worker. After false, `then` never runs, so the caller has to give the answer itself.
bool BridgeRouter::parse_then(const std::shared_ptr<WindowEntry>& caller, size_t size, Parse parse,
                              Parsed then) {
    if (size <= kParseOnUiThread) {
        then(caller, parse());
        return true;
    }
    return m_parsing.submit([parse = std::move(parse), then = std::move(then), ui = m_ui,
                             weak_caller = std::weak_ptr<WindowEntry>(caller),
                             alive = std::weak_ptr<int>(m_alive)]() mutable {
        // Shared, so that copying the posted task does not copy a large parsed body.
        auto parsed = std::make_shared<bridge::ParsedPost>(parse());
        // The text goes here, not on the UI thread.
        parse = nullptr;
        ui.post([parsed, then = std::move(then), weak_caller, alive] {
            // The callers' `then` holds a bare `this`, so it must not run once the router has
            // gone. The lock keeps only the marker alive, not the router, so this check relies on
            // the router being destroyed on this same thread.
            auto router = alive.lock();
            auto entry = weak_caller.lock();
            if (router && entry) then(entry, std::move(*parsed));
        });
    });
}

BridgeAdmission BridgeRouter::admit(const WindowEntry& caller, const bridge::HttpRequest& head) {
    auto answer = [](bridge::SchemeResponse response) {
        return BridgeAdmission{BridgeAdmission::Kind::Answer, std::move(response), std::nullopt};
    };
    // A browser's preflight names the custom headers without carrying their values, so it has to
    // be answered before a key is looked for.
    if (head.method == "OPTIONS") return answer(bridge::options_response());
    if (head.method != "POST") return answer(bridge::method_not_allowed_response());
    if (!caller.native)
        return answer(bridge::failure_response("failed to acquire webview reference"));
    bridge::ParsedHead parsed = bridge::parse_post_head(head);
    if (!parsed.head) return answer(bridge::failure_response(std::move(parsed.error)));
    // The key comes before `answer_unread`, so a request without it learns nothing of which
    // commands or plugins exist.
    if (!carries_launch_key(caller, parsed.head->request.invoke_key))
        return BridgeAdmission{BridgeAdmission::Kind::Drop, {}, std::nullopt};
    // The command, the sending document and the key decide most calls: those are answered
    // without a byte of their bodies read.
    if (auto unread = answer_unread(caller, parsed.head->request, true))
        return answer(bridge::scheme_response(*unread));
    // The largest 64-bit number has 20 digits, so longer texts are refused by length alone, and a
    // 20-digit value that overflows comes back from strtoull as its maximum, also above the limit.
    // A text that is no number gives 0 and passes, as does a missing header; `route_post` then
    // measures the body itself.
    if (const std::string* length = bridge::find_header(head.headers, "Content-Length")) {
        // A declared length above the limit is turned away unread; the platform stops reading
        // at the limit whatever is declared.
        if (length->size() > 20 ||
            std::strtoull(length->c_str(), nullptr, 10) > bridge::kMaxPostBody)
            return answer(bridge::payload_too_large_response());
    }
    return BridgeAdmission{BridgeAdmission::Kind::ReadBody, {}, std::move(parsed.head)};
}

void BridgeRouter::route_post(const std::shared_ptr<WindowEntry>& caller, bridge::PostHead head,
                              std::string body, SchemeResponder respond) {
    // The native window may have gone between `admit` and the arrival of the body, so it is
    // checked again.
    if (!caller->native)
        return respond(bridge::failure_response("failed to acquire webview reference"));
    if (body.size() > bridge::kMaxPostBody) return respond(bridge::payload_too_large_response());
    // Taken before the call below, whose arguments move `body` away.
    size_t size = body.size();
    bool queued = parse_then(
        caller, size,
        [head = std::move(head), body = std::move(body)]() mutable {
            return bridge::parse_post_body(std::move(head), std::move(body));
        },
        [this, respond](const std::shared_ptr<WindowEntry>& entry, bridge::ParsedPost parsed) {
            if (!parsed.request) return respond(bridge::failure_response(std::move(parsed.error)));
            dispatch(*entry, std::move(*parsed.request),
                     [respond](bridge::BridgeResponse response) {
                         respond(bridge::scheme_response(response));
                     });
        });
    // `respond` was copied into the continuation, not moved, so that it is still here for this
    // case. The continuation does not run then, so this is the only answer.
    if (!queued) respond(bridge::failure_response(std::string(kTooManyLargeCalls)));
}

void BridgeRouter::route_message(const std::shared_ptr<WindowEntry>& caller,
                                 const std::string& page_url, ChannelText channel_text) {
    if (!caller->native) return;
    // Who is asking is decided by the page's URL; without one, nobody can be trusted to be
    // asking, so nobody is answered.
    auto url = parse_absolute_url(page_url);
    if (!url) return;
    // The relay puts the key first and the transport the command and the ids after it: what
    // they decide is answered before the rest of the text is read.
    bridge::MessageHead head = bridge::parse_message_head(
        channel_text.start, *url,
        [&](const std::string& key) { return carries_launch_key(*caller, key); });
    // The key callback above has already reported it.
    if (head.kind == bridge::MessageHead::Kind::WrongKey) return;
    bool known = head.kind == bridge::MessageHead::Kind::Head;
    if (known) {
        // The start of the text may not reach the headers, hence false: a channel fetch goes on to
        // the full parse and is answered there.
        if (auto unread = answer_unread(*caller, head.request, false)) {
            caller->native->evaluate_script(
                bridge::channel_script(*unread, head.request.callback, head.request.error));
            return;
        }
    }
    // This is the costly step on the UI thread; each return above spares it.
    std::string text = channel_text.whole ? channel_text.whole() : std::move(channel_text.start);
    size_t size = text.size();
    // The key is copied into the parse task because the worker must not touch the router, which
    // may go while the task waits.
    bool queued = parse_then(
        caller, size,
        [text = std::move(text), url = *url, key = m_access.invoke_key()] {
            // The key the head read is this launch's; one that comes again further on is
            // checked here, and reported on the UI thread.
            return bridge::parse_message(text, url,
                                         [&key](const std::string& k) { return key.matches(k); });
        },
        [this](const std::shared_ptr<WindowEntry>& entry, bridge::ParsedPost parsed) {
            if (parsed.wrong_key) return m_wrong_keys.report(entry->label);
            if (!entry->native) return;
            // Without a parsed request there are no callback ids to answer to, so the error goes
            // to the page's console. `to_json_text` quotes the text, so that it stays one string
            // inside the script.
            if (!parsed.request) {
                entry->native->evaluate_script("console.error(" +
                                               bridge::to_json_text(parsed.error) + ")");
                return;
            }
            bridge::BridgeRequest& request = *parsed.request;
            // Asked again now that the headers are there: this catches channel fetches, and
            // messages whose start did not give a full head.
            if (auto unread = answer_unread(*entry, request, true)) {
                entry->native->evaluate_script(
                    bridge::channel_script(*unread, request.callback, request.error));
                // A page's large payload that nothing needs is freed beside the UI thread too.
                m_parsing.submit([body = std::move(request.body)] {});
                return;
            }
            dispatch_message(entry, std::move(request));
        });
    if (queued) return;
    // With the ids from the head, the refusal reaches the call that is waiting for it; otherwise
    // only the console can be told.
    if (known) {
        caller->native->evaluate_script(
            bridge::channel_script(bridge::BridgeResponse::fail(std::string(kTooManyLargeCalls)),
                                   head.request.callback, head.request.error));
    } else {
        caller->native->evaluate_script(
            "console.error(" + bridge::to_json_text(std::string(kTooManyLargeCalls)) + ")");
    }
}

void BridgeRouter::dispatch_message(const std::shared_ptr<WindowEntry>& caller,
                                    bridge::BridgeRequest request) {
    // Read out before `request` is moved into `dispatch`.
    uint32_t callback = request.callback, error = request.error;
    std::weak_ptr<WindowEntry> weak_caller = caller;
    dispatch(
        *caller, std::move(request),
        [weak_caller, callback, error](bridge::BridgeResponse response) {
            auto entry = weak_caller.lock();
            if (entry && entry->native)
                entry->native->evaluate_script(bridge::channel_script(response, callback, error));
        });
}

void BridgeRouter::dispatch(const WindowEntry& caller, bridge::BridgeRequest request,
                            std::function<void(bridge::BridgeResponse)> deliver) {
    bridge::Decision decision = m_access.decide(request, caller.label, caller.label);
    // Each transport has turned a wrong key away, and said so, where it read the key; the
    // decision's own check only keeps such a request from going further.
    if (decision.kind == bridge::Decision::Kind::WrongKey) return;
    Responder respond = responder(std::move(deliver));
    switch (decision.kind) {
        case bridge::Decision::Kind::Refused:
            return respond(bridge::BridgeResponse::fail(decision.refusal));
        case bridge::Decision::Kind::Application:
            // This program registers no application commands.
            return respond(bridge::BridgeResponse::fail(bridge::not_found_text(request.cmd)));
        case bridge::Decision::Kind::Channel:
            return respond(m_channels.fetch(decision.channel));
        // Returned on above; listed so that the switch names the kind.
        case bridge::Decision::Kind::WrongKey:
        case bridge::Decision::Kind::Plugin:
            break;
    }
    Plugin* plugin = m_plugins.find(decision.plugin);
    if (!plugin)
        return respond(bridge::BridgeResponse::fail(bridge::not_found_text(decision.command)));
    // The body and headers are moved into the call, while `decision.command` is left in place
    // because the failure texts below still name it.
    Invocation call{decision.command,
                    bridge::Arguments(std::move(request.body), decision.command),
                    std::move(decision.grants),
                    std::move(request.headers),
                    caller.label,
                    caller.label,
                    m_app()};
    bool known = false;
    // A plugin may answer through `respond` and then throw. The second answer given by a handler
    // below is then dropped by the responder, so the page still gets one.
    try {
        known = plugin->invoke(call, respond);
    } catch (const bridge::CommandError& failure) {
        return respond(bridge::BridgeResponse::fail(failure.value));
    } catch (const std::exception& failure) {
        return respond(bridge::BridgeResponse::fail(failure.what()));
    } catch (...) {
        log::error("plugin `" + decision.plugin + "` failed on `" + decision.command + "`");
        return respond(bridge::BridgeResponse::fail("command " + decision.command + " failed"));
    }
    // False from the plugin means that it does not know the command; with true, the answer is the
    // plugin's own to give, now or later.
    if (!known) respond(bridge::BridgeResponse::fail(bridge::not_found_text(decision.command)));
}

// Every copy of the returned responder shares one `deliver`, and captures no `this`, so a plugin
// may answer after the router has gone. The slot is touched only inside `ui.run`, which is why it
// needs no lock.
Responder BridgeRouter::responder(std::function<void(bridge::BridgeResponse)> deliver) const {
    auto once = std::make_shared<std::function<void(bridge::BridgeResponse)>>(std::move(deliver));
    return [once, ui = m_ui](bridge::BridgeResponse response) {
        ui.run([once, response = std::move(response)]() mutable {
            // The slot is emptied before the call, so a second answer, even one made from within
            // the first delivery, finds nothing to run.
            if (auto first = std::exchange(*once, nullptr)) first(std::move(response));
        });
    };
}

}  // namespace quillmark::shell
