#include "formats/rtf/rtfshowntextcheck.h"

#include "formats/rtf/rtfcontrolwords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// A place where the shown text may leave the file's bytes: markup or a line
// end; for a caseless search, any byte above ASCII too.
bool isMarkup(unsigned char c)
{
    return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n';
}

// A control word at `at` (its first letter): its end, the meaning and the
// parameter. False when the bytes end before the word does.
struct ControlWord {
    RtfWordMeaning meaning;
    bool hasParameter = false;
    bool negative = false;
    long long parameter = 0;
    int length = 0;
    std::size_t end = 0; // after the word, its parameter and a space that ends it
};

bool readControlWord(const unsigned char* data, std::size_t at, std::size_t length, bool atEnd,
                     ControlWord& word)
{
    char name[32];
    std::size_t i = at;
    while (i < length && rtfIsLetter(data[i])) {
        if (word.length < int(sizeof name))
            name[word.length++] = char(data[i]);
        ++i;
    }
    if (i < length && (data[i] == '-' || rtfIsDigit(data[i]))) {
        word.hasParameter = true;
        word.negative = data[i] == '-';
        if (word.negative)
            ++i;
        while (i < length && rtfIsDigit(data[i])) {
            if (word.parameter < 1000000000LL)
                word.parameter = word.parameter * 10 + (data[i] - '0');
            ++i;
        }
    }
    if (i == length && !atEnd)
        return false;
    if (i < length && data[i] == ' ')
        ++i;
    word.end = i;
    word.meaning = rtfControlWord(name, word.length);
    return true;
}

// True when an odd number of backslashes ends at `end` (exclusive): the last
// of them starts an escape.
bool escapedAt(const unsigned char* data, std::size_t end)
{
    std::size_t count = 0;
    while (count < end && data[end - 1 - count] == '\\')
        ++count;
    return count % 2 == 1;
}

// True when the bytes before `at` end a control word (with its parameter) or
// an escaped byte, which show no ASCII character that a keyword may hold.
bool endsMarkup(const unsigned char* data, std::size_t at)
{
    std::size_t i = at;
    const std::size_t limit = at > 48 ? at - 48 : 0;
    while (i > limit && rtfIsDigit(data[i - 1]))
        --i;
    if (i > limit && data[i - 1] == '-')
        --i;
    const std::size_t digitsFrom = i;
    while (i > limit && rtfIsLetter(data[i - 1]))
        --i;
    if (i < digitsFrom && i > 0 && data[i - 1] == '\\' && escapedAt(data, i))
        return true; // a control word
    // \'hh
    return at >= 4 && data[at - 3] == '\'' && rtfHexValue(data[at - 2]) >= 0 && rtfHexValue(data[at - 1]) >= 0
           && escapedAt(data, at - 3);
}

// From just after a group's "{": past what leaves the group's next control
// word its first, as the decoder reads it (line ends, "\*", a broken \'
// whose bytes show nothing), to that word's backslash or whatever else comes.
// `star` tells whether "\*" came; `complete` is false where the bytes end
// before it is told.
std::size_t pastGroupStart(const unsigned char* data, std::size_t i, std::size_t length, bool& star,
                           bool& complete)
{
    star = false;
    complete = true;
    for (;;) {
        while (i < length && (data[i] == '\r' || data[i] == '\n'))
            ++i;
        if (i < length && data[i] != '\\')
            return i;
        if (i + 1 >= length) {
            complete = false;
            return i;
        }
        if (data[i + 1] == '*') {
            star = true;
            i += 2;
            continue;
        }
        if (data[i + 1] != '\'')
            return i;
        if (i + 2 >= length) {
            complete = false;
            return i;
        }
        if (rtfHexValue(data[i + 2]) < 0) {
            i += 2;
            continue;
        }
        if (i + 3 >= length) {
            complete = false;
            return i;
        }
        if (rtfHexValue(data[i + 3]) < 0) {
            i += 3;
            continue;
        }
        return i; // \'hh, a character
    }
}

// True when the group that opens at `open` is hidden by its first word, as
// the decoder tells it, from the bytes before `end` only.
bool opensHiddenGroup(const unsigned char* data, std::size_t open, std::size_t end)
{
    bool star = false;
    bool complete = true;
    const std::size_t i = pastGroupStart(data, open + 1, end, star, complete);
    if (!complete || i + 1 >= end || data[i] != '\\' || !rtfIsLetter(data[i + 1]))
        return false;
    ControlWord word;
    if (!readControlWord(data, i + 1, end, false, word))
        return false;
    return star || word.meaning.word == RtfWord::Hidden || word.meaning.word == RtfWord::FontTable;
}

// True when the byte at `at` stands in a hidden group: the innermost group
// around it, found by its braces within a few hundred bytes back, opens
// hidden. Groups inside keep it hidden; a brace that closed the group before
// `at` would have been matched on the way back. Only the bytes before `at`
// are read, so that the answer does not depend on how many follow.
bool inHiddenGroup(const unsigned char* data, std::size_t at)
{
    const std::size_t limit = at > 512 ? at - 512 : 0;
    int depth = 0;
    for (std::size_t i = at; i-- > limit;) {
        if ((data[i] != '{' && data[i] != '}') || escapedAt(data, i))
            continue;
        if (data[i] == '}')
            ++depth;
        else if (depth-- == 0)
            return opensHiddenGroup(data, i, at);
    }
    return false;
}

// Single-byte code pages whose bytes above ASCII all read as characters above
// ASCII (a double-byte one, or one like EBCDIC, is not told byte by byte).
bool readsAsciiAsAscii(long long page)
{
    return page == 0 || page == 437 || page == 850 || page == 852 || page == 855 || page == 857
           || (page >= 860 && page <= 866) || page == 869 || page == 874 || (page >= 1250 && page <= 1258)
           || page == 10000 || page == 10006 || page == 10007 || page == 10029 || page == 65001;
}

bool isDoubleByteCharset(long long charset)
{
    return charset == 128 || charset == 129 || charset == 130 || charset == 134 || charset == 136;
}

} // namespace

bool RtfShownTextCheck::setKeywords(const std::vector<QByteArray>& keywords, bool caseless)
{
    m_caseless = caseless;
    m_before.fill(0);
    m_pairs.assign(256 * 256, false);
    m_usable = !keywords.empty();
    const auto variants = [caseless](unsigned char c) {
        std::vector<unsigned char> forms{c};
        if (caseless && rtfIsLetter(c))
            forms.push_back(static_cast<unsigned char>(c ^ 0x20));
        return forms;
    };
    // Few keywords are matched whole at each junction; many by their pairs.
    m_keywords.clear();
    if (keywords.size() <= 64)
        for (const QByteArray& keyword : keywords)
            m_keywords.push_back(caseless ? keyword.toLower() : keyword);
    for (const QByteArray& keyword : keywords) {
        for (const char byte : keyword) {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x20 || c >= 0x7f || c == '\\' || c == '{' || c == '}')
                m_usable = false;
        }
        for (int i = 0; i + 1 < keyword.size(); ++i) {
            for (const unsigned char a : variants(static_cast<unsigned char>(keyword[i])))
                for (const unsigned char b : variants(static_cast<unsigned char>(keyword[i + 1]))) {
                    m_before[a] = 1;
                    m_pairs[std::size_t(a) * 256 + b] = true;
                }
        }
    }
    m_picker.setTables(m_before, caseless);
    reset();
    return m_usable;
}

void RtfShownTextCheck::reset()
{
    m_checked = 0;
    m_failed = !m_usable;
}

bool RtfShownTextCheck::follow(const char* bytes, std::size_t length, bool atEndOfFile)
{
    if (m_failed)
        return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes);
    const std::size_t from = m_checked;
    if (from >= length)
        return true;
    // 64 bytes at a time, each looked at while it is at hand. Of the markup,
    // only what follows a byte that stands before another in some keyword,
    // an escape that may show a character or change the code page, and (for
    // a caseless search) a byte above ASCII need a closer look: the picker
    // marks them without branching on each byte, which would be mispredicted.
    for (std::size_t block = from; block < length; block += 64) {
        const std::size_t count = std::min<std::size_t>(64, length - block);
        for (std::uint64_t picked = m_picker.pick(data, block, count, length); picked != 0; picked &= picked - 1) {
            const std::size_t i = block + std::size_t(__builtin_ctzll(picked));
            const unsigned char c = data[i];
            if (c >= 0x80) { // caseless only
                m_failed = true;
                return false;
            }
            const unsigned char before = i > 0 ? data[i - 1] : 0;
            if (c != '\\' && c != '{') {
                // A line end or a group's end, the most common markup: it
                // joins `before` to the next byte that is neither, and where
                // that is plain text, the pair alone tells (as in
                // followShownText).
                std::size_t next = i + 1;
                while (next < length && (data[next] == '\r' || data[next] == '\n' || data[next] == '}'))
                    ++next;
                if (next < length && data[next] != '\\' && data[next] != '{'
                    && (data[next] >= 0x80 || !pair(before, data[next])))
                    continue;
            }
            Verdict verdict = c == '\\' ? inspectEscape(data, i, length, atEndOfFile) : Verdict::Safe;
            if (verdict == Verdict::Safe && m_before[before] && !endsMarkup(data, i)) {
                verdict = followShownText(data, i, length, atEndOfFile, before);
                // A hidden byte (a bookmark's name, say) ends no shown text.
                if (verdict == Verdict::Unsafe && inHiddenGroup(data, i - 1))
                    verdict = Verdict::Safe;
            }
            if (verdict == Verdict::NeedMore) {
                m_checked = i; // looked at again with the bytes that follow
                return true;
            }
            if (verdict == Verdict::Unsafe) {
                m_failed = true;
                return false;
            }
        }
    }
    m_checked = length;
    return true;
}

// The escape at `at`: unsafe where it may put out an ASCII character (one a
// keyword may hold) or switch to a double-byte code page (whose characters
// are not told byte by byte).
RtfShownTextCheck::Verdict RtfShownTextCheck::inspectEscape(const unsigned char* data, std::size_t at,
                                                            std::size_t length, bool atEnd) const
{
    if (at + 1 >= length)
        return atEnd ? Verdict::Safe : Verdict::NeedMore;
    const unsigned char c = data[at + 1];
    if (c == '\'') {
        if (at + 2 >= length)
            return atEnd ? Verdict::Safe : Verdict::NeedMore;
        const int high = rtfHexValue(data[at + 2]);
        if (high < 0)
            return Verdict::Safe; // a broken escape: its bytes are read as text
        return m_caseless || high < 8 ? Verdict::Unsafe : Verdict::Safe;
    }
    // Only \u, \bin, \ansicpg, \cpg and \fcharset matter here: the others are
    // passed over without reading their parameters, most by their first letter.
    if (c != 'u' && c != 'b' && c != 'a' && c != 'c' && c != 'f')
        return Verdict::Safe;
    std::size_t end = at + 1;
    while (end < length && rtfIsLetter(data[end]))
        ++end;
    if (end == length && !atEnd)
        return Verdict::NeedMore;
    const std::size_t letters = end - at - 1;
    const char* name = reinterpret_cast<const char*>(data + at + 1);
    const bool matters = (letters == 1 && name[0] == 'u') || (letters == 3 && std::memcmp(name, "cpg", 3) == 0)
                         || (letters == 3 && std::memcmp(name, "bin", 3) == 0)
                         || (letters == 7 && std::memcmp(name, "ansicpg", 7) == 0)
                         || (letters == 8 && std::memcmp(name, "fcharset", 8) == 0);
    if (!matters)
        return Verdict::Safe;
    ControlWord word;
    if (!readControlWord(data, at + 1, length, atEnd, word))
        return Verdict::NeedMore;
    switch (word.meaning.word) {
    case RtfWord::Unicode: {
        if (!word.hasParameter)
            return Verdict::Safe;
        // The character as the decoder takes it: negative values count from
        // 65536, and only the low 16 bits are kept.
        const long long value = word.negative ? 65536 - word.parameter : word.parameter;
        const unsigned long long character = static_cast<unsigned long long>(value) & 0xffffu;
        return m_caseless || character < 0x80 ? Verdict::Unsafe : Verdict::Safe;
    }
    case RtfWord::Binary:
        // Its bytes are no markup, whatever they look like: the bytes around
        // them cannot be told here.
        return word.hasParameter && !word.negative && word.parameter > 0 ? Verdict::Unsafe : Verdict::Safe;
    case RtfWord::AnsiCodePage:
    case RtfWord::FontCodePage:
        return readsAsciiAsAscii(word.parameter) ? Verdict::Safe : Verdict::Unsafe;
    case RtfWord::Charset:
        return isDoubleByteCharset(word.parameter) ? Verdict::Unsafe : Verdict::Safe;
    default:
        return Verdict::Safe;
    }
}

// From the markup at `at`, which follows the byte `before` (shown or not),
// to the next character the decoder shows after it: unsafe when that
// character follows `before` in some keyword, or when the markup may hide
// what comes next (a hidden group, \bin).
RtfShownTextCheck::Verdict RtfShownTextCheck::followShownText(const unsigned char* data, std::size_t at,
                                                              std::size_t length, bool atEnd,
                                                              unsigned char before) const
{
    std::size_t i = at;
    for (;;) {
        if (i >= length)
            return atEnd ? Verdict::Safe : Verdict::NeedMore;
        const unsigned char c = data[i];
        if (c == '\r' || c == '\n' || c == '}') {
            // A line end shows as nothing; the group a shown byte closes
            // leaves a shown one.
            ++i;
            continue;
        }
        if (c == '{') {
            // A group hidden by its first word would hide what follows.
            bool star = false;
            bool complete = true;
            const std::size_t first = pastGroupStart(data, i + 1, length, star, complete);
            if (!complete && !atEnd)
                return Verdict::NeedMore;
            if (star)
                return Verdict::Unsafe;
            if (first + 1 < length && data[first] == '\\') {
                if (rtfIsLetter(data[first + 1])) {
                    ControlWord word;
                    if (!readControlWord(data, first + 1, length, atEnd, word))
                        return Verdict::NeedMore;
                    if (word.meaning.word == RtfWord::Hidden || word.meaning.word == RtfWord::FontTable)
                        return Verdict::Unsafe;
                }
            }
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= length)
                return atEnd ? Verdict::Safe : Verdict::NeedMore;
            const unsigned char next = data[i + 1];
            if (rtfIsLetter(next)) {
                ControlWord word;
                if (!readControlWord(data, i + 1, length, atEnd, word))
                    return Verdict::NeedMore;
                switch (word.meaning.word) {
                case RtfWord::Character:
                case RtfWord::Unicode:
                    return Verdict::Safe; // a character no keyword holds stands between
                case RtfWord::Binary:
                    return Verdict::Unsafe;
                default:
                    i = word.end;
                    continue;
                }
            }
            if (next == '\'') {
                // \'hh puts out a character; a broken one shows nothing and
                // drops its digit.
                if (i + 2 >= length)
                    return atEnd ? Verdict::Safe : Verdict::NeedMore;
                if (rtfHexValue(data[i + 2]) < 0) {
                    i += 2;
                    continue;
                }
                if (i + 3 >= length)
                    return atEnd ? Verdict::Safe : Verdict::NeedMore;
                if (rtfHexValue(data[i + 3]) < 0) {
                    i += 3;
                    continue;
                }
                return Verdict::Safe;
            }
            switch (next) {
            case '\\': case '{': case '}': case '~': case '_': case '\r': case '\n':
                return Verdict::Safe; // puts out a character that no keyword holds here
            default:
                i += 2; // \* \- \| \: show nothing
                continue;
            }
        }
        if (c >= 0x80)
            return Verdict::Safe; // a character above ASCII, by a single-byte code page
        if (!pair(before, c))
            return Verdict::Safe;
        return m_keywords.empty() ? Verdict::Unsafe : joinsKeyword(data, at, i, length, atEnd);
    }
}

// The plain bytes that end at `junction` and those from `next` on (where the
// shown text goes on) make a keyword: unsafe then, or where the bytes after
// `next` meet markup before a keyword could end (a keyword that crosses
// several junctions is caught at its first).
RtfShownTextCheck::Verdict RtfShownTextCheck::joinsKeyword(const unsigned char* data, std::size_t junction,
                                                           std::size_t next, std::size_t length,
                                                           bool atEnd) const
{
    const auto same = [this](unsigned char a, unsigned char b) {
        if (m_caseless && a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a | 0x20);
        return a == b;
    };
    bool needMore = false;
    for (const QByteArray& keyword : m_keywords) {
        const auto* k = reinterpret_cast<const unsigned char*>(keyword.constData());
        const std::size_t size = std::size_t(keyword.size());
        for (std::size_t split = 1; split < size && split <= junction; ++split) {
            if (isMarkup(data[junction - split]) || data[junction - split] >= 0x80)
                break; // a longer prefix crosses an earlier junction, checked there
            bool prefix = true; // k[0..split) ends at the junction

            for (std::size_t j = 0; j < split && prefix; ++j)
                prefix = same(data[junction - split + j], k[j]);
            if (!prefix)
                continue;
            for (std::size_t j = split; j < size; ++j) {
                const std::size_t at = next + (j - split);
                if (at >= length) {
                    needMore = needMore || !atEnd;
                    break;
                }
                if (isMarkup(data[at]) || data[at] >= 0x80)
                    return Verdict::Unsafe;
                if (!same(data[at], k[j]))
                    break;
                if (j + 1 == size)
                    return Verdict::Unsafe;
            }
        }
    }
    return needMore ? Verdict::NeedMore : Verdict::Safe;
}
