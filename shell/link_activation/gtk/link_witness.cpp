/*
 * Puts a script into every frame to report link activations, and matches the engine's navigations
 * against those reports. Each message passes from the signal through on_message into the single
 * pending activation that LinkActivations holds, and vouches_for takes it from there. A report
 * therefore has to arrive before the navigation is asked about. Messages of another shape are
 * dropped without a word.
 */
#include "shell/link_activation/gtk/link_witness.hpp"

#include <optional>
#include <string>

#include "bridge/scripts.hpp"
#include "shell/toolkit/guard.hpp"

namespace quillmark::shell::gtk {

using glib::GCharPtr;
using glib::GOwned;
using toolkit::GObjectPtr;
using toolkit::guarded;
using toolkit::message_value;

namespace {

// The signal's detail, the script and the registration must all use this one name, or the messages
// would not arrive.
constexpr const char* kHandler = "linkActivation";

using UserScriptPtr = GOwned<WebKitUserScript, webkit_user_script_unref>;

// An index past the end gives JavaScript's undefined, which is not a string, so a short array also
// ends as nullopt.
std::optional<std::string> string_at(JSCValue* array, guint index) {
    auto item = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property_at_index(array, index));
    if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
    GCharPtr text(jsc_value_to_string(item.get()));
    return text ? std::optional<std::string>(text.get()) : std::nullopt;
}

}  // namespace

// Called while the members are still being initialised: m_activations comes after m_received and
// does not exist yet, so self is only stored here. Connecting before the handler is registered
// means no message can be missed.
gulong LinkWitness::connect_messages(WebKitUserContentManager* content, LinkWitness* self) {
    const std::string signal = std::string("script-message-received::") + kHandler;
    return g_signal_connect(
        content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, MessageArgument message, gpointer me) {
            guarded("a link activation",
                    [&] { static_cast<LinkWitness*>(me)->on_message(message); });
        }),
        self);
}

LinkWitness::LinkWitness(WebKitUserContentManager* content)
    : m_content(content), m_received(content, connect_messages(content, this)) {
    const std::string source =
        bridge::link_activation_script(kHandler, LinkActivations::kLongestAddress);
    UserScriptPtr script(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kLinkWorld, nullptr, nullptr));
    webkit_user_content_manager_add_script(m_content, script.get());
    // Only in the witness's world: the page's own scripts cannot post to it.
    webkit_user_content_manager_register_script_message_handler_in_world(m_content, kHandler,
                                                                         kLinkWorld);
}

LinkWitness::~LinkWitness() {
    // The callback holds a plain pointer to this, and m_activations is destroyed before
    // m_received, so the signal is cut first, while both still exist.
    m_received.disconnect();
    webkit_user_content_manager_unregister_script_message_handler_in_world(m_content, kHandler,
                                                                           kLinkWorld);
}

bool LinkWitness::vouches_for(const char* uri) {
    // An activation received at 0 ms and asked about at 400 ms gives true, and false if asked
    // again; first asked about at 1200 ms it gives false. A null address leaves the pending
    // activation alone.
    return uri && m_activations.take(uri, LinkActivations::Clock::now());
}

void LinkWitness::on_message(MessageArgument message) {
    JSCValue* value = message_value(message);
    if (!value || !jsc_value_is_array(value)) return;
    std::optional<std::string> kind = string_at(value, 0);
    std::optional<std::string> address = string_at(value, 1);
    if (!kind || !address) return;
    if (*kind == "activated") {
        // The lifetime runs from the message's arrival here, not from a time the script reports.
        m_activations.activated(*address, LinkActivations::Clock::now());
    } else if (*kind == "ended") {
        // Clears the pending activation only if the address matches, so a late end for one link
        // does not cancel a newer activation of another.
        m_activations.ended(*address);
    }
}

}  // namespace quillmark::shell::gtk
