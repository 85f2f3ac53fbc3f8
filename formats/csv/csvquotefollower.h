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
//
// It also tells whether a field may be longer than a given number of units
// (the reader names such a field as cut): a quoted section that long, or a
// stretch that long without a delimiter or line end, which is found from one
// of them in every aligned block of half that length (a longer stretch
// covers a whole block).
template <typename Unit>
class CsvQuoteFollower
{
public:
    CsvQuoteFollower(char delimiter, std::size_t longestField)
        : m_delimiter(Unit(delimiter)), m_longestField(longestField), m_blockSize(std::max<std::size_t>(1, longestField / 2))
    {
    }

    // The next units of the file, after those given before (and after its
    // byte-order mark).
    void feed(const Unit* begin, const Unit* end)
    {
        followBlocks(begin, end);
        const Unit* at = begin;
        if (at != end && m_quoteAtEnd) {
            // The quote that ended the last piece, inside quotes.
            m_quoteAtEnd = false;
            if (*at == quote)
                ++at; // "" is one quote
            else
                closeBefore(*at, m_offset - 1);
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
                if (m_inQuotes)
                    m_openedAt = m_offset + std::size_t(found - begin);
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
            closeBefore(found[1], m_offset + std::size_t(found - begin));
            at = found + 1;
        }
        if (begin != end) {
            m_last = end[-1];
            m_started = true;
        }
        m_offset += std::size_t(end - begin);
    }

    // A field may be longer than longestField units (valid once the whole
    // file was given and no text followed a closing quote).
    bool mayHoldLongerField() const
    {
        return m_longQuotedSection || m_blockWithoutFieldEnd || (m_inQuotes && m_offset - m_openedAt > m_longestField);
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
    void closeBefore(Unit next, std::size_t closedAt)
    {
        m_inQuotes = false;
        if (closedAt - m_openedAt > m_longestField)
            m_longQuotedSection = true;
        if (!endsField(next))
            m_textAfterClosingQuote = true;
    }

    // Whether each whole block of the units holds a delimiter or line end.
    void followBlocks(const Unit* begin, const Unit* end)
    {
        const std::size_t from = m_offset;
        const std::size_t to = m_offset + std::size_t(end - begin);
        while (!m_blockWithoutFieldEnd) {
            const std::size_t blockEnd = m_blockStart + m_blockSize;
            if (!m_blockHasFieldEnd) {
                const Unit* first = begin + (std::max(m_blockStart, from) - from);
                const Unit* last = begin + (std::min(blockEnd, to) - from);
                m_blockHasFieldEnd = std::any_of(first, last, [this](Unit unit) { return endsField(unit); });
            }
            if (blockEnd > to)
                break;
            if (!m_blockHasFieldEnd)
                m_blockWithoutFieldEnd = true;
            m_blockStart = blockEnd;
            m_blockHasFieldEnd = false;
        }
    }

    Unit m_delimiter;
    std::size_t m_longestField;
    std::size_t m_blockSize;
    std::size_t m_offset = 0;   // units given before the current piece
    std::size_t m_openedAt = 0; // of the last opening quote
    std::size_t m_blockStart = 0;
    bool m_blockHasFieldEnd = false;
    bool m_blockWithoutFieldEnd = false;
    bool m_longQuotedSection = false;
    Unit m_last = 0;
    bool m_started = false;
    bool m_inQuotes = false;
    bool m_quoteAtEnd = false;
    bool m_textAfterClosingQuote = false;
};

} // namespace formats

#endif
