/*
 * Answers the requests web views make on two custom schemes. register_schemes installs one
 * callback per scheme on an engine context; each callback finds its handler through object data
 * that attach_scheme_handlers put on the web view. A local request is answered within its
 * callback. A bridge request is first put to the delegate with its head alone, and may then wait
 * in a map of open requests while its body is read and until the delegate answers. Being in that
 * map means not yet finished: whoever takes an entry out finishes its request, and later callbacks
 * that miss the id do nothing.
 */
#include "shell/gtk/scheme_requests.hpp"

#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/text.hpp"
#include "bridge/request.hpp"
#include "bridge/response.hpp"
#include "pages/local_page.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GBytesPtr;
using glib::GErrorPtr;
using glib::out;
using toolkit::GObjectPtr;
using toolkit::guarded;

namespace {

// The callbacks cast the untyped pointer found under a key, so each key must stay with one type:
// this one with LocalSchemeHandler, the next with BridgeSchemeRequests.
constexpr const char* kLocalHandlerKey = "quillmark-local-scheme";
constexpr const char* kBridgeHandlerKey = "quillmark-bridge-scheme";
// Bodies are read in steps of this size, on the UI thread's loop, between other events.
constexpr gsize kBodyChunk = 256 * 1024;

using ResponseHeaders = std::vector<std::pair<std::string, std::string>>;

// Finishes `request` with a complete response whose body is `bytes`.
void finish_request(WebKitURISchemeRequest* request, int status, const ResponseHeaders& headers,
                    GBytesPtr bytes) {
    gsize size = g_bytes_get_size(bytes.get());
    // The stream holds its own reference to the bytes, so they outlive this function for as long
    // as the engine still reads.
    auto stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Header names are case-insensitive; lowered, they need only one comparison below. Appending,
    // rather than replacing, keeps a name that comes twice as two headers.
    for (const auto& [name, value] : headers) {
        std::string lower = ascii_lower(name);
        soup_message_headers_append(soup_headers, lower.c_str(), value.c_str());
        // The response keeps its content type apart from the headers, so it is set in both places.
        if (lower == "content-type")
            webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// The body's memory passes to the engine as is, without a copy.
void finish_request(WebKitURISchemeRequest* request, int status, const ResponseHeaders& headers,
                    Bytes body) {
    // The size has to be read before release() gives the buffer away. From then on the GBytes owns
    // it and calls free() when its last reference goes, which can be well after this returns. A
    // null buffer becomes an empty GBytes.
    size_t size = body.size();
    uint8_t* data = body.release();
    finish_request(request, status, headers,
                   GBytesPtr(data ? g_bytes_new_with_free_func(data, size, free, data)
                                  : g_bytes_new(nullptr, 0)));
}

void finish_request(WebKitURISchemeRequest* request, bridge::SchemeResponse response) {
    // The string moves to the heap before its data() is taken: a short string keeps its characters
    // inside the object itself, so a pointer into the local one would dangle once this returns.
    // The GBytes deletes the string when it is done.
    auto* owned = new std::string(std::move(response.body));
    finish_request(request, response.status, response.headers,
                   GBytesPtr(g_bytes_new_with_free_func(
                       owned->data(), owned->size(),
                       [](gpointer text) { delete static_cast<std::string*>(text); }, owned)));
}

// A failed load: the page's request rejects, with nothing it could take for an answer.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, code, text));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Reads what a body has ready, up to a first part, without waiting; gives whether that was all
// of it. The engine's body streams are pollable and hold ordinary commands' bodies in memory,
// so those are taken here in one go instead of over several turns of the loop.
bool read_ready(GInputStream* stream, std::string& body) {
    // A stream that cannot be polled could block the UI thread here, so it is left untouched to
    // the asynchronous reader.
    if (!G_IS_POLLABLE_INPUT_STREAM(stream) ||
        !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream)))
        return false;
    // The limit is tested before each read, so short reads can pass it by less than one buffer. A
    // body of exactly 1 MiB read in 64 full buffers ends the loop before its end is seen; the
    // asynchronous reader then gets an empty chunk and hands it over.
    constexpr gsize kAtOnce = 1024 * 1024;
    char buffer[16384];
    while (body.size() < kAtOnce) {
        gssize got = g_pollable_input_stream_read_nonblocking(
            G_POLLABLE_INPUT_STREAM(stream), buffer, sizeof buffer, nullptr, nullptr);
        // Not ready, or failed: the asynchronous reader waits, or reports the failure.
        if (got < 0) return false;
        if (got == 0) return true;
        // What is gathered here stays in `body` even when the result is false; the asynchronous
        // reader appends after it.
        body.append(buffer, static_cast<size_t>(got));
    }
    return false;
}

bridge::Headers read_headers(WebKitURISchemeRequest* request) {
    bridge::Headers headers;
    SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!soup_headers) return headers;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
    return headers;
}

void on_local_request(WebKitURISchemeRequest* request, gpointer) {
    // Set just before each attempt to finish the request, so that a failure inside that attempt
    // does not make the second function finish it again. A failure while the page is being looked
    // up leaves it false, and the request ends with an error.
    bool done = false;
    guarded(
        "the local scheme",
        [&] {
            WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
            auto* handler = view ? static_cast<LocalSchemeHandler*>(
                                       g_object_get_data(G_OBJECT(view), kLocalHandlerKey))
                                 : nullptr;
            const char* uri = webkit_uri_scheme_request_get_uri(request);
            // A view that is gone, detached handlers, a missing store and a missing address all
            // give the page a plain 404 with no body.
            if (!handler || !handler->store || !uri) {
                done = true;
                finish_request(request, 404, {}, Bytes());
                return;
            }
            pages::LocalResponse response =
                pages::respond_local(*handler->store, handler->origin, uri);
            done = true;
            finish_request(request, response.status, response.headers, std::move(response.body));
        },
        [&] {
            if (!done) finish_with_error(request, G_IO_ERROR_FAILED, "the local scheme failed");
        });
}

void on_bridge_request(WebKitURISchemeRequest* request, gpointer) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* requests = view ? static_cast<BridgeSchemeRequests*>(
                                g_object_get_data(G_OBJECT(view), kBridgeHandlerKey))
                          : nullptr;
    if (!requests) {
        // The web view is gone, or is not one of ours.
        guarded("the bridge scheme", [&] {
            finish_request(request,
                           bridge::failure_response("failed to acquire webview reference"));
        });
        return;
    }
    requests->take(request);
}

}  // namespace

// Held by shared pointer, while reads and the delegate's answers keep only weak ones: whatever
// arrives after the owner is destroyed finds no state and is dropped.
struct BridgeSchemeRequests::State {
    struct Pending {
        // Our own reference, since the request must live past the scheme callback until it is
        // finished.
        GObjectPtr<WebKitURISchemeRequest> request;
        GObjectPtr<GInputStream> body_stream;
        GObjectPtr<GCancellable> cancellable;
        std::optional<bridge::PostHead> head;  // as the shell admitted it
        std::string body;
    };

    explicit State(WindowDelegate& d) : delegate(d) {}

    // Kept as a reference, so the delegate must outlive every call to take and every body still
    // being read.
    WindowDelegate& delegate;
    std::map<uint64_t, Pending> pending;
    // Ids only count up, so a late answer to a finished request cannot reach a newer one.
    uint64_t next_id = 1;

    // Takes the request out of the open ones and finishes it, if it is still open.
    void finish(uint64_t id, bridge::SchemeResponse response) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        // The entry leaves the map before the engine is called, so a second answer finds nothing;
        // the local keeps the request alive until it is finished.
        Pending done = std::move(it->second);
        pending.erase(it);
        finish_request(done.request.get(), std::move(response));
    }

    void fail(uint64_t id, GIOErrorEnum code, const char* text) {
        auto it = pending.find(id);
        if (it == pending.end()) return;
        Pending done = std::move(it->second);
        pending.erase(it);
        // Stops a read still under way; its callback then finds the id missing and returns. There
        // is no cancellable once the body has been handed over.
        if (done.cancellable) g_cancellable_cancel(done.cancellable.get());
        finish_with_error(done.request.get(), code, text);
    }

    static void read_next(const std::shared_ptr<State>& state, uint64_t id);
    void hand_over(const std::shared_ptr<State>& self, uint64_t id);
};

namespace {

// Allocated for each read and owned by that read's callback. It names the request by id, not by
// pointer, because the entry may be gone when the read ends.
struct ReadStep {
    std::weak_ptr<BridgeSchemeRequests::State> state;
    uint64_t id;
};

}  // namespace

// Reads one chunk, and its callback starts the next, so a request has at most one read under way.
// With full reads, a body of 1,500,000 bytes within the limit gives 1,048,576 to read_ready, then
// chunks of 262,144 and 189,280 here, then an empty one. The id must be open, or at() throws.
void BridgeSchemeRequests::State::read_next(const std::shared_ptr<State>& self, uint64_t request) {
    Pending& open = self->pending.at(request);
    g_input_stream_read_bytes_async(
        open.body_stream.get(), kBodyChunk, G_PRIORITY_DEFAULT, open.cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Owned from the first line, so the step is freed on every return below.
            std::unique_ptr<ReadStep> step(static_cast<ReadStep*>(data));
            GErrorPtr error;
            GBytesPtr chunk(
                g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, out(error)));
            auto state = step->state.lock();
            if (!state || !state->pending.count(step->id)) return;
            uint64_t id = step->id;
            guarded(
                "reading a bridge request's body",
                [&] {
                    if (!chunk) {
                        state->fail(id, G_IO_ERROR_FAILED, "the request body could not be read");
                        return;
                    }
                    Pending& reading = state->pending.at(id);
                    gsize size = g_bytes_get_size(chunk.get());
                    // An empty chunk is the end of the stream, not an error: the body is complete.
                    if (size == 0) return state->hand_over(state, id);
                    // Tested before appending, and counting what read_ready took; a body of
                    // exactly the limit still passes.
                    if (reading.body.size() + size > bridge::kMaxPostBody) {
                        if (reading.cancellable) g_cancellable_cancel(reading.cancellable.get());
                        return state->finish(id, bridge::payload_too_large_response());
                    }
                    reading.body.append(
                        static_cast<const char*>(g_bytes_get_data(chunk.get(), nullptr)), size);
                    read_next(state, id);
                },
                [&] { state->fail(id, G_IO_ERROR_FAILED, "the bridge failed"); });
        },
        new ReadStep{self, request});
}

// Passes the complete request to the delegate. The entry stays in the map with little more than
// its request, waiting for the answer.
void BridgeSchemeRequests::State::hand_over(const std::shared_ptr<State>& self, uint64_t id) {
    Pending& done = self->pending.at(id);
    // Everything needed is moved out before the delegate is called: it may answer at once, which
    // erases the entry and leaves `done` dangling. The head is known to be there, since take
    // refuses a request without one.
    bridge::PostHead head = std::move(*done.head);
    std::string body = std::move(done.body);
    done.head.reset();
    done.body_stream = {};
    done.cancellable = {};
    std::weak_ptr<State> weak = self;
    delegate.bridge_request(std::move(head), std::move(body),
                            [weak, id](bridge::SchemeResponse response) {
                                if (auto state = weak.lock())
                                    state->finish(id, std::move(response));
                            });
}

BridgeSchemeRequests::BridgeSchemeRequests(WindowDelegate& delegate)
    : m_state(std::make_shared<State>(delegate)) {}

BridgeSchemeRequests::~BridgeSchemeRequests() {
    finish_all();
}

void BridgeSchemeRequests::finish_all() {
    // Emptied before any request is finished, so that callbacks set off by the loop find nothing
    // open. The clear() is there because a moved-from map has no guaranteed content.
    auto pending = std::move(m_state->pending);
    m_state->pending.clear();
    for (auto& [id, open] : pending) {
        if (open.cancellable) g_cancellable_cancel(open.cancellable.get());
        // Guarded one by one, so that a failure with one request does not leave the others
        // unfinished.
        guarded("finishing a bridge request", [&] {
            finish_with_error(open.request.get(), G_IO_ERROR_CANCELLED, "the web view is gone");
        });
    }
}

void BridgeSchemeRequests::take(WebKitURISchemeRequest* request) {
    uint64_t id = m_state->next_id++;
    // A copy of the pointer keeps the state alive through this call, even if the delegate destroys
    // the owner meanwhile.
    std::shared_ptr<State> state = m_state;
    guarded(
        "the bridge scheme",
        [&] {
            const char* method = webkit_uri_scheme_request_get_http_method(request);
            const char* uri = webkit_uri_scheme_request_get_uri(request);
            // The body is left empty here: the delegate decides on method, address and headers
            // before any of it is read.
            BridgeAdmission admission = state->delegate.admit_bridge_request(bridge::HttpRequest{
                method ? method : "GET", uri ? uri : "", read_headers(request), {}});
            switch (admission.kind) {
                case BridgeAdmission::Kind::Answer:
                    return finish_request(request, admission.answer);
                case BridgeAdmission::Kind::Drop:
                    return finish_with_error(request, G_IO_ERROR_PERMISSION_DENIED,
                                             "the request was refused");
                case BridgeAdmission::Kind::ReadBody:
                    break;
            }
            State::Pending pending{GObjectPtr<WebKitURISchemeRequest>::borrow(request),
                                   {},
                                   {},
                                   std::move(admission.head),
                                   {}};
            if (!pending.head)
                return finish_with_error(request, G_IO_ERROR_FAILED, "the bridge failed");
            pending.body_stream =
                GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
            pending.cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
            GInputStream* body = pending.body_stream.get();
            // From here a null `body` means nothing is left to read, either because there was no
            // stream or because it was taken whole.
            if (body && read_ready(body, pending.body)) body = nullptr;
            // Has to come before both calls below, which look the entry up by id. The raw `body`
            // stays valid, as the stream's reference moves into the map.
            state->pending.emplace(id, std::move(pending));
            if (body) {
                State::read_next(state, id);
            } else {
                state->hand_over(state, id);
            }
        },
        [&] {
            // Once in the map, the request is failed through its entry, which also stops its read
            // and makes a later answer miss. Before that, only the engine's request exists to be
            // finished.
            if (state->pending.count(id)) {
                state->fail(id, G_IO_ERROR_FAILED, "the bridge failed");
            } else {
                finish_with_error(request, G_IO_ERROR_FAILED, "the bridge failed");
            }
        });
}

void register_schemes(WebKitWebContext* web_context) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    // The C functions need a terminated string, which the copy provides.
    std::string local(pages::kLocalScheme);
    webkit_web_context_register_uri_scheme(web_context, local.c_str(), on_local_request, nullptr,
                                           nullptr);
    // Secure, so that pages on it are a secure context; CORS-enabled, so that its responses'
    // Access-Control-Allow-Origin decides which other origins may read them.
    webkit_security_manager_register_uri_scheme_as_secure(security, local.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, local.c_str());
    // Secure, so that an https page may post to it; CORS-enabled, so that such a page's
    // preflight and post are answered by the bridge's own headers.
    webkit_web_context_register_uri_scheme(web_context, kBridgeScheme, on_bridge_request, nullptr,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, kBridgeScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBridgeScheme);
}

void attach_scheme_handlers(WebKitWebView* view, LocalSchemeHandler* local,
                            BridgeSchemeRequests* bridge) {
    // The view stores bare pointers and frees nothing: the caller keeps both handlers alive, and
    // detaches them before they go. Requests made after that get the 404 or the bridge's failure
    // response.
    g_object_set_data(G_OBJECT(view), kLocalHandlerKey, local);
    g_object_set_data(G_OBJECT(view), kBridgeHandlerKey, bridge);
}

}  // namespace quillmark::shell::gtk
