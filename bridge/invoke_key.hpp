#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmark::bridge {

// Z85 (the ZeroMQ base-85 encoding): four bytes become five characters. Gives nothing when the
// input is not a multiple of four bytes.
std::optional<std::string> z85_encode(std::span<const uint8_t> bytes);

// The per-launch secret that every page's transport script carries: 16 bytes from the operating
// system's random source, as 20 Z85 characters. Only pages of this launch know it.
class InvokeKey {
  public:
    // Nothing when the random source fails; `error` then says why.
    static std::optional<InvokeKey> generate(std::string& error);
    static InvokeKey from_text(std::string text) { return InvokeKey(std::move(text)); }

    const std::string& text() const { return m_text; }
    // Compares in time that does not depend on where the texts differ.
    bool matches(std::string_view candidate) const;

  private:
    explicit InvokeKey(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

}  // namespace quillmark::bridge
