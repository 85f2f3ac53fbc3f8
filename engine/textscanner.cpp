#include "engine/textscanner.h"

#include "formats/common/legacyencoding.h"
#include "formats/common/byteordermark.h"
#include "formats/common/utf8validator.h"
#include "platform/customlogger/customlogger.h"

#include <QSet>
#include <QTextCodec>

#include <hs/hs.h>

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(),
                       [](char c) { return (static_cast<unsigned char>(c) & 0x80u) == 0; });
}

// The keyword in the codec's encoding, or nothing when it holds a character
// that the encoding cannot represent (such a keyword cannot occur in such a file).
bool encodeIn(QTextCodec* codec, const QString& text, QByteArray& bytes)
{
    if (!codec)
        return false;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    bytes = codec->fromUnicode(text.constData(), text.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0 && !bytes.isEmpty();
}

bool toWindows1252(const QString& text, QByteArray& bytes)
{
    static QTextCodec* const codec = QTextCodec::codecForName("windows-1252");
    return encodeIn(codec, text, bytes);
}

// The legacy search starts this many bytes before the buffer in which a file
// is first seen not to be UTF-8, per UTF-16 unit of the longest keyword: no
// legacy encoding takes more than four bytes for one.
constexpr int kLegacyBytesPerUnit = 4;
// The detector sees at most this much of that buffer.
constexpr std::size_t kDetectionWindow = std::size_t(64) << 10;
// Reports still to come start at most this far before the bytes given so far:
// the longest literal in any encoding, or the text the rich-text decoder still
// holds back, is shorter.
constexpr qint64 kSettleSlack = qint64(64) << 10;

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

// True when the bytes read as UTF-8 with a few damaged places (a character
// cut where a file was split, a stray byte): far more valid multi-byte
// sequences than invalid bytes. A detector would call them UTF-8, so none is
// asked. Legacy text has few sequences that happen to be valid UTF-8.
bool looksLikeDamagedUtf8(const unsigned char* data, std::size_t length)
{
    std::size_t valid = 0;
    std::size_t invalid = 0;
    std::size_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t trail = lead >= 0xc2 && lead <= 0xdf   ? 1
                                  : lead >= 0xe0 && lead <= 0xef ? 2
                                  : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                 : 0;
        std::size_t k = 1;
        while (trail > 0 && k <= trail && i + k < length && (data[i + k] & 0xc0) == 0x80)
            ++k;
        if (trail > 0 && k == trail + 1) {
            ++valid;
            i += k;
        } else {
            ++invalid;
            ++i;
        }
    }
    return valid >= 4 * invalid;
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
    qint64 legacyStart = -1;  // in the detected legacy encoding
    qint64 visibleStart = -1; // in the text a rich-text file shows

    bool touched = false; // some start was set in the current file

    void forgetFile()
    {
        utf8Start = windows1252Start = utf16Start = legacyStart = visibleStart = -1;
        touched = false;
    }
};

// The literals searched in files of one encoding: compiled, with the one
// stream that every file reuses, or else kept for the portable search, which
// carries the tail of each buffer over to the next.
struct TextScanner::Database {
    std::vector<QByteArray> literals;
    std::vector<unsigned int> ids;
    std::vector<int> lengthOfId; // literal length by id
    bool reportEvery = false; // every match, not only each literal's first
    hs_database_t* database = nullptr;
    std::shared_ptr<hs_database_t> compiled; // owns database, shared by the scanners of equal keywords
    hs_stream_t* stream = nullptr;
    int longestLiteral = 0;
    QByteArray window; // portable search: the carried tail, then the buffer
    int carried = 0;
    qint64 fed = 0; // bytes given to the stream in the current file

    void add(const QByteArray& literal, unsigned int id)
    {
        literals.push_back(literal);
        ids.push_back(id);
        if (lengthOfId.size() <= id)
            lengthOfId.resize(id + 1, 0);
        lengthOfId[id] = literal.size();
        longestLiteral = std::max(longestLiteral, int(literal.size()));
    }

    ~Database()
    {
        if (stream)
            hs_close_stream(stream, nullptr, nullptr, nullptr);
    }
};

// Where the matches of one scan go: the stream's channel and the file offset
// of the stream's first byte.
struct TextScanner::MatchContext {
    TextScanner* scanner;
    Database* database;
    Channel channel;
    qint64 base;
};

void TextScanner::ScratchDeleter::operator()(void* scratch) const
{
    hs_free_scratch(static_cast<hs_scratch_t*>(scratch));
}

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

// A compiled database is read-only and may serve many threads at once, each
// with its own scratch and streams; so the scanners of one search, one per
// reader thread, compile equal literals once: the first compiles, the others
// wait for it and share the result. Held while some scanner holds it.
std::shared_ptr<hs_database_t> sharedDatabase(const std::vector<QByteArray>& literals,
                                              const std::vector<unsigned int>& ids,
                                              unsigned int flags, QString& error)
{
    static std::mutex mutex;
    static std::map<QByteArray, std::weak_ptr<hs_database_t>> compiled;
    QByteArray key = QByteArray::number(flags);
    for (std::size_t i = 0; i < literals.size(); ++i)
        key += ':' + QByteArray::number(ids[i]) + ':' + QByteArray::number(literals[i].size()) + ':'
            + literals[i];
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto entry = compiled.begin(); entry != compiled.end();)
        entry = entry->second.expired() ? compiled.erase(entry) : std::next(entry);
    if (std::shared_ptr<hs_database_t> kept = compiled[key].lock())
        return kept;
    hs_database_t* database = nullptr;
    error = compileLiterals(literals, ids, flags, &database);
    if (!error.isEmpty())
        return nullptr;
    std::shared_ptr<hs_database_t> made(database, [](hs_database_t* d) { hs_free_database(d); });
    compiled[key] = made;
    return made;
}

} // namespace

TextScanner::TextScanner(const QStringList& keywords, Searcher searcher)
    : m_useHyperscan(searcher == Searcher::Hyperscan)
    , m_readBuffer(kBufferSize)
{
    // A set of the keywords taken, so that thousands of them are not each
    // compared with all the others.
    QSet<QString> taken;
    for (int i = 0; i < keywords.size(); ++i) {
        const QString& text = keywords.at(i);
        if (text.isEmpty()) {
            if (m_emptyKeywordIndex < 0)
                m_emptyKeywordIndex = i;
            continue;
        }
        if (taken.contains(text))
            continue;
        taken.insert(text);
        Keyword keyword;
        keyword.text = text;
        keyword.listIndex = i;
        keyword.utf8 = text.toUtf8();
        keyword.ascii = isAscii(keyword.utf8);
        if (!keyword.ascii) {
            keyword.inWindows1252 = toWindows1252(text, keyword.windows1252);
            m_needsUtf8Check = true;
            m_legacyTailSize = std::max(m_legacyTailSize, kLegacyBytesPerUnit * text.size() - 1);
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
    database->reportEvery = utf16;
    for (int k = 0; k < m_keywords.size(); ++k) {
        const Keyword& keyword = m_keywords.at(k);
        if (utf16) {
            database->add(encoding == Encoding::Utf16Le ? keyword.utf16Le : keyword.utf16Be,
                          static_cast<unsigned int>(k));
            continue;
        }
        database->add(keyword.utf8, static_cast<unsigned int>(2 * k));
        if (!keyword.ascii && keyword.inWindows1252)
            database->add(keyword.windows1252, static_cast<unsigned int>(2 * k + 1));
    }
    if (m_useHyperscan)
        compile(*database, database->reportEvery);
    slot = std::move(database);
    return slot.get();
}

// The UTF-8 forms, id k for keyword k, searched in the text a rich-text file shows.
TextScanner::Database* TextScanner::visibleTextDatabase()
{
    if (m_databaseVisible || m_keywords.isEmpty())
        return m_databaseVisible.get();
    auto database = std::make_unique<Database>();
    for (int k = 0; k < m_keywords.size(); ++k)
        database->add(m_keywords.at(k).utf8, static_cast<unsigned int>(k));
    if (m_useHyperscan)
        compile(*database, false);
    m_databaseVisible = std::move(database);
    return m_databaseVisible.get();
}

// The forms in the codec's encoding, id k for keyword k, of the keywords that
// are not ASCII and read there otherwise than in UTF-8 and Windows-1252; null
// when there is none.
TextScanner::Database* TextScanner::legacyDatabaseFor(QTextCodec* codec)
{
    for (const auto& entry : m_legacyDatabases)
        if (entry.first == codec)
            return entry.second.get();
    auto database = std::make_unique<Database>();
    for (int k = 0; k < m_keywords.size(); ++k) {
        const Keyword& keyword = m_keywords.at(k);
        QByteArray form;
        if (keyword.ascii || !encodeIn(codec, keyword.text, form) || form == keyword.utf8
            || (keyword.inWindows1252 && form == keyword.windows1252))
            continue;
        database->add(form, static_cast<unsigned int>(k));
    }
    if (database->literals.empty())
        database.reset();
    else if (m_useHyperscan)
        compile(*database, false);
    m_legacyDatabases.emplace_back(codec, std::move(database));
    return m_legacyDatabases.back().second.get();
}

void TextScanner::compile(Database& database, bool reportEvery)
{
    QString error;
    database.compiled = sharedDatabase(database.literals, database.ids,
                                       reportEvery ? 0u : unsigned(HS_FLAG_SINGLEMATCH), error);
    database.database = database.compiled.get();
    if (!error.isEmpty()) {
        fallBackToPortableSearch(QStringLiteral("the keywords cannot be compiled: ") + error);
        return;
    }
    hs_scratch_t* scratch = static_cast<hs_scratch_t*>(m_scratch.release());
    const hs_error_t scratchResult = hs_alloc_scratch(database.database, &scratch);
    m_scratch.reset(scratch);
    if (scratchResult != HS_SUCCESS
        || hs_open_stream(database.database, 0, &database.stream) != HS_SUCCESS) {
        database.compiled.reset();
        database.database = nullptr;
        fallBackToPortableSearch(QStringLiteral("no memory for the search"));
    }
}

// Makes the database's stream ready for a new file.
void TextScanner::rewind(Database* database)
{
    if (!database)
        return;
    if (database->stream && database->fed > 0)
        hs_reset_stream(database->stream, 0, nullptr, nullptr, nullptr);
    database->carried = 0;
    database->fed = 0;
}

void TextScanner::beginFile()
{
    rewind(m_database);
    rewind(m_legacyDatabase);
    rewind(m_databaseVisible.get());
    m_database = nullptr;
    m_legacyDatabase = nullptr;
    m_legacyDetected = false;
    m_legacyBase = 0;
    m_tail.clear();
    m_scannedBytes = 0;
    m_encoding = Encoding::Undecided;
    m_validator.reset();
    m_anyBytesScanned = false;
    m_head.clear();
    m_utf16FoundCount = 0;
    // Only the keywords this file touched have anything to forget: with
    // thousands of keywords, a pass over all of them per file would cost
    // more than the search of a small file.
    for (const int index : m_touched)
        m_keywords[index].forgetFile();
    m_touched.clear();
    m_richText = false;
    m_visibleTextEnded = false;
    m_visibleText.clear();
    m_blockStarts.clear();
}

void TextScanner::decideEncoding(const char* data, std::size_t length)
{
    using automation::native::ByteOrderMark;
    switch (automation::native::byteOrderMarkOf(data, length).mark) {
    case ByteOrderMark::Utf8:
        m_encoding = Encoding::Utf8Bom;
        break;
    case ByteOrderMark::Utf16Le:
        m_encoding = Encoding::Utf16Le;
        break;
    case ByteOrderMark::Utf16Be:
        m_encoding = Encoding::Utf16Be;
        break;
    case ByteOrderMark::None:
        m_encoding = Encoding::Utf8OrWindows1252;
        break;
    }
    if (m_encoding == Encoding::Utf8OrWindows1252 && m_needsUtf8Check)
        m_validator = std::make_unique<automation::native::Utf8Validator>();
    // Rich text is 8-bit, with its signature first.
    const std::size_t bom = m_encoding == Encoding::Utf8Bom ? 3 : 0;
    m_richText = !m_keywords.isEmpty() && m_encoding != Encoding::Utf16Le
                 && m_encoding != Encoding::Utf16Be
                 && startsWith(data + bom, length - bom, "{\\rtf", 5);
    if (m_richText) {
        if (!m_rtfDecoder) {
            m_rtfDecoder = std::make_unique<RtfTextDecoder>();
            // A match inside a run of plain text is the raw search's too.
            m_rtfDecoder->setPlainRunContext(visibleTextDatabase()->longestLiteral - 1);
            m_rtfDecoder->setSourceBlockSize(kOrderBlockSize);
        }
        m_rtfDecoder->reset();
    }
    m_database = databaseFor(m_encoding);
}

namespace {

// The most first bytes that decide how a file is read: a UTF-8 byte-order
// mark and the rich-text signature.
constexpr std::size_t kLongestSignature = 8;

// Whether the first bytes of a file, fewer than kLongestSignature, may still
// grow into a byte-order mark or the rich-text signature.
bool mayStartSignature(const std::string& head)
{
    for (const std::string signature : {"\xef\xbb\xbf{\\rtf", "{\\rtf", "\xff\xfe", "\xfe\xff"}) {
        if (head.size() < signature.size() && signature.compare(0, head.size(), head) == 0)
            return true;
    }
    return false;
}

} // namespace

void TextScanner::scan(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    if (m_encoding == Encoding::Undecided) {
        if (m_head.empty() && length >= kLongestSignature) {
            decideEncoding(data, length);
        } else {
            // The first bytes came in a short piece: they wait until they
            // show whether they start a signature.
            const std::size_t taken = std::min(length, kLongestSignature - m_head.size());
            m_head.append(data, taken);
            if (m_head.size() < kLongestSignature && mayStartSignature(m_head))
                return;
            scanHead();
            data += taken;
            length -= taken;
            if (length == 0)
                return;
        }
    }
    scanDecided(data, length);
}

void TextScanner::scanHead()
{
    const std::string head = std::move(m_head);
    m_head.clear();
    decideEncoding(head.data(), head.size());
    scanDecided(head.data(), head.size());
}

void TextScanner::scanDecided(const char* data, std::size_t length)
{
    m_anyBytesScanned = true;
    if (!allFound()) {
        if (m_validator && !m_validator->failed()) {
            m_validator->feed(reinterpret_cast<const unsigned char*>(data), length);
            if (m_validator->failed())
                startLegacySearch(data, length, m_validator->failedAt());
            else
                keepTail(data, length);
        }
        if (m_database) {
            MatchContext context{this, m_database, m_encoding == Encoding::Utf16Le
                                                           || m_encoding == Encoding::Utf16Be
                                                       ? Channel::Utf16
                                                       : Channel::Raw8Bit,
                                 0};
            scanWith(context, data, length);
        }
        if (m_legacyDatabase) {
            MatchContext context{this, m_legacyDatabase, Channel::Legacy, m_legacyBase};
            scanWith(context, data, length);
        }
        if (m_richText)
            scanVisibleText(data, length);
    }
    m_scannedBytes += static_cast<qint64>(length);
}

// The file is not UTF-8: tells its legacy encoding from this buffer and, when
// some keyword reads otherwise there, searches from the kept end of the buffer
// before on.
void TextScanner::startLegacySearch(const char* data, std::size_t length, std::size_t failedAt)
{
    if (m_legacyDetected)
        return;
    m_legacyDetected = true;
    const std::size_t from = failedAt > 4096 && failedAt < length ? failedAt - 4096 : 0;
    const std::size_t window = std::min(length - from, kDetectionWindow);
    if (looksLikeDamagedUtf8(reinterpret_cast<const unsigned char*>(data) + from, window))
        return;
    if (!m_detector)
        m_detector = std::make_unique<LegacyEncodingDetector>();
    QTextCodec* codec = m_detector->detect(data + from, window);
    Database* database = codec ? legacyDatabaseFor(codec) : nullptr;
    if (!database)
        return;
    m_legacyDatabase = database;
    rewind(database);
    m_legacyBase = m_scannedBytes - m_tail.size();
    if (!m_tail.isEmpty()) {
        MatchContext context{this, database, Channel::Legacy, m_legacyBase};
        scanWith(context, m_tail.constData(), static_cast<std::size_t>(m_tail.size()));
    }
    m_tail.clear();
}

void TextScanner::keepTail(const char* data, std::size_t length)
{
    const int size = m_legacyTailSize;
    if (static_cast<qint64>(length) >= size) {
        m_tail = QByteArray(data + length - static_cast<std::size_t>(size), size);
        return;
    }
    m_tail.append(data, static_cast<int>(length));
    if (m_tail.size() > size)
        m_tail.remove(0, m_tail.size() - size);
}

void TextScanner::scanVisibleText(const char* data, std::size_t length)
{
    m_visibleText.clear();
    m_rtfDecoder->feed(data, length, m_visibleText, m_blockStarts);
    Database* database = visibleTextDatabase();
    if (!database)
        return;
    if (!m_visibleText.empty()) {
        MatchContext context{this, database, Channel::Visible, 0};
        scanWith(context, m_visibleText.data(), m_visibleText.size());
    }
    // Keep the block starts of the output that a later match may still start in.
    const qint64 keepFrom = m_rtfDecoder->outputSize() - database->longestLiteral;
    auto after = std::upper_bound(m_blockStarts.begin(), m_blockStarts.end(), keepFrom,
                                  [](qint64 at, const RtfTextDecoder::BlockStart& start) { return at < start.output; });
    if (after != m_blockStarts.begin())
        m_blockStarts.erase(m_blockStarts.begin(), after - 1);
}

void TextScanner::endVisibleText()
{
    if (!m_richText || m_visibleTextEnded)
        return;
    m_visibleTextEnded = true;
    m_visibleText.clear();
    m_rtfDecoder->finish(m_visibleText, m_blockStarts);
    Database* database = visibleTextDatabase();
    if (database && !m_visibleText.empty()) {
        MatchContext context{this, database, Channel::Visible, 0};
        scanWith(context, m_visibleText.data(), m_visibleText.size());
    }
}

void TextScanner::scanWith(MatchContext& context, const char* data, std::size_t length)
{
    Database& database = *context.database;
    if (database.stream) {
        // A stream that a callback ended reports HS_SCAN_TERMINATED from then
        // on: every keyword was found, nothing is lost.
        const hs_error_t result =
            hs_scan_stream(database.stream, data, static_cast<unsigned int>(length), 0,
                           static_cast<hs_scratch_t*>(m_scratch.get()), onMatch, &context);
        if (result == HS_SUCCESS || result == HS_SCAN_TERMINATED) {
            database.fed += static_cast<qint64>(length);
            return;
        }
        // Should never happen; the portable search takes over from this buffer on.
        hs_close_stream(database.stream, nullptr, nullptr, nullptr);
        database.stream = nullptr;
        fallBackToPortableSearch(QStringLiteral("the search failed with error ")
                                 + QString::number(result));
    }
    scanPortably(context, data, length);
    database.fed += static_cast<qint64>(length);
}

// The same reports as the compiled search gives, from QByteArray::indexOf over
// the carried tail of the previous buffer followed by this one. Only matches
// that end in this buffer are reported: the others were seen before.
void TextScanner::scanPortably(MatchContext& context, const char* data, std::size_t length)
{
    Database& database = *context.database;
    QByteArray& window = database.window;
    window.resize(database.carried);
    window.append(data, static_cast<int>(length));
    const qint64 windowStart = database.fed - database.carried;
    for (std::size_t i = 0; i < database.literals.size(); ++i) {
        const QByteArray& literal = database.literals[i];
        const unsigned int id = database.ids[i];
        if (portableSearchHasFound(context, id))
            continue;
        for (int at = window.indexOf(literal); at >= 0; at = window.indexOf(literal, at + 1)) {
            if (at + literal.size() <= database.carried)
                continue;
            const auto end = static_cast<unsigned long long>(windowStart + at + literal.size());
            if (onMatch(id, 0, end, 0, &context) != 0)
                return; // all found
            if (!database.reportEvery || portableSearchHasFound(context, id))
                break; // the first one is all that counts
        }
    }
    database.carried = std::min(window.size(), database.longestLiteral - 1);
    window.remove(0, window.size() - database.carried);
}

bool TextScanner::portableSearchHasFound(const MatchContext& context, unsigned int id) const
{
    switch (context.channel) {
    case Channel::Raw8Bit: {
        const Keyword& keyword = m_keywords.at(static_cast<int>(id / 2));
        return ((id % 2) != 0 ? keyword.windows1252Start : keyword.utf8Start) >= 0;
    }
    case Channel::Utf16:
        return m_keywords.at(static_cast<int>(id)).utf16Start >= 0;
    case Channel::Legacy:
    case Channel::Visible:
        return false; // the first match of the stream is searched for anew
    }
    return false;
}

int TextScanner::onMatch(unsigned int id, unsigned long long, unsigned long long to, unsigned int,
                         void* contextPointer)
{
    const MatchContext& context = *static_cast<MatchContext*>(contextPointer);
    TextScanner* self = context.scanner;
    const qint64 end = static_cast<qint64>(to);
    const auto keep = [](qint64& start, qint64 at) {
        if (start < 0 || at < start)
            start = at;
    };
    switch (context.channel) {
    case Channel::Raw8Bit: {
        Keyword& keyword = self->touch(static_cast<int>(id / 2));
        const bool windows1252 = (id % 2) != 0;
        qint64& start = windows1252 ? keyword.windows1252Start : keyword.utf8Start;
        keep(start, end - context.database->lengthOfId[id]);
        return 0;
    }
    case Channel::Utf16: {
        Keyword& keyword = self->m_keywords[static_cast<int>(id)];
        const qint64 start = end - keyword.utf16Le.size();
        // The byte-order mark takes offsets 0 and 1, so code units start at even offsets.
        if (start % 2 != 0 || keyword.utf16Start >= 0)
            return 0;
        self->touch(static_cast<int>(id));
        keyword.utf16Start = start;
        ++self->m_utf16FoundCount;
        return self->m_utf16FoundCount == self->m_keywords.size() ? 1 : 0;
    }
    case Channel::Legacy:
        keep(self->touch(static_cast<int>(id)).legacyStart,
             context.base + end - context.database->lengthOfId[id]);
        return 0;
    case Channel::Visible: {
        const qint64 outputStart = end - context.database->lengthOfId[id];
        // Only the block counts: the start of the block stands for the offset.
        keep(self->touch(static_cast<int>(id)).visibleStart,
             RtfTextDecoder::blockOf(self->m_blockStarts, outputStart) * kOrderBlockSize);
        return 0;
    }
    }
    return 0;
}

TextScanner::Keyword& TextScanner::touch(int index)
{
    Keyword& keyword = m_keywords[index];
    if (!keyword.touched) {
        keyword.touched = true;
        m_touched.push_back(index);
    }
    return keyword;
}

bool TextScanner::allFound() const
{
    if (m_emptyKeywordIndex >= 0 && !m_anyBytesScanned)
        return false;
    switch (m_encoding) {
    case Encoding::Undecided:
        return m_keywords.isEmpty();
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return m_utf16FoundCount == m_keywords.size();
    case Encoding::Utf8Bom:
    case Encoding::Utf8OrWindows1252:
        // A keyword not yet touched is not found, so not settled.
        if (int(m_touched.size()) < m_keywords.size())
            return false;
        return std::all_of(m_keywords.cbegin(), m_keywords.cend(),
                           [this](const Keyword& k) { return settled(k); });
    }
    return false;
}

// True when no later report can give the keyword an earlier block, nor the
// rest of the file change which of its forms count.
bool TextScanner::settled(const Keyword& keyword) const
{
    const qint64 horizon = m_scannedBytes - kSettleSlack;
    if (horizon < 0)
        return false;
    const qint64 horizonBlock = horizon / kOrderBlockSize;
    const bool validityKnown = !m_validator || m_validator->failed();
    const qint64 start = firstStartOf(keyword, validityKnown);
    if (start < 0 || start / kOrderBlockSize > horizonBlock)
        return false;
    if (validityKnown)
        return true;
    // While the file may still turn out not to be UTF-8, a legacy form in an
    // earlier block would then come first.
    for (const qint64 legacy : {keyword.windows1252Start, keyword.legacyStart})
        if (legacy >= 0 && legacy / kOrderBlockSize < start / kOrderBlockSize)
            return false;
    return true;
}

bool TextScanner::fileIsNotUtf8(bool atEndOfFile) const
{
    return m_encoding == Encoding::Utf8OrWindows1252 && m_validator
           && (m_validator->failed() || (atEndOfFile && m_validator->inSequence()));
}

// The start of the keyword's first occurrence among the forms that count:
// UTF-8 (raw or in the text a rich-text file shows) always, the legacy forms
// when legacyCounts.
qint64 TextScanner::firstStartOf(const Keyword& keyword, bool legacyCounts) const
{
    qint64 first = -1;
    const auto take = [&first](qint64 start) {
        if (start >= 0 && (first < 0 || start < first))
            first = start;
    };
    switch (m_encoding) {
    case Encoding::Undecided:
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        take(keyword.utf16Start);
        break;
    case Encoding::Utf8Bom:
        take(keyword.utf8Start);
        take(keyword.visibleStart);
        break;
    case Encoding::Utf8OrWindows1252:
        take(keyword.utf8Start);
        take(keyword.visibleStart);
        if (legacyCounts && !keyword.ascii) {
            take(keyword.windows1252Start);
            take(keyword.legacyStart);
        }
        break;
    }
    return first;
}

QStringList TextScanner::foundKeywords(bool atEndOfFile)
{
    if (!m_head.empty())
        scanHead();
    if (atEndOfFile)
        endVisibleText();
    struct Hit {
        qint64 block;
        int listIndex;
        QString text;
    };
    std::vector<Hit> hits;
    if (m_emptyKeywordIndex >= 0 && m_anyBytesScanned)
        hits.push_back({0, m_emptyKeywordIndex, QString()});
    const bool legacyCounts = fileIsNotUtf8(atEndOfFile);
    for (const int index : m_touched) {
        const Keyword& keyword = m_keywords.at(index);
        const qint64 start = firstStartOf(keyword, legacyCounts);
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
