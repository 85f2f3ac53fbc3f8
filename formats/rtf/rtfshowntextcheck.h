#ifndef RTFSHOWNTEXTCHECK_H
#define RTFSHOWNTEXTCHECK_H

#include "formats/rtf/rtfmarkuppicker.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Proves from the raw bytes of a rich-text file that the text it shows holds
// no occurrence of a keyword that the bytes themselves do not hold, so that a
// search of the raw bytes already found all there is and the file need not
// be decoded. A keyword can only be made by the decoder where a character it
// outputs does not stand in the file (an escape, \uN, \'hh, a control symbol
// or word) or where two characters that it puts side by side do not stand
// side by side (markup, a hidden group, \bin or a line break between them).
// The check looks at each such place after a byte that stands before another
// one in some keyword and follows the markup to the next character shown; it
// says no wherever it cannot tell.
//
// It vouches for keywords of printable ASCII without backslashes or braces
// only; for a caseless search (ASCII letters in any case) also only for a
// file without bytes above ASCII, \'hh and \uN.
class RtfShownTextCheck
{
public:
    // The keywords as searched; false when the check cannot vouch for them.
    bool setKeywords(const std::vector<QByteArray>& keywords, bool caseless);
    // Starts a new file.
    void reset();
    // Follows the file: data holds all its bytes so far, from its start.
    // False once the shown text may hold an occurrence that the bytes do not;
    // atEndOfFile when no byte follows.
    bool follow(const char* data, std::size_t length, bool atEndOfFile);

private:
    enum class Verdict { Safe, Unsafe, NeedMore };
    Verdict inspectEscape(const unsigned char* data, std::size_t at, std::size_t length, bool atEnd) const;
    Verdict followShownText(const unsigned char* data, std::size_t at, std::size_t length, bool atEnd,
                            unsigned char before) const;
    Verdict joinsKeyword(const unsigned char* data, std::size_t junction, std::size_t next,
                         std::size_t length, bool atEnd) const;
    bool pair(unsigned char a, unsigned char b) const { return m_pairs[std::size_t(a) * 256 + b]; }

    bool m_usable = false;
    bool m_caseless = false;
    std::array<unsigned char, 256> m_before{}; // 1: the byte stands before another in some keyword
    RtfMarkupPicker m_picker;        // the bytes to look at closely
    std::vector<bool> m_pairs;       // a * 256 + b: "ab" stands in some keyword
    std::vector<QByteArray> m_keywords; // lower-cased for a caseless search; empty for many
    std::size_t m_checked = 0;       // bytes of the file checked
    bool m_failed = false;
};

#endif
