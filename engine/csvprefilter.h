#ifndef CSVPREFILTER_H
#define CSVPREFILTER_H

#include "engine/keywordsearch.h"

#include <atomic>
#include <memory>

class TextKeywordSet;
class TextScanner;

namespace filesearch {

// Tells from the raw bytes of a comma-separated file, without splitting it
// into cells or decoding them, that none of its cells can hold a keyword, so
// that the file need not be read cell by cell.
//
// The bytes go through the byte scanner (TextScanner) in the file's encoding
// as the one encoding rule tells it, with the letter case of spreadsheets
// (exact only where the options say so), and through a follower of the
// file's quotes (formats::CsvQuoteFollower). A cell's text is its field's
// units with the quoting taken out: "" inside quotes is one quote, and the
// quotes around a quoted field go. A keyword without a quote, the delimiter
// or a line end in it that stands in a cell therefore stands in the bytes as
// well, unless more text of a field follows its closing quote ("ab"cd reads
// abcd): there, and wherever the scanner finds a keyword or cannot tell (a
// character that lower-cases to an ASCII letter), the file is read cell by
// cell.
//
// What the reader names about a file (a quoted field that never closes, a
// field too long to search whole) is told apart too: such a file is measured
// by the reader even when no cell can hold a keyword.
class CsvPrefilter
{
public:
    // Whether the check is sound for the options' keywords: none empty (it
    // stands in every cell), none with a quote, comma or line end, every one
    // in ASCII for a search in any letter case, and none with a character
    // that decoding can make of bytes it does not encode to (U+FFFD, a C1
    // control, a lone surrogate).
    static bool fits(const keywordsearch::MatchOptions& options);

    explicit CsvPrefilter(const keywordsearch::MatchOptions& options);
    ~CsvPrefilter();
    CsvPrefilter(const CsvPrefilter&) = delete;
    CsvPrefilter& operator=(const CsvPrefilter&) = delete;

    struct Verdict {
        // False when no cell can hold a keyword (or the search was stopped).
        bool cellsMayMatch = true;
        // The reader may have damage to name: a quoted field that runs to the
        // end, or a file long enough for a field to be cut.
        bool damagePossible = false;
    };

    // Reads the file from its start through the descriptor (by offset: the
    // descriptor's own offset is left where it is). A file that cannot be
    // read is left to the reader, which names the reason.
    Verdict check(int descriptor, const std::atomic<bool>& stop);

private:
    std::unique_ptr<TextScanner> m_scanner;
};

} // namespace filesearch

#endif
