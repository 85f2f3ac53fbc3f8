#ifndef CSVQUOTEFOLLOWER_H
#define CSVQUOTEFOLLOWER_H

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace formats {

// Follows the quotes of a delimited text's units (bytes of an 8-bit file,
// UTF-16 code units of a UTF-16 one) as the csv reader splits them into
// fields, without splitting or copying anything: a quote opens a quoted field
// only at the start of a field, "" inside quotes is one quote, and the next
// quote closes them.
//
// It tells the two things that make a field's text other than runs of the
// file's units with some quotes left out: a closing quote that more text of
// the same field follows ("ab"cd reads abcd, so "bc" stands in the text but
// not in the file), and a quoted field that is never closed (the reader names
// that file as damaged). In every other field, text without a quote is a run
// of the file's units.
template <typename Unit>
class CsvQuoteFollower
{
public:
    explicit CsvQuoteFollower(char delimiter) : m_delimiter(Unit(delimiter)) {}

    // The next units of the file, after those given before (and after its
    // byte-order mark).
    void feed(const Unit* begin, const Unit* end)
    {
        const Unit* at = begin;
        if (at != end && m_quoteAtEnd) {
            // The quote that ended the last piece, inside quotes.
            m_quoteAtEnd = false;
            if (*at == quote)
                ++at; // "" is one quote
            else
                closeBefore(*at);
        }
        while (at != end && !m_textAfterClosingQuote) {
            const Unit* found = findQuote(at, end);
            if (found == end)
                break;
            if (!m_inQuotes) {
                const Unit before = found == begin ? m_last : found[-1];
                const bool atFieldStart = (found == begin && !m_started) || endsField(before);
                // Elsewhere a quote is text of its unquoted field.
                m_inQuotes = atFieldStart;
                at = found + 1;
                continue;
            }
            if (found + 1 == end) {
                m_quoteAtEnd = true;
                at = end;
                break;
            }
            if (found[1] == quote) {
                at = found + 2;
                continue;
            }
            closeBefore(found[1]);
            at = found + 1;
        }
        if (begin != end) {
            m_last = end[-1];
            m_started = true;
        }
    }

    // A closing quote is followed by more text of its field.
    bool textAfterClosingQuote() const { return m_textAfterClosingQuote; }
    // The units given end inside a quoted field that never closes (valid
    // once the whole file was given and no text followed a closing quote).
    bool endsInsideQuotes() const { return m_inQuotes && !m_quoteAtEnd; }

private:
    static constexpr Unit quote = Unit('"');

    static const Unit* findQuote(const Unit* begin, const Unit* end)
    {
        if constexpr (sizeof(Unit) == 1) {
            const void* found = std::memchr(begin, '"', std::size_t(end - begin));
            return found ? static_cast<const Unit*>(found) : end;
        } else {
            return std::find(begin, end, quote);
        }
    }

    bool endsField(Unit unit) const { return unit == m_delimiter || unit == Unit('\n') || unit == Unit('\r'); }

    // A quote inside quotes that next does not double closes them.
    void closeBefore(Unit next)
    {
        m_inQuotes = false;
        if (!endsField(next))
            m_textAfterClosingQuote = true;
    }

    Unit m_delimiter;
    Unit m_last = 0;
    bool m_started = false;
    bool m_inQuotes = false;
    bool m_quoteAtEnd = false;
    bool m_textAfterClosingQuote = false;
};

} // namespace formats

#endif
