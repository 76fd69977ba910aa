#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quillmark::shell::gtk {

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

// Owns a GLib value that is not a GObject (GBytes, GError, a string...), released with its own
// function.
template <auto Release>
struct GReleaser {
    template <typename T>
    void operator()(T* value) const {
        if (value) Release(value);
    }
};
template <typename T, auto Release>
using GOwned = std::unique_ptr<T, GReleaser<Release>>;

using GBytesPtr = GOwned<GBytes, g_bytes_unref>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GCharPtr = GOwned<char, g_free>;
using GVariantPtr = GOwned<GVariant, g_variant_unref>;
using GMainLoopPtr = GOwned<GMainLoop, g_main_loop_unref>;

// Lends an owner to a C call that gives its result through an out-parameter, a GError** above
// all, and puts what the call left there into the owner at the end of the full expression:
//   GErrorPtr error;
//   if (!g_application_register(application, nullptr, out(error))) report(error->message);
// The owner gives up what it held before: GLib wants an empty error to fill.
template <typename Owner>
class OutParameter {
  public:
    explicit OutParameter(Owner& owner) : m_owner(owner) {}
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;
    ~OutParameter() { m_owner.reset(m_value); }

    operator typename Owner::pointer *() { return &m_value; }

  private:
    Owner& m_owner;
    typename Owner::pointer m_value = nullptr;
};

template <typename Owner>
OutParameter<Owner> out(Owner& owner) {
    return OutParameter<Owner>(owner);
}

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

}  // namespace quillmark::shell::gtk
