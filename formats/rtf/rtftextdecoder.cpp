#include "formats/rtf/rtftextdecoder.h"

#include <QHash>
#include <QTextCodec>

#include <algorithm>
#include <cstring>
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

// Destinations whose groups hold no text that the document shows.
bool isHiddenDestination(const char* word)
{
    static const char* const names[] = {
        "aftnsep", "aftnsepc", "atnauthor", "atndate", "atnid", "atnref", "atntime",
        "bkmkend", "bkmkstart", "colorschememapping", "colortbl", "datastore", "docvar",
        "falt", "ffname", "fldinst", "filetbl", "fonttbl", "formfield", "ftnsep", "ftnsepc",
        "generator", "info", "latentstyles", "listoverridetable", "listtable", "mmathPr",
        "nonshppict", "objclass", "objdata", "objname", "pgdsctbl", "pict", "pn", "pnseclvl",
        "protusertbl", "revtbl", "rsidtbl", "rxe", "sp", "stylesheet", "tc", "template",
        "themedata", "txe", "userprops", "wgrffmtfilter", "xe", "xmlnstbl",
    };
    return std::any_of(std::begin(names), std::end(names),
                       [word](const char* name) { return std::strcmp(word, name) == 0; });
}

// The character a control word stands for, 0 when none.
char32_t characterOf(const char* word)
{
    struct Entry {
        const char* name;
        char32_t character;
    };
    static const Entry entries[] = {
        {"par", U'\n'},      {"line", U'\n'},     {"sect", U'\n'},      {"page", U'\n'},
        {"row", U'\n'},      {"tab", U'\t'},      {"cell", U'\t'},      {"nestcell", U'\t'},
        {"emdash", 0x2014},  {"endash", 0x2013},  {"emspace", 0x2003},  {"enspace", 0x2002},
        {"qmspace", 0x2005}, {"bullet", 0x2022},  {"lquote", 0x2018},   {"rquote", 0x2019},
        {"ldblquote", 0x201c}, {"rdblquote", 0x201d},
    };
    for (const Entry& entry : entries)
        if (std::strcmp(word, entry.name) == 0)
            return entry.character;
    return 0;
}

// The Windows code page of a font's character set, 0 for the document's own.
int codePageOfCharset(int charset)
{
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

QTextCodec* codecOfCodePage(int codePage)
{
    QTextCodec* codec = nullptr;
    switch (codePage) {
    case 932: codec = QTextCodec::codecForName("Shift_JIS"); break;
    case 936: codec = QTextCodec::codecForName("GBK"); break;
    case 949: codec = QTextCodec::codecForName("windows-949"); break;
    case 950: codec = QTextCodec::codecForName("Big5"); break;
    case 10000: codec = QTextCodec::codecForName("macintosh"); break;
    default: break;
    }
    const QByteArray number = QByteArray::number(codePage);
    for (const QByteArray& name : {"windows-" + number, "CP" + number, "IBM" + number})
        if (!codec)
            codec = QTextCodec::codecForName(name);
    return codec ? codec : QTextCodec::codecForName("windows-1252");
}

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

// Plain text ends at a backslash, a brace, a line end or a byte above ASCII.
inline bool endsPlainText(unsigned char c)
{
    return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n' || c >= 0x80;
}

// The index of the first byte from i on that ends plain text, or length.
std::size_t plainTextEnd(const unsigned char* data, std::size_t length, std::size_t i)
{
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (i + 16 <= length) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, open)),
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, close), _mm_cmpeq_epi8(bytes, cr)),
                         _mm_cmpeq_epi8(bytes, lf)));
        const int mask = _mm_movemask_epi8(_mm_or_si128(special, bytes));
        if (mask != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned int>(mask)));
        i += 16;
    }
#endif
    while (i < length && !endsPlainText(data[i]))
        ++i;
    return i;
}

} // namespace

struct RtfTextDecoder::State {
    enum class Parse { Text, Escape, Word, Param, Hex1, Hex2, Binary };
    struct Group {
        bool hidden = false;
        bool fontTable = false;
        int fallbackCount = 1; // \ucN
        int codePage = 0;      // of the current font; 0: the document's
    };

    // Parsing
    Parse parse = Parse::Text;
    char word[kMaxWord + 1] = {};
    int wordLength = 0;
    bool negative = false;
    bool hasParam = false;
    long long param = 0;
    qint64 tokenStart = 0;
    int hexHigh = 0;
    qint64 binaryLeft = 0;

    // Groups
    Group group;
    std::vector<Group> stack;
    int overflowDepth = 0;
    bool groupStart = false; // nothing read yet in the group just opened
    bool ignorable = false;  // "\*" read at the start of the group
    int fallbackLeft = 0;    // fallback characters of a \uN still to drop

    // Code pages
    int documentCodePage = 1252;
    QHash<int, int> fontCodePages; // font number -> code page
    int definedFont = -1;          // the font the font table is defining
    QHash<int, QTextCodec*> codecs;
    QByteArray pendingBytes;
    qint64 pendingSource = 0;
    int pendingCodePage = 0;
    char16_t highSurrogate = 0;
    qint64 highSurrogateSource = 0;

    // The current feed
    std::string* out = nullptr;
    std::vector<Anchor>* anchors = nullptr;
    qint64 outputBase = 0; // output offset of out's first byte
    qint64 sourceBase = 0; // source offset of the current piece's first byte

    qint64 outputOffset() const { return outputBase + static_cast<qint64>(out->size()); }
    bool showing() const { return !group.hidden && fallbackLeft == 0; }
    int codePage() const { return group.codePage ? group.codePage : documentCodePage; }

    void anchor(qint64 source, bool linear)
    {
        const qint64 output = outputOffset();
        if (!anchors->empty()) {
            Anchor& last = anchors->back();
            if (linear && last.linear && source - last.source == output - last.output)
                return; // continues the last one
            if (last.output == output) {
                last = {output, source, linear};
                return;
            }
        }
        anchors->push_back({output, source, linear});
    }

    void emitPlain(const char* data, std::size_t length, qint64 source)
    {
        flushPending();
        flushSurrogate();
        anchor(source, true);
        out->append(data, length);
    }

    void emitCharacter(char32_t c, qint64 source)
    {
        flushPending();
        if (c >= 0xdc00 && c <= 0xdfff && highSurrogate) {
            c = 0x10000 + ((char32_t(highSurrogate) - 0xd800) << 10) + (c - 0xdc00);
            source = highSurrogateSource;
            highSurrogate = 0;
        } else {
            flushSurrogate();
            if (c >= 0xd800 && c <= 0xdbff) {
                highSurrogate = static_cast<char16_t>(c);
                highSurrogateSource = source;
                return;
            }
            if (c >= 0xdc00 && c <= 0xdfff)
                c = 0xfffd;
        }
        anchor(source, false);
        appendUtf8(*out, c);
    }

    void flushSurrogate()
    {
        if (!highSurrogate)
            return;
        highSurrogate = 0;
        anchor(highSurrogateSource, false);
        appendUtf8(*out, 0xfffd);
    }

    // One byte in the code page, from "\'hh" or a raw byte above ASCII.
    void addCodePageByte(unsigned char byte, qint64 source)
    {
        flushSurrogate();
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
        QTextCodec*& codec = codecs[pendingCodePage];
        if (!codec)
            codec = codecOfCodePage(pendingCodePage);
        const QString text = codec->toUnicode(pendingBytes);
        pendingBytes.clear();
        anchor(pendingSource, false);
        const QByteArray utf8 = text.toUtf8();
        out->append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }

    // A character of the text: shown, or dropped as a fallback or in a hidden group.
    bool countsAsFallback()
    {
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
        case '\r': case '\n': emitCharacter(U'\n', source); break;
        default: break; // \- optional hyphen, \| \: index marks
        }
    }

    void controlWord(qint64 source)
    {
        word[wordLength] = '\0';
        const bool firstInGroup = groupStart;
        groupStart = false;
        const long long value = hasParam ? (negative ? -param : param) : 0;

        if (firstInGroup && (ignorable || isHiddenDestination(word))) {
            ignorable = false;
            if (!group.hidden)
                flushPending();
            group.hidden = true;
            group.fontTable = std::strcmp(word, "fonttbl") == 0;
        }
        ignorable = false;

        if (std::strcmp(word, "bin") == 0) {
            // Binary data is never text, in a hidden group or not.
            binaryLeft = std::max(0LL, value);
            if (binaryLeft > 0)
                parse = Parse::Binary;
            return;
        }
        if (group.fontTable) {
            if (std::strcmp(word, "f") == 0)
                definedFont = static_cast<int>(value);
            else if (std::strcmp(word, "fcharset") == 0 && definedFont >= 0)
                fontCodePages.insert(definedFont, codePageOfCharset(static_cast<int>(value)));
            else if (std::strcmp(word, "cpg") == 0 && definedFont >= 0)
                fontCodePages.insert(definedFont, static_cast<int>(value));
            return;
        }
        if (group.hidden)
            return;

        if (std::strcmp(word, "u") == 0) {
            const char32_t unit = static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xffffu;
            if (!countsAsFallback()) {
                emitCharacter(unit, source);
                fallbackLeft = group.fallbackCount;
            }
            return;
        }
        if (std::strcmp(word, "uc") == 0) {
            group.fallbackCount = static_cast<int>(std::clamp(value, 0LL, 16LL));
            return;
        }
        if (std::strcmp(word, "ansicpg") == 0) {
            if (value > 0)
                documentCodePage = static_cast<int>(value);
            return;
        }
        if (std::strcmp(word, "mac") == 0) {
            documentCodePage = 10000;
            return;
        }
        if (std::strcmp(word, "pc") == 0) {
            documentCodePage = 437;
            return;
        }
        if (std::strcmp(word, "pca") == 0) {
            documentCodePage = 850;
            return;
        }
        if (std::strcmp(word, "f") == 0) {
            group.codePage = fontCodePages.value(static_cast<int>(value), 0);
            return;
        }
        if (countsAsFallback())
            return;
        if (const char32_t c = characterOf(word))
            emitCharacter(c, source);
    }

    void text(const unsigned char* data, std::size_t length, std::size_t& i)
    {
        const unsigned char c = data[i];
        switch (c) {
        case '\\':
            parse = Parse::Escape;
            tokenStart = sourceBase + static_cast<qint64>(i);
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
            i = plainTextEnd(data, length, i + 1);
            while (i < length && data[i] >= 0x80)
                i = plainTextEnd(data, length, i + 1);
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
        const std::size_t end = plainTextEnd(data, length, i + 1);
        emitPlain(reinterpret_cast<const char*>(data + i), end - i, sourceBase + static_cast<qint64>(i));
        i = end;
    }

    static bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static int hexValue(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    void feed(const unsigned char* data, std::size_t length)
    {
        std::size_t i = 0;
        while (i < length) {
            const unsigned char c = data[i];
            switch (parse) {
            case Parse::Text:
                text(data, length, i);
                break;
            case Parse::Escape:
                if (isLetter(c)) {
                    parse = Parse::Word;
                    word[0] = static_cast<char>(c);
                    wordLength = 1;
                    hasParam = negative = false;
                    param = 0;
                } else if (c == '\'') {
                    parse = Parse::Hex1;
                } else {
                    parse = Parse::Text;
                    controlSymbol(c, tokenStart);
                }
                ++i;
                break;
            case Parse::Word:
                if (isLetter(c)) {
                    if (wordLength < kMaxWord)
                        word[wordLength++] = static_cast<char>(c);
                    ++i;
                } else if (c == '-' || (c >= '0' && c <= '9')) {
                    parse = Parse::Param;
                    negative = c == '-';
                    hasParam = true;
                    param = negative ? 0 : c - '0';
                    ++i;
                } else {
                    parse = Parse::Text;
                    controlWord(tokenStart);
                    if (c == ' ')
                        ++i;
                }
                break;
            case Parse::Param:
                if (c >= '0' && c <= '9') {
                    if (param < 1000000000LL)
                        param = param * 10 + (c - '0');
                    ++i;
                } else {
                    parse = Parse::Text;
                    controlWord(tokenStart);
                    if (c == ' ')
                        ++i;
                }
                break;
            case Parse::Hex1:
                hexHigh = hexValue(c);
                parse = hexHigh < 0 ? Parse::Text : Parse::Hex2;
                if (hexHigh >= 0)
                    ++i;
                break;
            case Parse::Hex2: {
                const int low = hexValue(c);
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

void RtfTextDecoder::reset()
{
    m_state = std::make_unique<State>();
    m_outputSize = 0;
}

void RtfTextDecoder::feed(const char* data, std::size_t length, std::string& out,
                          std::vector<Anchor>& anchors)
{
    State& state = *m_state;
    state.out = &out;
    state.anchors = &anchors;
    state.outputBase = m_outputSize - static_cast<qint64>(out.size());
    state.feed(reinterpret_cast<const unsigned char*>(data), length);
    state.sourceBase += static_cast<qint64>(length);
    m_outputSize = state.outputOffset();
}

void RtfTextDecoder::finish(std::string& out, std::vector<Anchor>& anchors)
{
    State& state = *m_state;
    state.out = &out;
    state.anchors = &anchors;
    state.outputBase = m_outputSize - static_cast<qint64>(out.size());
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
    std::vector<Anchor> anchors;
    decoder.feed(rtf.constData(), static_cast<std::size_t>(rtf.size()), out, anchors);
    decoder.finish(out, anchors);
    return QString::fromUtf8(out.data(), static_cast<int>(out.size()));
}

qint64 RtfTextDecoder::sourceOffsetOf(const std::vector<Anchor>& anchors, qint64 at)
{
    auto after = std::upper_bound(anchors.begin(), anchors.end(), at,
                                  [](qint64 offset, const Anchor& a) { return offset < a.output; });
    if (after == anchors.begin())
        return anchors.empty() ? 0 : anchors.front().source;
    const Anchor& anchor = *(after - 1);
    return anchor.linear ? anchor.source + (at - anchor.output) : anchor.source;
}
