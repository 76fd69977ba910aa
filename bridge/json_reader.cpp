#include "bridge/json_reader.hpp"

#include <utility>
#include <vector>

#include "base/url.hpp"

namespace quillmark::bridge {
namespace {

using json = nlohmann::json;

// Builds the value from the parser's events with a stack of open containers instead of the
// call stack, so that nesting costs heap, and only up to the bound.
class Builder {
  public:
    Builder(json& root, const MemberCheck* check, const StopBefore* stop)
        : m_root(root), m_check(check), m_stop(stop) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(json::number_integer_t v) { return value(v); }
    bool number_unsigned(json::number_unsigned_t v) { return value(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return value(v); }
    bool binary(json::binary_t& v) { return value(std::move(v)); }
    bool string(json::string_t& v) {
        if (std::exchange(m_checking, false) && !m_check->accept(v)) {
            m_refused = true;
            return false;
        }
        return value(std::move(v));
    }

    bool start_object(std::size_t) { return open(json::value_t::object); }
    bool start_array(std::size_t) { return open(json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name) {
        if (m_stop && m_open.size() == 1 && (*m_stop)(name)) {
            m_stopped = true;
            return false;
        }
        json& object = *m_open.back();
        m_checking = m_check && m_open.size() == 1 && name == m_check->name;
        // A repeated name keeps its last value, as the engine's JSON.parse does.
        m_member = &object[std::move(name)];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& e) {
        m_error = short_parse_error(e.what());
        return false;
    }

    bool refused() const { return m_refused; }
    bool stopped() const { return m_stopped; }
    bool too_deep() const { return m_too_deep; }
    const std::string& error() const { return m_error; }

  private:
    template <typename V>
    bool value(V&& v) {
        m_checking = false;
        place(json(std::forward<V>(v)));
        return true;
    }

    json* place(json&& v) {
        if (m_open.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        json& parent = *m_open.back();
        if (parent.is_array()) {
            auto& elements = parent.get_ref<json::array_t&>();
            elements.push_back(std::move(v));
            return &elements.back();
        }
        *m_member = std::move(v);
        return m_member;
    }

    bool open(json::value_t type) {
        m_checking = false;
        if (m_open.size() >= kMaxJsonDepth) {
            m_too_deep = true;
            return false;
        }
        m_open.push_back(place(json(type)));
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    json& m_root;
    const MemberCheck* m_check;
    const StopBefore* m_stop;
    std::vector<json*> m_open;  // the containers not yet closed, outermost first
    json* m_member = nullptr;   // the object member the next value goes to
    bool m_checking = false;    // the next value is the checked member's
    bool m_refused = false;
    bool m_stopped = false;
    bool m_too_deep = false;
    std::string m_error;
};

}  // namespace

std::string short_parse_error(std::string_view message) {
    constexpr std::string_view kQuote = "; last read: '";
    size_t start = message.find(kQuote);
    if (start == std::string_view::npos || message.size() - start <= kQuote.size() + 1 ||
        message.back() != '\'') {
        return repair_utf8(message.substr(0, 4 * kMaxErrorExcerpt));
    }
    start += kQuote.size();
    std::string_view quoted = message.substr(start, message.size() - start - 1);
    if (quoted.size() <= kMaxErrorExcerpt) return repair_utf8(message);
    // The end of what was read is where the parser stopped: that part is kept.
    std::string out(message.substr(0, start));
    out += "...";
    out += quoted.substr(quoted.size() - kMaxErrorExcerpt);
    out += '\'';
    return repair_utf8(out);
}

JsonRead read_json(std::string_view text, const MemberCheck* check, const StopBefore* stop) {
    JsonRead read;
    Builder builder(read.value, check, stop);
    bool complete = false;
    try {
        complete = json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const json::exception& e) {
        read.error = short_parse_error(e.what());
        read.value = nullptr;
        return read;
    }
    if (complete) {
        read.outcome = JsonRead::Outcome::Read;
        return read;
    }
    // Stopped at a top-level name: every member before it is whole.
    if (builder.stopped()) {
        read.outcome = JsonRead::Outcome::Stopped;
        return read;
    }
    // What was built so far is thrown away; a half-built value is never handed on.
    read.value = nullptr;
    if (builder.refused()) {
        read.outcome = JsonRead::Outcome::Refused;
    } else if (builder.too_deep()) {
        read.error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } else {
        read.error = builder.error().empty() ? std::string("malformed JSON") : builder.error();
    }
    return read;
}

}  // namespace quillmark::bridge
