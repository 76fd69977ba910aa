#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

// A stand-in for the desktop's settings portal (org.freedesktop.portal.Desktop, interface
// org.freedesktop.portal.Settings) on the session bus, on a connection and a thread of its own.
namespace quillmark::testing {

class SettingsPortalStandIn {
  public:
    enum class Answers {
        ReadOne,      // ReadOne answers with the reply; Read too
        ReadAlone,    // a portal of the first version: ReadOne is unknown, Read answers
        NeverAnswer,  // calls are taken and never answered while the stand-in lives
    };
    // `reply` is the whole reply in GVariant text, "(<uint32 1>,)" say: of any type, so that a
    // hostile portal can be played.
    SettingsPortalStandIn(Answers answers, std::string reply);
    ~SettingsPortalStandIn();
    SettingsPortalStandIn(const SettingsPortalStandIn&) = delete;
    SettingsPortalStandIn& operator=(const SettingsPortalStandIn&) = delete;

    // Emits SettingChanged with these parameters, in GVariant text (any type), and waits until
    // the message has left for the bus.
    void emit_setting_changed(const std::string& parameters);

    struct State;

  private:
    std::unique_ptr<State> m_state;
};

}  // namespace quillmark::testing
