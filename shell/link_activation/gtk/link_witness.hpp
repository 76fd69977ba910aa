#pragma once

#include <webkit2/webkit2.h>

#include "shell/link_activation/link_activation.hpp"
#include "shell/toolkit/compat.hpp"
#include "shell/toolkit/gobject_ptr.hpp"

namespace quillmark::shell::gtk {

using toolkit::MessageArgument;
using toolkit::SignalConnection;

// The script world in which the witness of a person's link activations runs, apart from the
// page's and from the message channel's.
inline constexpr const char* kLinkWorld = "quillmark-links";

// Hears, through a script of its own world in every frame of a web view, each link a person
// activates there, and vouches for one navigation to that link (see LinkActivations).
class LinkWitness {
  public:
    // Adds the script and its message handler to `content`, which outlives this.
    explicit LinkWitness(WebKitUserContentManager* content);
    ~LinkWitness();
    LinkWitness(const LinkWitness&) = delete;
    LinkWitness& operator=(const LinkWitness&) = delete;

    // Whether the engine's navigation to `uri` comes of a person's activation of that link;
    // each activation vouches once.
    bool vouches_for(const char* uri);

  private:
    static gulong connect_messages(WebKitUserContentManager* content, LinkWitness* self);
    void on_message(MessageArgument message);

    WebKitUserContentManager* m_content;
    SignalConnection m_received;
    LinkActivations m_activations;
};

}  // namespace quillmark::shell::gtk
