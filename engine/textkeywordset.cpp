#include "engine/textkeywordset.h"

#include "formats/common/textencoding.h"
#include "platform/customlogger/customlogger.h"

#include <QSet>
#include <QTextCodec>

#include <algorithm>
#include <new>
#include <system_error>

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

enum MarkerForm { Utf8Form, Utf16LeForm, Utf16BeForm };

// The only characters that QString::toLower turns into ASCII letters without
// being ASCII letters: U+0130 (to "i" and a combining dot) and U+212A KELVIN
// SIGN (to "k"). A caseless byte search does not see them as "i" and "k", so a
// file holding one is searched as text instead.
std::vector<QByteArray> caseFoldingMarkers(MarkerForm form)
{
    switch (form) {
    case Utf8Form:
        return {QByteArray("\xc4\xb0"), QByteArray("\xe2\x84\xaa")};
    case Utf16LeForm:
        return {QByteArray("\x30\x01", 2), QByteArray("\x2a\x21", 2)};
    case Utf16BeForm:
        return {QByteArray("\x01\x30", 2), QByteArray("\x21\x2a", 2)};
    }
    return {};
}

} // namespace

// ASCII letters lower-cased, the other bytes as they are.
QByteArray asciiLowered(QByteArray bytes)
{
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return bytes;
}

void logPortableSearch(const QString& reason)
{
    LOG_ERROR() << "Text files are searched without hyperscan, more slowly: " << reason
                << Qt::endl;
}

namespace {

// Literals per database past which a set is compiled in parts. Hyperscan's
// compile time grows faster than the number of literals, and its scan of
// English text was measured fastest with about this many literals per
// database (10,000 random words: compile 110 -> 63 ms, scan 1.1 -> 1.3
// GB/s in two parts of 5,000; in three parts of 3,333 the scan ran 3x
// slower), so each part keeps at least this many.
constexpr std::size_t kLiteralsPerPart = 5000;
// Literals per part of the split that compiles fastest: 10,000 literals in
// six parts compile in 15 ms against 35 ms in two, and scan as fast where
// the literals seldom start in the text (codes: 6 GB/s), 2.5x slower where
// they often do (words). That split is searched first while the other is
// made beside it, when the cores allow both at once.
constexpr std::size_t kLiteralsPerQuickPart = 1500;

// Compiles literals [from, to) of the set in streaming mode; the error text on failure.
QString compilePart(const TextLiterals& literals, std::size_t from, std::size_t to,
                    hs_database_t** database)
{
    const unsigned int flags = (literals.reportEvery ? 0u : unsigned(HS_FLAG_SINGLEMATCH))
                               | (literals.caseless ? unsigned(HS_FLAG_CASELESS) : 0u);
    std::vector<const char*> expressions;
    std::vector<std::size_t> lengths;
    std::vector<unsigned int> allFlags(to - from, flags);
    for (std::size_t i = from; i < to; ++i) {
        expressions.push_back(literals.literals[i].constData());
        lengths.push_back(static_cast<std::size_t>(literals.literals[i].size()));
    }
    hs_compile_error_t* error = nullptr;
    if (hs_compile_lit_multi(expressions.data(), allFlags.data(), literals.ids.data() + from,
                             lengths.data(), static_cast<unsigned int>(expressions.size()),
                             HS_MODE_STREAM, nullptr, database, &error)
        == HS_SUCCESS)
        return QString();
    *database = nullptr;
    const QString message =
        QString::fromUtf8(error && error->message ? error->message : "unknown error");
    hs_free_compile_error(error);
    return message;
}

// The literals split into parts equal but for one, compiled side by side on
// as many threads; null with the error text on failure.
std::unique_ptr<CompiledParts> compileSplit(const TextLiterals& literals, std::size_t parts,
                                            QString& error)
{
    const std::size_t count = literals.literals.size();
    auto compiled = std::make_unique<CompiledParts>();
    compiled->databases.assign(parts, nullptr);
    std::vector<QString> errors(parts);
    const auto compileOne = [&](std::size_t part) {
        try {
            errors[part] = compilePart(literals, count * part / parts, count * (part + 1) / parts,
                                       &compiled->databases[part]);
        } catch (const std::bad_alloc&) {
            errors[part] = QStringLiteral("out of memory"); // on a helper thread it must not escape
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t part = 1; part < parts; ++part)
            helpers.emplace_back(compileOne, part);
    } catch (const std::system_error&) {
        // No thread to be had: the rest is compiled here, one after another.
    }
    compileOne(0);
    for (std::size_t part = helpers.size() + 1; part < parts; ++part)
        compileOne(part);
    for (std::thread& helper : helpers)
        helper.join();
    for (const QString& partError : errors) {
        if (!partError.isEmpty()) {
            error = partError;
            return nullptr; // the parts made are freed with it
        }
    }
    return compiled;
}

// Parts of the split that scans fastest, for so many literals on so many cores.
std::size_t fastestScanParts(std::size_t literals, std::size_t cores)
{
    return std::max<std::size_t>(1, std::min(literals / kLiteralsPerPart, cores));
}

// Parts of the quick split, 0 when none is worth it.
std::size_t quickCompileParts(std::size_t literals, std::size_t cores)
{
    const std::size_t fastest = fastestScanParts(literals, cores);
    const std::size_t spare = cores > fastest ? cores - fastest : 0;
    const std::size_t quick = std::min(literals / kLiteralsPerQuickPart, spare);
    // Worth it when it compiles in half the time or less, both splits at once.
    return quick >= 2 * fastest ? quick : 0;
}

// Compiles the literals for the plan; the error text when there is nothing to
// search with.
QString compileLiterals(TextLiterals& literals, TextCompilePlan plan)
{
    const std::size_t count = literals.literals.size();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t fastest = fastestScanParts(count, cores);
    std::size_t quick = 0;
    switch (plan) {
    case TextCompilePlan::QuickFirst:
        quick = quickCompileParts(count, cores);
        break;
    case TextCompilePlan::QuickOnly:
        quick = std::max<std::size_t>(1, count / kLiteralsPerQuickPart);
        break;
    case TextCompilePlan::FastestOnly:
        break;
    }
    QString error;
    if (quick == 0) {
        literals.first = compileSplit(literals, fastest, error);
        return error;
    }
    if (plan == TextCompilePlan::QuickFirst) {
        try {
            literals.fastestCompile = std::thread([&literals, fastest] {
                QString ignored; // the quick split serves when this one fails
                try {
                    literals.fastest = compileSplit(literals, fastest, ignored);
                } catch (const std::bad_alloc&) {
                    literals.fastest.reset();
                }
                literals.fastestReady.store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the quick split serves alone.
        }
    }
    literals.first = compileSplit(literals, quick, error);
    if (!literals.first && literals.fastestCompile.joinable()) {
        // The quick split failed: the other is waited for.
        literals.fastestCompile.join();
        literals.fastestReady.store(false, std::memory_order_relaxed);
        literals.first = std::move(literals.fastest);
        if (literals.first)
            error.clear();
    }
    return error;
}

} // namespace

TextKeywordSet::TextKeywordSet(const QStringList& keywords, TextSearcher searcher,
                               TextCompilePlan plan, TextLetterCase letterCase)
    : m_list(keywords), m_searcher(searcher), m_plan(plan)
    , m_caseless(letterCase == TextLetterCase::AsciiCaseless)
{
}

void TextKeywordSet::encode() const
{
    Encoded& e = m_encoded;
    e.useHyperscan = m_searcher == TextSearcher::Hyperscan;
    // A set of the keywords taken, so that thousands of them are not each
    // compared with all the others.
    QSet<QString> taken;
    taken.reserve(m_list.size());
    for (int i = 0; i < m_list.size(); ++i) {
        const QString& text = m_list.at(i);
        if (text.isEmpty()) {
            if (e.emptyKeywordIndex < 0)
                e.emptyKeywordIndex = i;
            continue;
        }
        if (taken.contains(text))
            continue;
        taken.insert(text);
        KeywordForms keyword;
        keyword.text = text;
        keyword.listIndex = i;
        keyword.utf8 = text.toUtf8();
        keyword.ascii = isAscii(keyword.utf8);
        if (!keyword.ascii) {
            keyword.inWindows1252 = toWindows1252(text, keyword.windows1252);
            e.needsUtf8Check = true;
            e.legacyTailSize = std::max(e.legacyTailSize, kLegacyBytesPerUnit * text.size() - 1);
        }
        keyword.utf16Le = toUtf16(text, false);
        keyword.utf16Be = toUtf16(text, true);
        e.keywords.append(keyword);
    }
    if (e.useHyperscan && !e.keywords.isEmpty() && hs_valid_platform() != HS_SUCCESS) {
        e.useHyperscan = false;
        logPortableSearch(QStringLiteral("this processor lacks the instructions that hyperscan needs"));
    }
}

std::unique_ptr<TextLiterals> TextKeywordSet::compiled(std::unique_ptr<TextLiterals> literals) const
{
    if (!usesHyperscan())
        return literals;
    const QString error = compileLiterals(*literals, m_plan);
    if (!error.isEmpty())
        logPortableSearch(QStringLiteral("the keywords cannot be compiled: ") + error);
    return literals;
}

std::unique_ptr<TextLiterals> TextKeywordSet::make8Bit() const
{
    if (keywords().isEmpty())
        return nullptr;
    auto literals = std::make_unique<TextLiterals>();
    literals->caseless = m_caseless;
    const int count = keywords().size();
    for (int k = 0; k < count; ++k) {
        const KeywordForms& keyword = keywords().at(k);
        literals->add(m_caseless ? asciiLowered(keyword.utf8) : keyword.utf8, static_cast<unsigned int>(2 * k));
        if (!keyword.ascii && keyword.inWindows1252)
            literals->add(keyword.windows1252, static_cast<unsigned int>(2 * k + 1));
    }
    if (m_caseless) {
        // Ids from 2 * count on: the characters that lower-case to ASCII
        // letters without being ones, in UTF-8.
        unsigned int id = 2 * unsigned(count);
        for (const QByteArray& marker : caseFoldingMarkers(Utf8Form)) {
            literals->add(marker, id);
            id += 2;
        }
    }
    return compiled(std::move(literals));
}

std::unique_ptr<TextLiterals> TextKeywordSet::makeUtf16(bool bigEndian) const
{
    if (keywords().isEmpty())
        return nullptr;
    auto literals = std::make_unique<TextLiterals>();
    literals->reportEvery = true;
    literals->caseless = m_caseless;
    const int count = keywords().size();
    for (int k = 0; k < count; ++k) {
        const KeywordForms& keyword = keywords().at(k);
        const QByteArray& form = bigEndian ? keyword.utf16Be : keyword.utf16Le;
        literals->add(m_caseless ? asciiLowered(form) : form, static_cast<unsigned int>(k));
    }
    if (m_caseless) {
        // Ids from count on, as in UTF-8.
        unsigned int id = unsigned(count);
        for (const QByteArray& marker : caseFoldingMarkers(bigEndian ? Utf16BeForm : Utf16LeForm))
            literals->add(marker, id++);
    }
    return compiled(std::move(literals));
}

const TextLiterals* TextKeywordSet::legacy(QTextCodec* codec) const
{
    const std::lock_guard<std::mutex> lock(m_legacyMutex);
    for (const auto& entry : m_legacy)
        if (entry.first == codec)
            return entry.second.get();
    // The forms in the encoding's close relative too: the detector may have
    // taken the one for the other.
    QTextCodec* const relative = formats::closeRelativeOf(codec);
    auto literals = std::make_unique<TextLiterals>();
    for (int k = 0; k < keywords().size(); ++k) {
        const KeywordForms& keyword = keywords().at(k);
        if (keyword.ascii)
            continue;
        QByteArray taken;
        for (QTextCodec* encoding : {codec, relative}) {
            QByteArray form;
            if (!encodeIn(encoding, keyword.text, form) || form == keyword.utf8 || form == taken
                || (keyword.inWindows1252 && form == keyword.windows1252))
                continue;
            // Both forms of a keyword share its id, so they must be as long.
            if (!taken.isEmpty() && form.size() != taken.size())
                continue;
            literals->add(form, static_cast<unsigned int>(k));
            taken = form;
        }
    }
    if (literals->literals.empty())
        literals.reset();
    else
        literals = compiled(std::move(literals));
    m_legacy.emplace_back(codec, std::move(literals));
    return m_legacy.back().second.get();
}
