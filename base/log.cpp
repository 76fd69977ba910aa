/*
 * Passes messages to one replaceable sink shared by all threads. The mutex guards the pointer, and
 * the atomic flag lets writers leave without locking when no sink is set.
 */
#include "base/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace quillmark::log {
namespace {

std::mutex g_mutex;
std::shared_ptr<const Sink> g_sink;
std::atomic<bool> g_enabled{false};

}  // namespace

void set_sink(Sink sink) {
    std::lock_guard lock(g_mutex);
    g_sink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    g_enabled.store(g_sink != nullptr, std::memory_order_release);
}

bool enabled() {
    return g_enabled.load(std::memory_order_acquire);
}

void write(Level level, std::string_view message) {
    if (!enabled()) return;
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(g_mutex);
        // The copy keeps the sink alive if another thread replaces it, and calling it unlocked
        // lets a sink log or change sinks without deadlock.
        sink = g_sink;
    }
    if (sink) (*sink)(level, message);
}

}  // namespace quillmark::log
