#include "engine/textscanner.h"

#include "platform/customlogger/customlogger.h"

#include <QTextCodec>

#include <hs/hs.h>

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <vector>

namespace {

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80u) == 0; });
}

// The keyword in Windows-1252, or nothing when it holds a character that the
// code page cannot represent (such a keyword cannot occur in such a file).
bool toWindows1252(const QString& text, QByteArray& bytes)
{
    static QTextCodec* const codec = QTextCodec::codecForName("windows-1252");
    if (!codec)
        return false;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QByteArray toUtf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xffu);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

bool startsWith(const char* data, std::size_t length, const char* prefix, std::size_t prefixLength)
{
    return length >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

} // namespace

// One distinct non-empty keyword, its encodings and, for the current file, the
// offset at which its first occurrence starts in each encoding (-1: none yet).
struct TextScanner::Keyword {
    QString text;
    int listIndex = 0;
    QByteArray utf8;
    bool ascii = true;
    bool inWindows1252 = false; // only meaningful for a non-ASCII keyword
    QByteArray windows1252;
    QByteArray utf16Le;
    QByteArray utf16Be;

    qint64 utf8Start = -1;
    qint64 windows1252Start = -1;
    qint64 utf16Start = -1;

    void forgetFile() { utf8Start = windows1252Start = utf16Start = -1; }
};

// The literals searched in files of one encoding: compiled, with the one
// stream that every file reuses, or else kept for the portable search, which
// carries the tail of each buffer over to the next.
struct TextScanner::Database {
    std::vector<QByteArray> literals;
    std::vector<unsigned int> ids;
    hs_database_t* database = nullptr;
    hs_stream_t* stream = nullptr;
    int longestLiteral = 0;
    QByteArray window; // portable search: the carried tail, then the buffer
    int carried = 0;

    ~Database()
    {
        if (stream)
            hs_close_stream(stream, nullptr, nullptr, nullptr);
        if (database)
            hs_free_database(database);
    }
};

void TextScanner::ScratchDeleter::operator()(void* scratch) const
{
    hs_free_scratch(static_cast<hs_scratch_t*>(scratch));
}

// Incremental UTF-8 validation (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF); a sequence cut by the end of one buffer goes on in
// the next.
class TextScanner::Utf8Validator
{
public:
    void feed(const unsigned char* data, std::size_t length)
    {
        std::size_t i = 0;
        while (i < length && !m_failed) {
            if (m_pending == 0) {
                i = skipAscii(data, length, i);
                if (i == length)
                    break;
                startSequence(data[i++]);
            } else {
                continueSequence(data[i++]);
            }
        }
    }
    bool failed() const { return m_failed; }
    bool inSequence() const { return m_pending != 0; }

private:
    // The index of the first non-ASCII byte from i on, or length.
    static std::size_t skipAscii(const unsigned char* data, std::size_t length, std::size_t i)
    {
#if defined(__SSE2__)
        auto highBits = [data](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        };
        while (i + 64 <= length) {
            const __m128i any = _mm_or_si128(_mm_or_si128(highBits(i), highBits(i + 16)),
                                             _mm_or_si128(highBits(i + 32), highBits(i + 48)));
            if (_mm_movemask_epi8(any) != 0)
                break;
            i += 64;
        }
        while (i + 16 <= length) {
            const int mask = _mm_movemask_epi8(highBits(i));
            if (mask != 0)
                return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned int>(mask)));
            i += 16;
        }
#endif
        while (i + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        while (i < length && data[i] < 0x80)
            ++i;
        return i;
    }

    void startSequence(unsigned char lead)
    {
        m_low = 0x80;
        m_high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            m_pending = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            m_pending = 2;
            if (lead == 0xe0)
                m_low = 0xa0; // overlong
            else if (lead == 0xed)
                m_high = 0x9f; // surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            m_pending = 3;
            if (lead == 0xf0)
                m_low = 0x90; // overlong
            else if (lead == 0xf4)
                m_high = 0x8f; // above U+10FFFF
        } else {
            m_failed = true;
        }
    }

    void continueSequence(unsigned char byte)
    {
        if (byte < m_low || byte > m_high) {
            m_failed = true;
            return;
        }
        m_low = 0x80;
        m_high = 0xbf;
        --m_pending;
    }

    int m_pending = 0;
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xbf;
    bool m_failed = false;
};

namespace {

// Compiles the literals in streaming mode; the error text on failure.
QString compileLiterals(const std::vector<QByteArray>& literals, const std::vector<unsigned int>& ids,
                        unsigned int flags, hs_database_t** database)
{
    std::vector<const char*> expressions;
    std::vector<std::size_t> lengths;
    std::vector<unsigned int> allFlags(literals.size(), flags);
    for (const QByteArray& literal : literals) {
        expressions.push_back(literal.constData());
        lengths.push_back(static_cast<std::size_t>(literal.size()));
    }
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), allFlags.data(), ids.data(), lengths.data(),
                             static_cast<unsigned int>(literals.size()), HS_MODE_STREAM, nullptr,
                             database, &error)
        == HS_SUCCESS)
        return QString();
    const QString message =
        QString::fromUtf8(error && error->message ? error->message : "unknown error");
    hs_free_compile_error(error);
    return message;
}

} // namespace

TextScanner::TextScanner(const QStringList& keywords, Searcher searcher)
    : m_useHyperscan(searcher == Searcher::Hyperscan)
    , m_readBuffer(kBufferSize)
{
    for (int i = 0; i < keywords.size(); ++i) {
        const QString& text = keywords.at(i);
        if (text.isEmpty()) {
            if (m_emptyKeywordIndex < 0)
                m_emptyKeywordIndex = i;
            continue;
        }
        if (std::any_of(m_keywords.cbegin(), m_keywords.cend(),
                        [&text](const Keyword& k) { return k.text == text; }))
            continue;
        Keyword keyword;
        keyword.text = text;
        keyword.listIndex = i;
        keyword.utf8 = text.toUtf8();
        keyword.ascii = isAscii(keyword.utf8);
        if (!keyword.ascii) {
            keyword.inWindows1252 = toWindows1252(text, keyword.windows1252);
            m_needsUtf8Check = true;
        }
        keyword.utf16Le = toUtf16(text, false);
        keyword.utf16Be = toUtf16(text, true);
        m_keywords.append(keyword);
    }
    if (m_useHyperscan && !m_keywords.isEmpty() && hs_valid_platform() != HS_SUCCESS)
        fallBackToPortableSearch(
            QStringLiteral("this processor lacks the instructions that hyperscan needs"));
}

void TextScanner::fallBackToPortableSearch(const QString& reason)
{
    m_useHyperscan = false;
    LOG_ERROR() << "Text files are searched without hyperscan, more slowly: " << reason
                << Qt::endl;
}

TextScanner::~TextScanner() = default;

TextScanner::Database* TextScanner::databaseFor(Encoding encoding)
{
    if (m_keywords.isEmpty())
        return nullptr;
    const bool utf16 = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
    std::unique_ptr<Database>& slot = encoding == Encoding::Utf16Le ? m_databaseUtf16Le
                                      : encoding == Encoding::Utf16Be ? m_databaseUtf16Be
                                                                      : m_database8Bit;
    if (slot)
        return slot.get();

    // 8-bit: id 2k is keyword k in UTF-8 (which is also its Windows-1252 form
    // when it is ASCII), id 2k+1 its Windows-1252 form. One report per literal
    // is enough there: the first one ends first and so also starts first.
    // UTF-16: id k; every report is needed, as one that starts off a code-unit
    // boundary does not count and must not hide a later one.
    auto database = std::make_unique<Database>();
    std::vector<QByteArray>& literals = database->literals;
    std::vector<unsigned int>& ids = database->ids;
    for (int k = 0; k < m_keywords.size(); ++k) {
        const Keyword& keyword = m_keywords.at(k);
        if (utf16) {
            literals.push_back(encoding == Encoding::Utf16Le ? keyword.utf16Le : keyword.utf16Be);
            ids.push_back(static_cast<unsigned int>(k));
            continue;
        }
        literals.push_back(keyword.utf8);
        ids.push_back(static_cast<unsigned int>(2 * k));
        if (!keyword.ascii && keyword.inWindows1252) {
            literals.push_back(keyword.windows1252);
            ids.push_back(static_cast<unsigned int>(2 * k + 1));
        }
    }

    for (const QByteArray& literal : literals)
        database->longestLiteral = std::max(database->longestLiteral, int(literal.size()));
    if (m_useHyperscan)
        compile(*database, utf16);
    slot = std::move(database);
    return slot.get();
}

void TextScanner::compile(Database& database, bool utf16)
{
    const QString error = compileLiterals(database.literals, database.ids,
                                          utf16 ? 0u : unsigned(HS_FLAG_SINGLEMATCH),
                                          &database.database);
    if (!error.isEmpty()) {
        fallBackToPortableSearch(QStringLiteral("the keywords cannot be compiled: ") + error);
        return;
    }
    hs_scratch_t* scratch = static_cast<hs_scratch_t*>(m_scratch.release());
    const hs_error_t scratchResult = hs_alloc_scratch(database.database, &scratch);
    m_scratch.reset(scratch);
    if (scratchResult != HS_SUCCESS
        || hs_open_stream(database.database, 0, &database.stream) != HS_SUCCESS) {
        hs_free_database(database.database);
        database.database = nullptr;
        fallBackToPortableSearch(QStringLiteral("no memory for the search"));
    }
}

void TextScanner::beginFile()
{
    if (m_database && m_database->stream)
        hs_reset_stream(m_database->stream, 0, nullptr, nullptr, nullptr);
    if (m_database)
        m_database->carried = 0;
    m_database = nullptr;
    m_scannedBytes = 0;
    m_encoding = Encoding::Undecided;
    m_validator.reset();
    m_anyBytesScanned = false;
    m_utf16FoundCount = 0;
    for (Keyword& keyword : m_keywords)
        keyword.forgetFile();
}

void TextScanner::decideEncoding(const char* data, std::size_t length)
{
    if (startsWith(data, length, "\xef\xbb\xbf", 3))
        m_encoding = Encoding::Utf8Bom;
    else if (startsWith(data, length, "\xff\xfe", 2))
        m_encoding = Encoding::Utf16Le;
    else if (startsWith(data, length, "\xfe\xff", 2))
        m_encoding = Encoding::Utf16Be;
    else
        m_encoding = Encoding::Utf8OrWindows1252;
    if (m_encoding == Encoding::Utf8OrWindows1252 && m_needsUtf8Check)
        m_validator = std::make_unique<Utf8Validator>();
    m_database = databaseFor(m_encoding);
}

void TextScanner::scan(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    if (m_encoding == Encoding::Undecided)
        decideEncoding(data, length);
    m_anyBytesScanned = true;
    if (m_validator && !m_validator->failed())
        m_validator->feed(reinterpret_cast<const unsigned char*>(data), length);
    if (m_database && !allFound())
        scanWith(*m_database, data, length);
    m_scannedBytes += static_cast<qint64>(length);
}

void TextScanner::scanWith(Database& database, const char* data, std::size_t length)
{
    const bool utf16 = m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be;
    if (!database.stream) {
        scanPortably(database, data, length, utf16);
        return;
    }
    // A stream that a callback ended reports HS_SCAN_TERMINATED from then on:
    // every keyword was found, nothing is lost.
    const hs_error_t result =
        hs_scan_stream(database.stream, data, static_cast<unsigned int>(length), 0,
                       static_cast<hs_scratch_t*>(m_scratch.get()),
                       utf16 ? onMatch16Bit : onMatch8Bit, this);
    if (result == HS_SUCCESS || result == HS_SCAN_TERMINATED)
        return;
    // Should never happen; the portable search takes over from this buffer on.
    hs_close_stream(database.stream, nullptr, nullptr, nullptr);
    database.stream = nullptr;
    fallBackToPortableSearch(QStringLiteral("the search failed with error ")
                             + QString::number(result));
    scanPortably(database, data, length, utf16);
}

// The same reports as the compiled search gives, from QByteArray::indexOf over
// the carried tail of the previous buffer followed by this one. Only matches
// that end in this buffer are reported: the others were seen before.
void TextScanner::scanPortably(Database& database, const char* data, std::size_t length, bool utf16)
{
    QByteArray& window = database.window;
    window.resize(database.carried);
    window.append(data, static_cast<int>(length));
    const qint64 windowStart = m_scannedBytes - database.carried;
    for (std::size_t i = 0; i < database.literals.size(); ++i) {
        const QByteArray& literal = database.literals[i];
        const unsigned int id = database.ids[i];
        if (portableSearchHasFound(id, utf16))
            continue;
        for (int at = window.indexOf(literal); at >= 0; at = window.indexOf(literal, at + 1)) {
            if (at + literal.size() <= database.carried)
                continue;
            const auto end = static_cast<unsigned long long>(windowStart + at + literal.size());
            if (!utf16) {
                onMatch8Bit(id, 0, end, 0, this);
                break; // the first one is all that counts
            }
            if (onMatch16Bit(id, 0, end, 0, this) != 0)
                return; // all found
            if (portableSearchHasFound(id, utf16))
                break;
        }
    }
    database.carried = std::min(window.size(), database.longestLiteral - 1);
    window.remove(0, window.size() - database.carried);
}

bool TextScanner::portableSearchHasFound(unsigned int id, bool utf16) const
{
    if (utf16)
        return m_keywords.at(static_cast<int>(id)).utf16Start >= 0;
    const Keyword& keyword = m_keywords.at(static_cast<int>(id / 2));
    return ((id % 2) != 0 ? keyword.windows1252Start : keyword.utf8Start) >= 0;
}

int TextScanner::onMatch8Bit(unsigned int id, unsigned long long, unsigned long long to,
                             unsigned int, void* context)
{
    TextScanner* self = static_cast<TextScanner*>(context);
    Keyword& keyword = self->m_keywords[static_cast<int>(id / 2)];
    const bool windows1252 = (id % 2) != 0;
    const qint64 length = windows1252 ? keyword.windows1252.size() : keyword.utf8.size();
    qint64& start = windows1252 ? keyword.windows1252Start : keyword.utf8Start;
    if (start < 0)
        start = static_cast<qint64>(to) - length;
    return 0;
}

int TextScanner::onMatch16Bit(unsigned int id, unsigned long long, unsigned long long to,
                              unsigned int, void* context)
{
    TextScanner* self = static_cast<TextScanner*>(context);
    Keyword& keyword = self->m_keywords[static_cast<int>(id)];
    const qint64 start = static_cast<qint64>(to) - keyword.utf16Le.size();
    // The byte-order mark takes offsets 0 and 1, so code units start at even offsets.
    if (start % 2 != 0 || keyword.utf16Start >= 0)
        return 0;
    keyword.utf16Start = start;
    ++self->m_utf16FoundCount;
    return self->m_utf16FoundCount == self->m_keywords.size() ? 1 : 0;
}

bool TextScanner::allFound() const
{
    if (m_emptyKeywordIndex >= 0 && !m_anyBytesScanned)
        return false;
    auto every = [this](auto found) {
        return std::all_of(m_keywords.cbegin(), m_keywords.cend(), found);
    };
    auto inUtf8 = [](const Keyword& k) { return k.utf8Start >= 0; };
    auto inWindows1252 = [](const Keyword& k) {
        return (k.ascii ? k.utf8Start : k.windows1252Start) >= 0;
    };
    switch (m_encoding) {
    case Encoding::Undecided:
        return m_keywords.isEmpty();
    case Encoding::Utf8Bom:
        return every(inUtf8);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return m_utf16FoundCount == m_keywords.size();
    case Encoding::Utf8OrWindows1252:
        if (!m_validator)
            return every(inUtf8);
        // While the file may still turn out to be either, both must be complete.
        if (m_validator->failed())
            return every(inWindows1252);
        return every(inUtf8) && every(inWindows1252);
    }
    return false;
}

bool TextScanner::fileIsWindows1252(bool atEndOfFile) const
{
    return m_encoding == Encoding::Utf8OrWindows1252 && m_validator
           && (m_validator->failed() || (atEndOfFile && m_validator->inSequence()));
}

qint64 TextScanner::firstStartOf(const Keyword& keyword, bool windows1252) const
{
    switch (m_encoding) {
    case Encoding::Undecided:
        return -1;
    case Encoding::Utf8Bom:
        return keyword.utf8Start;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return keyword.utf16Start;
    case Encoding::Utf8OrWindows1252:
        return windows1252 && !keyword.ascii ? keyword.windows1252Start : keyword.utf8Start;
    }
    return -1;
}

QStringList TextScanner::foundKeywords(bool atEndOfFile) const
{
    struct Hit {
        qint64 block;
        int listIndex;
        QString text;
    };
    std::vector<Hit> hits;
    if (m_emptyKeywordIndex >= 0 && m_anyBytesScanned)
        hits.push_back({0, m_emptyKeywordIndex, QString()});
    const bool windows1252 = fileIsWindows1252(atEndOfFile);
    for (const Keyword& keyword : m_keywords) {
        const qint64 start = firstStartOf(keyword, windows1252);
        if (start >= 0)
            hits.push_back({start / kOrderBlockSize, keyword.listIndex, keyword.text});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.block != b.block ? a.block < b.block : a.listIndex < b.listIndex;
    });
    QStringList found;
    for (const Hit& hit : hits)
        found.append(hit.text);
    return found;
}
