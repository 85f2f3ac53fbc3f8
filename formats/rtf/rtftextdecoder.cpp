#include "formats/rtf/rtftextdecoder.h"

#include "formats/common/codepage.h"
#include "formats/rtf/rtfcontrolwords.h"

#include <QHash>
#include <QTextCodec>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Groups nested deeper than this are counted, not kept: a hostile file cannot
// make the stack grow without bound.
constexpr int kMaxDepth = 1024;
// Longest control word kept; longer ones are cut (no real word is this long).
constexpr int kMaxWord = 32;
// A run of escaped bytes is decoded at the latest at this length.
constexpr int kMaxPendingBytes = 4096;

// The Windows code page of a font's character set, 0 for the document's own.
int codePageOfCharset(int charset)
{
    // For example, 204 gives 1251. A set that is not listed gives 0, which State::codePage()
    // replaces with the document's page.
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;
    }
}

// How the bytes of one code page read: a table for a single-byte one, the
// codec for the double-byte ones of East Asia.
struct CodePageReader {
    bool singleByte = true;
    // Filled for single-byte pages only. A byte that does not decode to exactly one non-surrogate
    // UTF-16 unit is stored as U+FFFD.
    char32_t table[256] = {};
    QTextCodec* codec = nullptr;
};

// Bytes of these pages are gathered and decoded together, since one character may take two of
// them; bytes of other pages go through the table one by one.
bool isDoubleByteCodePage(int codePage)
{
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950
           || codePage == 1361 || (codePage >= 10001 && codePage <= 10003) || codePage == 10008;
}

// Built once per code page and shared: looking a codec up and decoding
// through it cost more than a small file's whole reading.
const CodePageReader* readerOfCodePage(int codePage)
{
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<CodePageReader>> readers;
    const std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<CodePageReader>& slot = readers[codePage];
    if (slot)
        return slot.get();
    slot = std::make_unique<CodePageReader>();
    slot->codec = formats::codecForCodePage(codePage);
    slot->singleByte = !isDoubleByteCodePage(codePage);
    if (slot->singleByte) {
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const QString text = slot->codec->toUnicode(&c, 1);
            slot->table[byte] = text.size() == 1 && !text.at(0).isSurrogate()
                                    ? char32_t(text.at(0).unicode())
                                    : char32_t(0xfffd);
        }
    }
    return slot.get();
}

// Picks one to four bytes by the size of the character: U+2014 takes the third branch and gives E2
// 80 94. Surrogates are not checked here; emitCharacter() has to join or replace them first.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

// Plain text ends at a backslash, a brace, a line end (or another control
// character below 0x0e) or a byte above ASCII.
inline bool endsPlainText(unsigned char c)
{
    // The SSE2 comparisons in PlainTextEnds::build() test the same set, so a change here must be
    // made there too. A tab is below 0x0e and therefore also ends a run.
    return c == '\\' || c == '{' || c == '}' || c < 0x0e || c >= 0x80;
}

// Where plain text ends in one piece of the file: a bit per byte, set where
// the byte ends plain text, found for the whole piece at once.
class PlainTextEnds
{
public:
    // Must run for a piece before next() is asked about it. The bit count is rounded up to whole
    // words: 65 bytes need (65 + 63) / 64 = 2.
    void build(const unsigned char* data, std::size_t length)
    {
        m_length = length;
        m_words.assign((length + 63) / 64, 0);
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i open = _mm_set1_epi8('{');
        const __m128i close = _mm_set1_epi8('}');
        // As signed bytes, those above ASCII are negative: one comparison
        // finds them and the control characters.
        const __m128i controls = _mm_set1_epi8(0x0e);
        // Tests 16 bytes and returns one bit for each, the lowest for the first byte. Four of
        // these results fill one 64-bit word.
        auto mask16 = [&](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i ends = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmplt_epi8(bytes, controls)),
                _mm_or_si128(_mm_cmpeq_epi8(bytes, open), _mm_cmpeq_epi8(bytes, close)));
            return static_cast<std::uint64_t>(static_cast<unsigned int>(_mm_movemask_epi8(ends)));
        };
        // Only full blocks of 64 bytes are loaded, so no load reads past the end of the piece.
        for (; i + 64 <= length; i += 64)
            m_words[i / 64] = mask16(i) | (mask16(i + 16) << 16) | (mask16(i + 32) << 32) | (mask16(i + 48) << 48);
#endif
        // Takes the last bytes, at most 63, or the whole piece where SSE2 is not available.
        for (; i < length; ++i)
            if (endsPlainText(data[i]))
                m_words[i / 64] |= std::uint64_t(1) << (i % 64);
    }

    // The index of the first byte from i on that ends plain text, or the
    // piece's length.
    std::size_t next(std::size_t i) const
    {
        if (i >= m_length)
            return m_length;
        std::size_t word = i / 64;
        // Clears the bits before i in its word: for i = 70 that is word 1 without its lowest 6
        // bits.
        std::uint64_t bits = m_words[word] & (~std::uint64_t(0) << (i % 64));
        while (bits == 0) {
            if (++word == m_words.size())
                return m_length;
            bits = m_words[word];
        }
        // The loop has left bits nonzero, which __builtin_ctzll requires; its lowest set bit is
        // the nearest end.
        return std::min(m_length, word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits)));
    }

private:
    // Byte i has bit i % 64 of word i / 64.
    std::vector<std::uint64_t> m_words;
    std::size_t m_length = 0;
};

} // namespace

struct RtfTextDecoder::State {
    // Escape means a backslash has been read, Word and Param that a control word or its number is
    // being collected, Hex1 and Hex2 that a hex digit is awaited, and Binary that raw bytes are
    // being skipped.
    enum class Parse { Text, Escape, Word, Param, Hex1, Hex2, Binary };
    // What a closing brace restores. A new group starts as a copy of the one around it, so
    // everything inside a hidden group is hidden as well.
    struct Group {
        bool hidden = false;
        bool fontTable = false;
        int fallbackCount = 1; // \ucN
        int codePage = 0;      // of the current font; 0: the document's
    };

    // Parsing
    Parse parse = Parse::Text;
    // Not null-terminated; wordLength gives the end.
    char word[kMaxWord] = {};
    int wordLength = 0;
    bool negative = false;
    bool hasParam = false;
    long long param = 0;
    // Source offset of the backslash, kept because the escape may have begun in an earlier piece.
    qint64 tokenStart = 0;
    int hexHigh = 0;
    qint64 binaryLeft = 0;

    // Groups
    Group group;
    std::vector<Group> stack;
    // Open groups beyond kMaxDepth that were not saved. They must be counted off before the stack
    // is popped, or the outer groups would be restored too early.
    int overflowDepth = 0;
    bool groupStart = false; // nothing read yet in the group just opened
    bool ignorable = false;  // "\*" read at the start of the group
    int fallbackLeft = 0;    // fallback characters of a \uN still to drop

    // Code pages
    int documentCodePage = 1252;
    QHash<int, int> fontCodePages; // font number -> code page
    int definedFont = -1;          // the font the font table is defining
    // The page that reader belongs to, kept so that most bytes need not go through the locked
    // lookup.
    int readerCodePage = -1;
    const CodePageReader* reader = nullptr;
    QByteArray pendingBytes;
    qint64 pendingSource = 0;
    // The page the held bytes were read in; the current font may have changed by the time they are
    // decoded.
    int pendingCodePage = 0;
    char16_t highSurrogate = 0;
    qint64 highSurrogateSource = 0;

    int plainRunContext = -1;
    PlainTextEnds plainTextEnds; // of the piece being fed

    // The current feed
    std::string* out = nullptr;
    std::vector<BlockStart>* starts = nullptr;
    qint64 blockSize = 0;
    qint64 nextBlockStart = 0; // source offset of the first block not yet recorded
    qint64 outputBase = 0; // output offset of out's first byte
    qint64 sourceBase = 0; // source offset of the current piece's first byte

    qint64 outputOffset() const { return outputBase + static_cast<qint64>(out->size()); }
    bool showing() const { return !group.hidden && fallbackLeft == 0; }
    int codePage() const { return group.codePage ? group.codePage : documentCodePage; }

    // Moves nextBlockStart past the recorded block: with blocks of 100 bytes, block 2 sets it to
    // 300.
    void recordBlock(qint64 block, qint64 output)
    {
        starts->push_back({block, output});
        nextBlockStart = (block + 1) * blockSize;
    }

    // Text from source offset `source` on is about to be output.
    void reach(qint64 source)
    {
        // Blocks that gave no text are passed over. With blocks of 100 bytes and nextBlockStart at
        // 100, text from offset 350 records block 3 alone.
        if (blockSize > 0 && source >= nextBlockStart)
            recordBlock(source / blockSize, outputOffset());
    }

    // Text copied from the file; nothing is pending. Of a long run only its
    // edges are kept when plainRunContext says so.
    void emitPlain(const char* data, std::size_t length, qint64 source)
    {
        reach(source);
        const qint64 output = outputOffset();
        // Up to 2 * context + 1 bytes, shortening would save nothing. With a context of 3, a run
        // of 7 stays whole, while one of 10 becomes 3 bytes, the separator and 3 bytes.
        const bool whole = plainRunContext < 0 || length <= 2 * std::size_t(plainRunContext) + 1;
        const std::size_t context = whole ? length : static_cast<std::size_t>(plainRunContext);
        if (whole) {
            out->append(data, length);
        } else {
            // No match holds the separator.
            out->append(data, context);
            out->push_back('\xff');
            out->append(data + length - context, context);
        }
        const qint64 end = source + static_cast<qint64>(length);
        // reach() recorded at most the block where the run starts; this adds those that begin
        // inside it. Take a run of 10 bytes with a context of 3: a block starting at byte 5, in
        // the dropped middle, maps to output 4, just after the separator, and one starting at byte
        // 8 maps to 4 + (8 - 7) = 5.
        while (blockSize > 0 && nextBlockStart < end) {
            const qint64 at = nextBlockStart - source;
            const qint64 kept = static_cast<qint64>(context);
            qint64 into = at; // the output offset of source nextBlockStart, from output
            if (!whole)
                into = at < kept ? at : at <= qint64(length) - kept ? kept + 1 : kept + 1 + (at - (qint64(length) - kept));
            recordBlock(nextBlockStart / blockSize, output + into);
        }
    }

    // Takes a Unicode character or one UTF-16 unit. Gathered bytes stand earlier in the file, so
    // they are written first. A high surrogate is held and outputs nothing yet.
    void emitCharacter(char32_t c, qint64 source)
    {
        flushPending();
        if (c >= 0xdc00 && c <= 0xdfff && highSurrogate) {
            // For example, D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600. The character
            // counts from where its first half stood.
            c = 0x10000 + ((char32_t(highSurrogate) - 0xd800) << 10) + (c - 0xdc00);
            source = highSurrogateSource;
            highSurrogate = 0;
        } else {
            // The held half was not followed by its second, so it is written as U+FFFD before this
            // character.
            flushSurrogate();
            if (c >= 0xd800 && c <= 0xdbff) {
                highSurrogate = static_cast<char16_t>(c);
                highSurrogateSource = source;
                return;
            }
            if (c >= 0xdc00 && c <= 0xdfff)
                c = 0xfffd;
        }
        reach(source);
        appendUtf8(*out, c);
    }

    // Gives up waiting for the second half. Gathered bytes and a held surrogate do not exist at
    // once, because storing either flushes the other first; so this needs no flushPending().
    void flushSurrogate()
    {
        if (!highSurrogate)
            return;
        highSurrogate = 0;
        reach(highSurrogateSource);
        appendUtf8(*out, 0xfffd);
    }

    const CodePageReader* currentReader()
    {
        // Looked up again for each byte, since a font change, a closing brace or a document code
        // page word can alter it.
        const int page = codePage();
        if (page != readerCodePage) {
            reader = readerOfCodePage(page);
            readerCodePage = page;
        }
        return reader;
    }

    // One byte in the code page, from "\'hh" or a raw byte above ASCII.
    void addCodePageByte(unsigned char byte, qint64 source)
    {
        const CodePageReader* pageReader = currentReader();
        if (pageReader->singleByte) {
            emitCharacter(pageReader->table[byte], source);
            return;
        }
        flushSurrogate();
        // A run is decoded with a single page, so bytes of another page must start a new one.
        if (!pendingBytes.isEmpty() && pendingCodePage != codePage())
            flushPending();
        if (pendingBytes.isEmpty()) {
            pendingSource = source;
            pendingCodePage = codePage();
        }
        pendingBytes.append(static_cast<char>(byte));
        if (pendingBytes.size() >= kMaxPendingBytes)
            flushPending();
    }

    void flushPending()
    {
        if (pendingBytes.isEmpty())
            return;
        // Uses the stored page rather than the current one, and decodes the run in one call so
        // that both bytes of a character are seen together.
        const QString text = readerOfCodePage(pendingCodePage)->codec->toUnicode(pendingBytes);
        pendingBytes.clear();
        reach(pendingSource);
        const QByteArray utf8 = text.toUtf8();
        out->append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }

    // A character of the text: shown, or dropped as a fallback or in a hidden group.
    bool countsAsFallback()
    {
        // True means the caller must drop the character. Each call uses up one fallback, so ask
        // once per character, and only after finding that the group is not hidden.
        if (fallbackLeft == 0)
            return false;
        --fallbackLeft;
        return true;
    }

    void openGroup()
    {
        fallbackLeft = 0;
        groupStart = true;
        ignorable = false;
        // Past the limit nothing is saved, so the changes such a group makes to the settings stay
        // after it closes.
        if (static_cast<int>(stack.size()) >= kMaxDepth) {
            ++overflowDepth;
            return;
        }
        stack.push_back(group);
    }

    void closeGroup()
    {
        fallbackLeft = 0;
        groupStart = false;
        ignorable = false;
        if (overflowDepth > 0) {
            --overflowDepth;
            return;
        }
        // A closing brace without an opening one is ignored and the current settings stay.
        if (stack.empty())
            return;
        const bool leavingShownText = !group.hidden;
        group = stack.back();
        stack.pop_back();
        if (leavingShownText && group.hidden)
            flushPending();
    }

    void controlSymbol(unsigned char c, qint64 source)
    {
        if (c == '*') {
            // Leaves groupStart set, so that the word after "\*" still counts as the first of the
            // group and can hide it. Elsewhere in a group "\*" has no effect.
            ignorable = groupStart;
            return;
        }
        groupStart = false;
        if (group.hidden || countsAsFallback())
            return;
        switch (c) {
        case '\\': case '{': case '}':
            emitCharacter(c, source);
            break;
        case '~': emitCharacter(0x00a0, source); break;
        case '_': emitCharacter(0x2011, source); break;
        // A backslash before a line end shows as a line break, unlike a bare line end, which
        // text() skips.
        case '\r': case '\n': emitCharacter(U'\n', source); break;
        default: break; // \- optional hyphen, \| \: index marks
        }
    }

    void controlWord(qint64 source)
    {
        const bool firstInGroup = groupStart;
        groupStart = false;
        const long long value = hasParam ? (negative ? -param : param) : 0;
        const RtfWordMeaning meaning = rtfControlWord(word, wordLength);

        if (firstInGroup
            && (ignorable || meaning.word == RtfWord::Hidden || meaning.word == RtfWord::FontTable)) {
            if (!group.hidden)
                flushPending();
            group.hidden = true;
            group.fontTable = meaning.word == RtfWord::FontTable;
        }
        ignorable = false;

        if (meaning.word == RtfWord::Binary) {
            // Binary data is never text, in a hidden group or not.
            binaryLeft = std::max(0LL, value);
            if (binaryLeft > 0)
                parse = Parse::Binary;
            return;
        }
        if (group.fontTable) {
            if (meaning.word == RtfWord::Font)
                definedFont = static_cast<int>(value);
            else if (meaning.word == RtfWord::Charset && definedFont >= 0)
                fontCodePages.insert(definedFont, codePageOfCharset(static_cast<int>(value)));
            else if (meaning.word == RtfWord::FontCodePage && definedFont >= 0)
                fontCodePages.insert(definedFont, static_cast<int>(value));
            return;
        }
        if (group.hidden)
            return;

        switch (meaning.word) {
        case RtfWord::Unicode:
            if (!countsAsFallback()) {
                emitCharacter(static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xffffu, source);
                fallbackLeft = group.fallbackCount;
            }
            return;
        case RtfWord::FallbackCount:
            group.fallbackCount = static_cast<int>(std::clamp(value, 0LL, 16LL));
            return;
        case RtfWord::AnsiCodePage:
            if (value > 0)
                documentCodePage = static_cast<int>(value);
            return;
        case RtfWord::Mac:
            documentCodePage = 10000;
            return;
        case RtfWord::Pc:
            documentCodePage = 437;
            return;
        case RtfWord::Pca:
            documentCodePage = 850;
            return;
        case RtfWord::Font:
            group.codePage = fontCodePages.value(static_cast<int>(value), 0);
            return;
        default:
            break;
        }
        if (countsAsFallback())
            return;
        if (meaning.word == RtfWord::Character)
            emitCharacter(meaning.character, source);
    }

    void text(const unsigned char* data, std::size_t length, std::size_t& i)
    {
        const unsigned char c = data[i];
        switch (c) {
        case '\\':
            tokenStart = sourceBase + static_cast<qint64>(i);
            if (readWholeWord(data, length, i))
                return;
            parse = Parse::Escape;
            ++i;
            return;
        case '{':
            openGroup();
            ++i;
            return;
        case '}':
            closeGroup();
            ++i;
            return;
        case '\r':
        case '\n':
            ++i;
            return;
        default:
            break;
        }
        groupStart = false;
        if (group.hidden) {
            i = plainTextEnds.next(i + 1);
            while (i < length && data[i] >= 0x80)
                i = plainTextEnds.next(i + 1);
            return;
        }
        if (countsAsFallback()) {
            ++i;
            return;
        }
        if (c >= 0x80) {
            addCodePageByte(c, sourceBase + static_cast<qint64>(i));
            ++i;
            return;
        }
        // Runs of plain text between line ends, which the file's lines are
        // broken at and which show as nothing, are taken in one go.
        flushPending();
        flushSurrogate();
        for (;;) {
            const std::size_t end = plainTextEnds.next(i + 1);
            emitPlain(reinterpret_cast<const char*>(data + i), end - i, sourceBase + static_cast<qint64>(i));
            i = end;
            while (i < length && (data[i] == '\n' || data[i] == '\r'))
                ++i;
            if (i == length || endsPlainText(data[i]))
                return;
        }
    }

    // The control word whose backslash is at i, read and acted on in one go
    // where this piece holds all of it and the byte after it; false leaves
    // it to the states of feed (a word cut by the end of the piece, or no
    // word). Reads as those states do.
    bool readWholeWord(const unsigned char* data, std::size_t length, std::size_t& i)
    {
        std::size_t at = i + 1;
        if (at >= length || !rtfIsLetter(data[at]))
            return false;
        const std::size_t letters = at;
        while (at < length && rtfIsLetter(data[at]))
            ++at;
        const std::size_t lettersEnd = at;
        bool withParam = false;
        bool minus = false;
        long long value = 0;
        if (at < length && (data[at] == '-' || (data[at] >= '0' && data[at] <= '9'))) {
            withParam = true;
            minus = data[at] == '-';
            if (!minus)
                value = data[at] - '0';
            ++at;
            while (at < length && data[at] >= '0' && data[at] <= '9') {
                if (value < 1000000000LL)
                    value = value * 10 + (data[at] - '0');
                ++at;
            }
        }
        if (at >= length)
            return false;
        wordLength = static_cast<int>(std::min<std::size_t>(kMaxWord, lettersEnd - letters));
        std::memcpy(word, data + letters, std::size_t(wordLength));
        hasParam = withParam;
        negative = minus;
        param = value;
        parse = Parse::Text;
        controlWord(tokenStart);
        i = data[at] == ' ' ? at + 1 : at;
        return true;
    }

    void feed(const unsigned char* data, std::size_t length)
    {
        plainTextEnds.build(data, length);
        std::size_t i = 0;
        while (i < length) {
            const unsigned char c = data[i];
            switch (parse) {
            case Parse::Text:
                text(data, length, i);
                break;
            case Parse::Escape:
                if (rtfIsLetter(c)) {
                    // The word is read in the loop of the next state.
                    parse = Parse::Word;
                    wordLength = 0;
                    hasParam = negative = false;
                    param = 0;
                } else if (c == '\'') {
                    parse = Parse::Hex1;
                    ++i;
                } else {
                    parse = Parse::Text;
                    controlSymbol(c, tokenStart);
                    ++i;
                }
                break;
            case Parse::Word: {
                // The whole word at once, as far as this piece holds it.
                while (i < length && rtfIsLetter(data[i])) {
                    if (wordLength < kMaxWord)
                        word[wordLength++] = static_cast<char>(data[i]);
                    ++i;
                }
                if (i == length)
                    break;
                const unsigned char next = data[i];
                if (next == '-' || (next >= '0' && next <= '9')) {
                    parse = Parse::Param;
                    negative = next == '-';
                    hasParam = true;
                    param = negative ? 0 : next - '0';
                    ++i;
                } else {
                    parse = Parse::Text;
                    controlWord(tokenStart);
                    if (next == ' ')
                        ++i;
                }
                break;
            }
            case Parse::Param: {
                while (i < length && data[i] >= '0' && data[i] <= '9') {
                    if (param < 1000000000LL)
                        param = param * 10 + (data[i] - '0');
                    ++i;
                }
                if (i == length)
                    break;
                parse = Parse::Text;
                controlWord(tokenStart);
                if (data[i] == ' ')
                    ++i;
                break;
            }
            case Parse::Hex1:
                hexHigh = rtfHexValue(c);
                parse = hexHigh < 0 ? Parse::Text : Parse::Hex2;
                if (hexHigh >= 0)
                    ++i;
                break;
            case Parse::Hex2: {
                const int low = rtfHexValue(c);
                parse = Parse::Text;
                if (low < 0)
                    break; // a broken escape: the byte is read as text
                ++i;
                groupStart = false;
                if (!group.hidden && !countsAsFallback())
                    addCodePageByte(static_cast<unsigned char>(hexHigh * 16 + low), tokenStart);
                break;
            }
            case Parse::Binary: {
                const qint64 take = std::min<qint64>(binaryLeft, static_cast<qint64>(length - i));
                i += static_cast<std::size_t>(take);
                binaryLeft -= take;
                if (binaryLeft == 0)
                    parse = Parse::Text;
                break;
            }
            }
        }
    }
};

RtfTextDecoder::RtfTextDecoder()
    : m_state(std::make_unique<State>())
{
}

RtfTextDecoder::~RtfTextDecoder() = default;

// Carries over the two settings that hold until changed; the rest starts from its defaults.
void RtfTextDecoder::reset()
{
    const int context = m_state->plainRunContext;
    const qint64 blockSize = m_state->blockSize;
    m_state = std::make_unique<State>();
    m_state->plainRunContext = context;
    m_state->blockSize = blockSize;
    m_outputSize = 0;
}

void RtfTextDecoder::setSourceBlockSize(qint64 size)
{
    m_state->blockSize = size;
    // From here the next text records its block, even if that block was recorded before; set the
    // size before the first feed().
    m_state->nextBlockStart = 0;
}

void RtfTextDecoder::setPlainRunContext(int bytes)
{
    // With 0, a run of two or more bytes shrinks to the 0xFF byte alone.
    m_state->plainRunContext = bytes;
}

void RtfTextDecoder::feed(const char* data, std::size_t length, std::string& out,
                          std::vector<BlockStart>& starts)
{
    State& state = *m_state;
    state.out = &out;
    state.starts = &starts;
    // Lets the caller empty out between calls or keep it: after 500 bytes of output, an emptied
    // string gives a base of 500 and a kept one a base of 0.
    state.outputBase = m_outputSize - static_cast<qint64>(out.size());
    state.feed(reinterpret_cast<const unsigned char*>(data), length);
    // Moved only after the piece has been read, since offsets inside it are added to the old base.
    state.sourceBase += static_cast<qint64>(length);
    m_outputSize = state.outputOffset();
}

void RtfTextDecoder::finish(std::string& out, std::vector<BlockStart>& starts)
{
    State& state = *m_state;
    state.out = &out;
    state.starts = &starts;
    state.outputBase = m_outputSize - static_cast<qint64>(out.size());
    // A control word is ended by the byte after it, and at the end of the file there is none, so
    // it is carried out here. An escape cut before its letter or hex digits outputs nothing.
    if (state.parse == State::Parse::Word || state.parse == State::Parse::Param) {
        state.parse = State::Parse::Text;
        state.controlWord(state.tokenStart);
    }
    state.flushPending();
    state.flushSurrogate();
    m_outputSize = state.outputOffset();
}

QString RtfTextDecoder::visibleText(const QByteArray& rtf)
{
    RtfTextDecoder decoder;
    std::string out;
    // Needed by the calls but stays empty, as no block size is set.
    std::vector<BlockStart> starts;
    decoder.feed(rtf.constData(), static_cast<std::size_t>(rtf.size()), out, starts);
    decoder.finish(out, starts);
    return QString::fromUtf8(out.data(), static_cast<int>(out.size()));
}

qint64 RtfTextDecoder::blockOf(const std::vector<BlockStart>& starts, qint64 at)
{
    // Finds the first start beyond at and steps back one. With starts at outputs 0, 40 and 90 for
    // blocks 0, 2 and 3, offsets 40 to 89 give block 2. The list must be in output order; of
    // several starts at one offset, the last counts.
    auto after = std::upper_bound(starts.begin(), starts.end(), at,
                                  [](qint64 offset, const BlockStart& start) { return offset < start.output; });
    return after == starts.begin() ? 0 : (after - 1)->block;
}
