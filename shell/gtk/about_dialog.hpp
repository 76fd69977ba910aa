#pragma once

#include <gtk/gtk.h>

#include "shell/core/backend.hpp"

namespace quillmark::shell::gtk {

// The standard GTK About dialog, one for the application: opening it again presents the same
// dialog. Not a window of the program: the shell does not count it, and it goes with this.
class AboutDialog {
  public:
    AboutDialog() = default;
    ~AboutDialog();
    AboutDialog(const AboutDialog&) = delete;
    AboutDialog& operator=(const AboutDialog&) = delete;

    // Transient for the application's most recently focused window that is shown.
    void show(GtkApplication* application, const AboutFacts& facts);
    GtkWidget* widget() const { return m_dialog; }

  private:
    void set_logo();

    GtkWidget* m_dialog = nullptr;  // cleared by GTK when the dialog is destroyed
    AboutFacts m_facts;
};

}  // namespace quillmark::shell::gtk
