#pragma once

#include <cstddef>
#include <deque>
#include <string>

// Where the find bar stands among the matches of its text in the page. The engine finds and
// counts the matches but tells only how many there are, not which one it has selected; the
// bar keeps that itself from the steps it asked for, in the order the engine answers them.
namespace quillmark::shell {

// The engine counts no further than this many matches; more reads "more than 1000 matches".
inline constexpr unsigned kMostMatchesCounted = 1000;

class FindMatches {
  public:
    // A search for a new text, or a step to the next or the previous match (wrapping around).
    enum class Step { First, Next, Previous };

    // A step asked of the engine, answered later by found() or not_found().
    void asked(Step step);
    // The engine's answers, in the order of the steps: the text found, with the number of its
    // matches in the page (more than kMostMatchesCounted when the engine stopped counting); or
    // not found at all. An answer to no step asked (one that came after a reset) changes nothing.
    void found(unsigned count);
    void not_found();
    // A new page, or a text cleared: no step is waited for any longer.
    void reset();

    // The line beside the find bar's entry: "" before an answer, "Not found", "3 of 12", or
    // "more than 1000 matches".
    std::string status() const;
    // The match selected, from 1, and how many there are; 0 and 0 when there is none.
    unsigned index() const { return m_index; }
    unsigned count() const { return m_count; }

  private:
    std::deque<Step> m_waiting;
    bool m_answered = false;
    unsigned m_index = 0;
    unsigned m_count = 0;  // kMostMatchesCounted + 1 once the engine stopped counting
};

}  // namespace quillmark::shell
