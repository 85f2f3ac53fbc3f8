/*
 * Decides from a CSV file's raw bytes whether it can be passed over without being split into
 * cells. The keywords are first tested for whether a byte scan can be relied on for them; a
 * scanner built on a shared keyword set and a follower of the quotes then see each piece of the
 * file in turn. Whatever leaves doubt, be it a read error, a keyword found or text after a closing
 * quote, ends in the verdict that sends the file to the cell reader. Call fits() before
 * constructing, since neither the constructor nor check() repeats its tests.
 */
#include "engine/csvprefilter.h"

#include "engine/textscanner.h"
#include "formats/common/byteordermark.h"
#include "formats/csv/csvquotefollower.h"
#include "formats/csv/csvworkbook.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <unistd.h>

namespace filesearch {

using keywordsearch::CaseRule;

namespace {

constexpr char kDelimiter = ',';

// The keyword set of the check, prepared once for the searchers of all
// threads of a search: the last one asked for is kept.
std::shared_ptr<const TextKeywordSet> keywordSetFor(const QStringList& keywords, TextScanner::LetterCase letterCase)
{
    // The set is prepared with the lock held, so threads that ask for the same keywords meanwhile
    // wait for it instead of preparing their own. Replacing the kept set does not disturb scanners
    // still using the old one: their shared pointers keep it alive.
    static std::mutex mutex;
    static QStringList keptKeywords;
    static TextScanner::LetterCase keptCase = TextScanner::LetterCase::Exact;
    static std::shared_ptr<const TextKeywordSet> kept;
    const std::lock_guard<std::mutex> lock(mutex);
    // The lists are compared in order, so the same keywords in another order are prepared anew.
    if (!kept || keptKeywords != keywords || keptCase != letterCase) {
        kept = TextScanner::prepareKeywords(keywords, TextScanner::Searcher::Hyperscan,
                                            TextScanner::CompilePlan::QuickFirst, letterCase);
        keptKeywords = keywords;
        keptCase = letterCase;
    }
    return kept;
}

TextScanner::LetterCase letterCaseOf(const keywordsearch::MatchOptions& options)
{
    // Spreadsheets are matched in any letter case unless told otherwise.
    return options.caseRule == CaseRule::Sensitive ? TextScanner::LetterCase::Exact
                                                   : TextScanner::LetterCase::AsciiCaseless;
}

// A character that decoding makes of bytes that encoding it does not give:
// the replacement character (of invalid UTF-16), the C1 controls (bytes that
// Windows-1252 leaves undefined), a surrogate without its pair.
bool decodingMayMake(const QString& keyword)
{
    for (int i = 0; i < keyword.size(); ++i) {
        const QChar c = keyword.at(i);
        if (c.unicode() == 0xFFFD || (c.unicode() >= 0x80 && c.unicode() <= 0x9F))
            return true;
        // A proper pair is stepped over whole; otherwise its low half would be taken for a lone
        // surrogate on the next turn. U+1F600, stored as D83D DE00, passes this way.
        if (c.isHighSurrogate() && i + 1 < keyword.size() && keyword.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return true;
    }
    return false;
}

// Fills the buffer unless the file ends first, so a count below size means the end of the file;
// check() relies on this. An error after some bytes were read still gives -1, and those bytes are
// dropped.
ssize_t readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t count = ::pread(fd, buffer + filled, size - filled, offset + off_t(filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        filled += std::size_t(count);
    }
    return ssize_t(filled);
}

// The quotes of the file's units after its byte-order mark: bytes, or UTF-16
// code units put together from byte pairs across the pieces.
class QuoteFollowing
{
public:
    explicit QuoteFollowing(formats::ByteOrderMark mark)
        : m_utf16(mark == formats::ByteOrderMark::Utf16Le || mark == formats::ByteOrderMark::Utf16Be),
          m_bigEndian(mark == formats::ByteOrderMark::Utf16Be)
    {
    }

    // Pieces may split a UTF-16 unit. Given 3 bytes and then 5, the first call makes one unit and
    // keeps the third byte; the second joins that byte to its first and makes two more units from
    // the remaining four. A byte left over at the end of the file never reaches the follower.
    void feed(const char* data, std::size_t length)
    {
        if (!m_utf16) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(data);
            m_bytes.feed(bytes, bytes + length);
            return;
        }
        m_units16.clear();
        std::size_t at = 0;
        if (m_hasOddByte && length > 0) {
            m_units16.push_back(unitOf(m_oddByte, data[0]));
            m_hasOddByte = false;
            at = 1;
        }
        for (; at + 1 < length; at += 2)
            m_units16.push_back(unitOf(data[at], data[at + 1]));
        if (at < length) {
            m_oddByte = data[at];
            m_hasOddByte = true;
        }
        m_wide.feed(m_units16.data(), m_units16.data() + m_units16.size());
    }

    bool textAfterClosingQuote() const
    {
        return m_utf16 ? m_wide.textAfterClosingQuote() : m_bytes.textAfterClosingQuote();
    }
    bool endsInsideQuotes() const { return m_utf16 ? m_wide.endsInsideQuotes() : m_bytes.endsInsideQuotes(); }
    // A field may be longer than the reader searches whole.
    bool mayHoldCutField() const
    {
        return m_utf16 ? m_wide.mayHoldLongerField() : m_bytes.mayHoldLongerField();
    }

private:
    char16_t unitOf(char first, char second) const
    {
        // Without the casts a signed char of 0x80 or above would extend its sign over the other
        // byte. The bytes 22 00 give 0x0022, a quote, in little-endian order.
        const auto a = static_cast<unsigned char>(first);
        const auto b = static_cast<unsigned char>(second);
        return m_bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    }

    bool m_utf16;
    bool m_bigEndian;
    formats::CsvQuoteFollower<unsigned char> m_bytes{kDelimiter, std::size_t(formats::csvMaxFieldLength)};
    formats::CsvQuoteFollower<char16_t> m_wide{kDelimiter, std::size_t(formats::csvMaxFieldLength)};
    std::u16string m_units16;
    char m_oddByte = 0;
    bool m_hasOddByte = false;
};

} // namespace

bool CsvPrefilter::fits(const keywordsearch::MatchOptions& options)
{
    if (options.keywords.isEmpty())
        return false;
    if (letterCaseOf(options) == TextScanner::LetterCase::AsciiCaseless
        && !TextScanner::caselessScanFits(options.keywords))
        return false;
    // A quote inside a field is doubled in the file: the cell a"b is stored as "a""b", where a
    // scan for a"b finds nothing.
    return std::none_of(options.keywords.cbegin(), options.keywords.cend(), [](const QString& keyword) {
        return keyword.isEmpty() || keyword.contains(QLatin1Char('"')) || keyword.contains(QLatin1Char(kDelimiter))
               || keyword.contains(QLatin1Char('\n')) || keyword.contains(QLatin1Char('\r'))
               || decodingMayMake(keyword);
    });
}

CsvPrefilter::CsvPrefilter(const keywordsearch::MatchOptions& options)
    : m_scanner(std::make_unique<TextScanner>(keywordSetFor(options.keywords, letterCaseOf(options))))
{
}

// Defined here because the header only declares TextScanner, and unique_ptr needs the complete
// type to delete it.
CsvPrefilter::~CsvPrefilter() = default;

CsvPrefilter::Verdict CsvPrefilter::check(int fd, const std::atomic<bool>& stop)
{
    TextScanner& scanner = *m_scanner;
    char* const buffer = scanner.readBuffer();
    scanner.beginFile();
    std::unique_ptr<QuoteFollowing> quotes;
    off_t offset = 0;
    // Left at its defaults, cells may match and no damage, this is the answer wherever the cell
    // reader has to decide.
    Verdict mayMatch;
    for (;;) {
        // A stopped check answers just like a file without keywords, so the caller must look at
        // stop itself before trusting the result.
        if (stop.load(std::memory_order_relaxed))
            return Verdict{false, false};
        // Whole pieces from the start, as every reader of text takes them.
        const ssize_t count = readAt(fd, buffer, TextScanner::kBufferSize, offset);
        if (count < 0)
            return mayMatch;
        if (count == 0)
            break;
        std::size_t skip = 0;
        // Only the first piece can carry the mark. The scanner is given it with the rest, while
        // the follower starts behind it, where the first field begins.
        if (!quotes) {
            const formats::EncodingMark mark = formats::byteOrderMarkOf(buffer, std::size_t(count));
            quotes = std::make_unique<QuoteFollowing>(mark.mark);
            skip = std::size_t(mark.length);
        }
        offset += count;
        scanner.scan(buffer, std::size_t(count));
        quotes->feed(buffer + skip, std::size_t(count) - skip);
        if (quotes->textAfterClosingQuote())
            return mayMatch;
        // A short piece is the last, which saves another read; the scanner's final answer is then
        // taken below the loop.
        if (std::size_t(count) < TextScanner::kBufferSize)
            break;
        // A keyword found already settles it.
        if (!scanner.foundKeywords(false).isEmpty())
            return mayMatch;
    }
    if (!scanner.foundKeywords(true).isEmpty() || scanner.needsCaseFolding())
        return mayMatch;
    Verdict verdict;
    verdict.cellsMayMatch = false;
    // An empty file leaves the loop before quotes is made, hence the null test.
    verdict.damagePossible = quotes && (quotes->endsInsideQuotes() || quotes->mayHoldCutField());
    return verdict;
}

} // namespace filesearch
