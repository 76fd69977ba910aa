#pragma once

#include <glib.h>

#include <memory>
#include <utility>

// Owners of GLib's own resources, for every layer that uses GLib: each releases what it holds
// when it goes, so that nothing is released by hand.
namespace quillmark::shell::glib {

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
using GKeyFilePtr = GOwned<GKeyFile, g_key_file_free>;
using GListPtr = GOwned<GList, g_list_free>;  // the list only, not what it holds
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

// A source of the default main context (a timeout, an idle call), removed when its owner goes
// or is given another. A source that has run its last time (its callback returned
// G_SOURCE_REMOVE) must be let go with forget(), for GLib has already removed it.
class SourceId {
  public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    SourceId(SourceId&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            remove();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;
    ~SourceId() { remove(); }

    // Removes the source, if one is held.
    void remove() {
        if (m_id) g_source_remove(std::exchange(m_id, 0));
    }
    // The source ended by itself: nothing to remove.
    void forget() { m_id = 0; }
    guint get() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }

  private:
    guint m_id = 0;
};

}  // namespace quillmark::shell::glib
