#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>

namespace quillmark::shell::downloads {

// Which downloads write now. The engine's network process writes them, not a thread of ours,
// but each holds a file open and a connection: at most kActive at once, the rest wait in turn
// (the engine holds a download until its destination is given), and past kWaiting more are
// refused, as nobody clicks that fast.
class TransferQueue {
  public:
    static constexpr std::size_t kActive = 4;
    static constexpr std::size_t kWaiting = 64;

    enum class Admission { Now, Waits, Refused };
    Admission admit(uint64_t id);
    // `id` is done, however it ended (waiting ones too): the one that writes next, if any.
    std::optional<uint64_t> done(uint64_t id);

  private:
    std::set<uint64_t> m_active;
    std::deque<uint64_t> m_waiting;
};

}  // namespace quillmark::shell::downloads
