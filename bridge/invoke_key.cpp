/*
 * Creates the launch's key and compares candidates with it. generate collects 16 random bytes and
 * has z85_encode turn them into the text that matches later compares against.
 */
#include "bridge/invoke_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quillmark::bridge {

std::optional<std::string> z85_encode(std::span<const uint8_t> bytes) {
    static constexpr char kAlphabet[] =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    if (bytes.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // The first byte is the most significant, and the digits are filled in from the back.
        // Bytes 0, 0, 0, 86 make 86, which is 1 * 85 + 1, so the group is "00011". Five digits
        // suffice because 85^5 exceeds 2^32.
        uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                         (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = kAlphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::optional<InvokeKey> InvokeKey::generate(std::string& error) {
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from what is filled.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return std::nullopt;
        }
        filled += static_cast<size_t>(got);
    }
    return InvokeKey(*z85_encode(bytes));
}

bool InvokeKey::matches(std::string_view candidate) const {
    // Every byte of the longer text is looked at, whatever matches on the way.
    size_t length = std::max(m_text.size(), candidate.size());
    // Unequal lengths count as a difference from the start; otherwise a candidate with extra zero
    // bytes would compare equal to the padding.
    unsigned char difference = m_text.size() == candidate.size() ? 0 : 1;
    for (size_t i = 0; i < length; ++i) {
        unsigned char a = i < m_text.size() ? static_cast<unsigned char>(m_text[i]) : 0;
        unsigned char b = i < candidate.size() ? static_cast<unsigned char>(candidate[i]) : 0;
        difference |= a ^ b;
    }
    return difference == 0;
}

}  // namespace quillmark::bridge
