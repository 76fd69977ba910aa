#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

#include "shell/glib/owned.hpp"

namespace quillmark::shell::toolkit {

// Owns one reference to a GObject. adopt() takes over a reference the caller owns (sinking a
// floating one); borrow() adds a reference to a pointer the caller only borrows.
//
// A new toplevel GtkWindow (gtk_window_new, g_object_new of a GtkWindow type, a dialog) is the
// exception to adopt(): it is not floating, and the reference it comes with belongs to GTK,
// which drops it when the window is destroyed. Hold such a window with borrow(), so that the
// pointer stays valid until the holder lets go, after gtk_widget_destroy.
template <typename T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* object) {
        GObjectPtr ptr;
        if (object && g_object_is_floating(object)) g_object_ref_sink(object);
        ptr.m_object = object;
        return ptr;
    }
    static GObjectPtr borrow(T* object) {
        GObjectPtr ptr;
        if (object) g_object_ref(object);
        ptr.m_object = object;
        return ptr;
    }

    GObjectPtr(const GObjectPtr& other) : m_object(other.m_object) {
        if (m_object) g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr() {
        if (m_object) g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

  private:
    T* m_object = nullptr;
};

// Owns a list of GObjects and a reference to each, as GLib's g_..._get_all() calls give them.
inline void free_object_list(GList* list) {
    g_list_free_full(list, g_object_unref);
}
using GObjectListPtr = glib::GOwned<GList, free_object_list>;

// A signal handler connection that is undone when its owner goes.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    SignalConnection(SignalConnection&& other) noexcept
        : m_instance(nullptr), m_id(std::exchange(other.m_id, 0)) {
        if (other.m_instance) {
            g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
            m_instance = std::exchange(other.m_instance, nullptr);
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
    }
    SignalConnection& operator=(SignalConnection&&) = delete;
    SignalConnection(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (m_instance) {
            g_signal_handler_disconnect(m_instance, m_id);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
            m_instance = nullptr;
        }
    }

  private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

}  // namespace quillmark::shell::toolkit
