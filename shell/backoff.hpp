#pragma once

#include <algorithm>
#include <chrono>

namespace quillmark::shell {

// `first` doubled `doublings` times, but never more than `longest`. The doubling stops at the
// limit long before it could overflow, however many doublings are asked for.
inline std::chrono::milliseconds doubled_delay(std::chrono::milliseconds first,
                                               std::chrono::milliseconds longest, int doublings) {
    std::chrono::milliseconds delay = first;
    for (int i = 0; i < doublings && delay < longest; ++i) delay *= 2;
    return std::min(delay, longest);
}

}  // namespace quillmark::shell
