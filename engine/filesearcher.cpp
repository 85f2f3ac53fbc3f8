#include "engine/filesearcher.h"

#include "engine/filedescriptor.h"

#include "engine/containersearcher.h"
#include "engine/csvprefilter.h"
#include "engine/directorywalker.h"
#include "engine/keywordmatching.h"
#include "engine/textscanner.h"
#include "formats/rtf/rtftextdecoder.h"
#include "formats/document.h"
#include "formats/common/readbudget.h"
#include "formats/common/textencoding.h"
#include "formats/csv/csvworkbook.h"
#include "formats/formatregistry.h"

#include <QFile>
#include <QHash>
#include <QTextCodec>
#include <QTextDecoder>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filesearch {

using keywordsearch::CaseRule;
using keywordsearch::UnitMatcher;

namespace {

// Opens a regular file for reading without waiting (a FIFO must not block
// the search); -1 with the system's reason otherwise. A file the walk saw as
// regular is not checked again.
int openRegularFile(const FileToSearch& file, bool knownRegular, QString& error)
{
    const int fd = openFileToSearch(file);
    if (fd < 0) {
        error = systemReason(errno);
        return -1;
    }
    if (knownRegular)
        return fd;
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        error = systemReason(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        error = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns 0 at the end of the file and -1 with errno set on failure. A read may give fewer bytes
// than asked, so callers loop until they get 0.
ssize_t readSome(int fd, char* buffer, std::size_t size)
{
    ssize_t count;
    do {
        count = ::read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

// Runs the search of one file so that whatever goes wrong inside it ends
// that file only: what was found before stays found, and the file is named
// with the reason.
template <typename Search>
void guardFile(FileOutcome& outcome, Search&& search)
{
    try {
        search();
    } catch (const std::bad_alloc&) {
        outcome.error = formats::budgetreason::outOfMemory();
    } catch (const std::exception& failure) {
        outcome.error = QStringLiteral("the file could not be read: %1").arg(QString::fromLocal8Bit(failure.what()));
    }
}

// The text of a text file, decoded line by line in the encoding that
// formats::TextEncodingDecision tells, the rule every reader of text follows.
class LineReader
{
public:
    // Borrows the descriptor: the caller closes it and must keep it open meanwhile. Reading moves
    // its file offset, so the file must be seekable.
    explicit LineReader(int fd) : m_fd(fd) {}

    // Calls line(text, relative, number) for every line ("\n" ends a line,
    // and is not part of it); relative is the same line read in the close
    // relative of the file's legacy encoding, character for character, or
    // null when it has none. False on a read error.
    template <typename Line>
    bool forEachLine(const std::atomic<bool>& stop, Line&& line, QString& error)
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            error = systemReason(errno);
            return false;
        }
        QTextCodec* relative = nullptr;
        QTextCodec* codec = chooseCodec(stop, relative, error);
        if (!codec)
            return error.isEmpty();
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            error = systemReason(errno);
            return false;
        }
        std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
        std::unique_ptr<QTextDecoder> relativeDecoder(relative ? relative->makeDecoder() : nullptr);
        QString relativePending;
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            error = systemReason(errno);
            return false;
        }
        const std::unique_ptr<char[]> buffer(new char[kChunk]);
        QString pending;
        int number = 1;
        bool first = true;
        const auto give = [&](int start, int length) {
            const QString text = QStringView(pending).mid(start, length).toString();
            if (!relativeDecoder) {
                line(text, nullptr, number);
                return;
            }
            const QString relativeText = QStringView(relativePending).mid(start, length).toString();
            line(text, &relativeText, number);
        };
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return true;
            const ssize_t count = readSome(m_fd, buffer.get(), kChunk);
            if (count < 0) {
                error = QStringLiteral("read error: ") + systemReason(errno);
                return false;
            }
            if (count == 0)
                break;
            pending += decoder->toUnicode(buffer.get(), int(count));
            if (relativeDecoder) {
                relativePending += relativeDecoder->toUnicode(buffer.get(), int(count));
                // Both are one character a byte; should they ever not be,
                // the relative is left aside.
                if (relativePending.size() != pending.size())
                    relativeDecoder.reset();
            }
            if (first && !pending.isEmpty() && pending.at(0) == QChar(0xFEFF))
                pending.remove(0, 1);
            first = false;
            int start = 0;
            for (int end; (end = pending.indexOf(QLatin1Char('\n'), start)) >= 0; start = end + 1)
                give(start, end - start), ++number;
            pending.remove(0, start);
            if (relativeDecoder)
                relativePending.remove(0, start);
            // A line longer than this is searched in pieces.
            if (pending.size() > kLongestLine) {
                give(0, pending.size());
                pending.clear();
                relativePending.clear();
            }
        }
        if (!pending.isEmpty())
            give(0, pending.size());
        return true;
    }

private:
    static constexpr int kChunk = 1 << 20;
    static constexpr int kLongestLine = 8 << 20;

    // The codec the file is decoded by, and the close relative its bytes may
    // be in as well; null with no error for an empty file.
    QTextCodec* chooseCodec(const std::atomic<bool>& stop, QTextCodec*& relative, QString& error)
    {
        // The decision takes the file in the pieces the text scanner reads.
        constexpr std::size_t piece = formats::TextEncodingDecision::kPieceSize;
        const std::unique_ptr<char[]> buffer(new char[piece]);
        formats::TextEncodingDecision decision;
        bool first = true;
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return QTextCodec::codecForName("UTF-8");
            std::size_t filled = 0;
            while (filled < piece) {
                const ssize_t count = readSome(m_fd, buffer.get() + filled, piece - filled);
                if (count < 0) {
                    error = QStringLiteral("read error: ") + systemReason(errno);
                    return nullptr;
                }
                if (count == 0)
                    break;
                filled += std::size_t(count);
            }
            if (filled == 0) {
                if (first)
                    return nullptr;
                break;
            }
            if (first) {
                first = false;
                if (decision.decideMark(buffer.get(), filled).mark != formats::ByteOrderMark::None)
                    break;
            }
            decision.feed(buffer.get(), filled);
            if (decision.failed() || filled < piece)
                break;
        }
        QTextCodec* codec = decision.textCodec();
        if (codec == decision.legacyCodec())
            relative = decision.closeRelative();
        return codec;
    }

    int m_fd;
};

// The text a rich-text file shows (RtfTextDecoder), line by line: paragraph
// and line ends are line breaks. The same callback as LineReader's, with no
// relative reading.
class ShownTextLineReader
{
public:
    explicit ShownTextLineReader(int fd) : m_fd(fd) {}

    template <typename Line>
    bool forEachLine(const std::atomic<bool>& stop, Line&& line, QString& error)
    {
        if (::lseek(m_fd, 0, SEEK_SET) != 0) {
            error = systemReason(errno);
            return false;
        }
        const std::unique_ptr<char[]> buffer(new char[kChunk]);
        RtfTextDecoder decoder;
        std::vector<RtfTextDecoder::BlockStart> starts; // not recorded: no block size
        std::string shown;
        int number = 1;
        // Gives the complete lines of the shown text, or all of it at the end.
        const auto give = [&](bool all) {
            const std::size_t last = all ? shown.size() : shown.rfind('\n');
            if (last == std::string::npos || (all && shown.empty()))
                return;
            const QString text = QString::fromUtf8(shown.data(), int(last));
            int start = 0;
            for (int end; (end = text.indexOf(QLatin1Char('\n'), start)) >= 0; start = end + 1)
                line(text.mid(start, end - start), nullptr, number++);
            if (start < text.size())
                line(text.mid(start), nullptr, number);
            shown.erase(0, all ? shown.size() : last + 1);
        };
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                return true;
            const ssize_t count = readSome(m_fd, buffer.get(), kChunk);
            if (count < 0) {
                error = QStringLiteral("read error: ") + systemReason(errno);
                return false;
            }
            if (count == 0)
                break;
            decoder.feed(buffer.get(), std::size_t(count), shown, starts);
            // A line longer than this is searched in pieces.
            give(shown.size() > std::size_t(kLongestLine));
        }
        decoder.finish(shown, starts);
        give(true);
        return true;
    }

private:
    static constexpr int kChunk = 1 << 20;
    static constexpr int kLongestLine = 8 << 20;

    int m_fd;
};

// True when the file starts as rich text does, a UTF-8 byte-order mark
// allowed before: the text scanner's rule.
bool startsAsRichText(int fd)
{
    char head[8];
    ssize_t count;
    do {
        count = ::pread(fd, head, sizeof head, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        return false;
    const std::size_t bom = count >= 3 && std::memcmp(head, "\xef\xbb\xbf", 3) == 0 ? 3 : 0;
    return std::size_t(count) >= bom + 5 && std::memcmp(head + bom, "{\\rtf", 5) == 0;
}

} // namespace

FileSearcher::FileSearcher(const keywordsearch::MatchOptions& options,
                           std::shared_ptr<const TextKeywordSet> textKeywords,
                           std::shared_ptr<const keywordsearch::KeywordMatchers> matchers)
    : m_options(options)
    , m_matchers(matchers ? std::move(matchers)
                          : std::make_shared<const keywordsearch::KeywordMatchers>(options))
    , m_textKeywords(std::move(textKeywords))
{
}

// Defined here, where TextScanner is a complete type, so that the scanner can be destroyed.
FileSearcher::~FileSearcher() = default;

std::unique_ptr<FileSearcher> FileSearcher::sibling() const
{
    return std::make_unique<FileSearcher>(m_options, m_textKeywords, m_matchers);
}

UnitMatcher::Scratch& FileSearcher::scratchFor(const UnitMatcher& matcher)
{
    return &matcher == &m_matchers->exact ? m_exactScratch : m_caselessScratch;
}

FileOutcome FileSearcher::emptyOutcome() const
{
    FileOutcome outcome;
    if (wantsEveryOccurrence())
        outcome.hits.resize(m_options.keywords.size());
    return outcome;
}

FileOutcome FileSearcher::searchOpenedText(int descriptor, const std::atomic<bool>& stop)
{
    FileOutcome outcome = emptyOutcome();
    searchText(descriptor, outcome, stop);
    outcome.interrupted = stop.load(std::memory_order_relaxed);
    return outcome;
}

FileOutcome FileSearcher::searchReadWorkbook(formats::WorkbookSource& workbook, const std::atomic<bool>& stop)
{
    FileOutcome outcome = emptyOutcome();
    searchWorkbook(workbook, outcome, stop);
    outcome.interrupted = stop.load(std::memory_order_relaxed);
    return outcome;
}

FileOutcome FileSearcher::searchReadDocument(const formats::DocumentText& document, const std::atomic<bool>& stop)
{
    FileOutcome outcome = emptyOutcome();
    if (!stop.load(std::memory_order_relaxed))
        guardFile(outcome, [&] { searchDocumentText(document, outcome, stop); });
    outcome.interrupted = stop.load(std::memory_order_relaxed);
    return outcome;
}

// When this is false, outcome.hits stays empty, so countOccurrence must not be called.
bool FileSearcher::wantsEveryOccurrence() const
{
    return m_options.wantCounts || m_options.wantLocations;
}

// The count goes on past the limit on locations: five occurrences with a limit of two give count 5
// and two locations. The location comes as a callable so that its text is built only when it will
// be kept.
template <typename MakeLocation>
void FileSearcher::countOccurrence(FileOutcome& outcome, int keywordIndex, const MakeLocation& makeLocation)
{
    keywordsearch::KeywordHits& hits = outcome.hits[keywordIndex];
    ++hits.count;
    if (m_options.wantLocations && hits.locations.size() < m_options.maxLocationsPerKeyword)
        hits.locations.append(makeLocation());
}

void FileSearcher::record(FileOutcome& outcome, int keywordIndex)
{
    keywordmatching::recordFound(outcome.found, m_options.keywords.at(keywordIndex));
}

int openFileToSearch(const FileToSearch& file)
{
    const bool byHandle = file.directory && file.directory->descriptor() >= 0;
    const int directory = byHandle ? file.directory->descriptorHere() : AT_FDCWD;
    if (directory < 0 && byHandle)
        return -1; // errno says why
    const QByteArray& name = byHandle ? file.name : file.path;
    int fd;
    do {
        fd = ::openat(directory, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

namespace {

bool looksBinary(int fd)
{
    char head[kBinaryCheckBytes];
    const ssize_t length = ::pread(fd, head, sizeof head, 0);
    return length > 0 && startLooksBinary(head, std::size_t(length));
}

} // namespace

bool startLooksBinary(const char* head, std::size_t length)
{
    length = std::min(length, kBinaryCheckBytes);
    if (length >= 2 && ((head[0] == '\xff' && head[1] == '\xfe') || (head[0] == '\xfe' && head[1] == '\xff')))
        return false;
    return std::memchr(head, '\0', length) != nullptr;
}

FileOutcome FileSearcher::search(const FileToSearch& file, const std::atomic<bool>& stop)
{
    if (file.reader == formats::Reader::Container) {
        if (!m_containers)
            m_containers = std::make_unique<ContainerSearcher>(*this);
        return m_containers->search(file, stop);
    }
    FileOutcome outcome;
    if (wantsEveryOccurrence())
        outcome.hits.resize(m_options.keywords.size());
    QString error;
    // A text file, or a .csv file read first as bytes, that the walk saw as
    // regular is read without asking again; should it have become something
    // else since, its read fails (a .csv file is then opened by its reader,
    // which checks).
    const bool readAsBytes = file.reader == formats::Reader::Text
                             || (file.reader == formats::Reader::Spreadsheet
                                 && file.extension.compare(QLatin1String(".csv"), Qt::CaseInsensitive) == 0);
    const FileDescriptor fd(openRegularFile(file, file.knownRegular && readAsBytes, error));
    if (fd.get() < 0) {
        outcome.error = error;
        return outcome;
    }
    if (file.textByContent && looksBinary(fd.get())) {
        outcome.binary = true;
        return outcome;
    }
    bool byDescriptor = false;
    guardFile(outcome, [&] {
        switch (file.reader) {
        case formats::Reader::Text:
            searchText(fd.get(), outcome, stop);
            break;
        case formats::Reader::Spreadsheet:
            if (!settleCsvByBytes(file, fd.get(), outcome, stop))
                searchSpreadsheet(file, readerPathFor(file.path, fd.get(), byDescriptor), outcome, stop);
            break;
        case formats::Reader::WordProcessor:
            searchDocument(file, readerPathFor(file.path, fd.get(), byDescriptor), outcome, stop);
            break;
        case formats::Reader::Container:
        case formats::Reader::None:
            break;
        }
    });
    outcome.interrupted = stop.load(std::memory_order_relaxed);
    return outcome;
}

bool FileSearcher::textByScanner(const keywordsearch::MatchOptions& options)
{
    if (options.wholeWord)
        return false;
    return options.caseRule != CaseRule::Insensitive || TextScanner::caselessScanFits(options.keywords);
}

std::shared_ptr<const TextKeywordSet> FileSearcher::prepareTextKeywords(const keywordsearch::MatchOptions& options)
{
    if (!textByScanner(options))
        return nullptr;
    return TextScanner::prepareKeywords(options.keywords, TextScanner::Searcher::Hyperscan,
                                        TextScanner::CompilePlan::QuickFirst,
                                        options.caseRule == CaseRule::Insensitive
                                            ? TextScanner::LetterCase::AsciiCaseless
                                            : TextScanner::LetterCase::Exact);
}

void FileSearcher::searchText(int fd, FileOutcome& outcome, const std::atomic<bool>& stop)
{
    const bool byScanner = textByScanner(m_options);
    if (byScanner) {
        if (!m_scanner) {
            if (!m_textKeywords)
                m_textKeywords = prepareTextKeywords(m_options);
            m_scanner = std::make_unique<TextScanner>(m_textKeywords);
        }
        TextScanner& scanner = *m_scanner;
        char* const buffer = scanner.readBuffer();
        scanner.beginFile();
        bool atEnd = false;
        for (;;) {
            if (stop.load(std::memory_order_relaxed))
                break;
            const ssize_t count = readSome(fd, buffer, TextScanner::kBufferSize);
            if (count < 0) {
                outcome.error = QStringLiteral("read error: ") + systemReason(errno);
                break;
            }
            if (count == 0) {
                atEnd = true;
                break;
            }
            outcome.bytes += count;
            scanner.scan(buffer, static_cast<std::size_t>(count));
        }
        outcome.found = scanner.foundKeywords(atEnd);
        if (scanner.needsCaseFolding() && outcome.error.isEmpty()) {
            // A character that lower-cases to an ASCII letter: the file is
            // searched as lower-cased text, line by line.
            outcome.found.clear();
            locateInText(fd, outcome, true, stop);
            return;
        }
        if (!wantsEveryOccurrence() || outcome.found.isEmpty() || !outcome.error.isEmpty())
            return;
    }
    locateInText(fd, outcome, !byScanner, stop);
}

template <typename Reader>
void FileSearcher::locateInLines(int fd, FileOutcome& outcome, bool buildFoundList,
                                 const std::atomic<bool>& stop)
{
    const UnitMatcher& matcher =
        m_options.caseRule == CaseRule::Insensitive ? m_matchers->caseless : m_matchers->exact;
    UnitMatcher::Scratch& scratch = scratchFor(matcher);
    const bool every = wantsEveryOccurrence();
    QString prepared;
    std::vector<std::pair<int, int>> seen; // keyword and place, of the line's first reading
    Reader reader(fd);
    QString error;
    const bool ok = reader.forEachLine(
        stop,
        [&](const QString& line, const QString* relative, int number) {
            // Read in the relative encoding too, an occurrence at a place that
            // the first reading did not already give counts as well.
            seen.clear();
            const auto search = [&](const QString& text, bool second) {
                matcher.prepare(text, prepared);
                matcher.forEachOccurrence(prepared, scratch, !every, [&](int k, int at) {
                    if (relative) {
                        const std::pair<int, int> place{k, at};
                        if (second && std::find(seen.cbegin(), seen.cend(), place) != seen.cend())
                            return;
                        if (!second)
                            seen.push_back(place);
                    }
                    if (buildFoundList)
                        record(outcome, k);
                    if (!every)
                        return;
                    countOccurrence(outcome, k, [&] {
                        return keywordsearch::locate(QStringLiteral("%1:%2").arg(number).arg(at + 1), text,
                                                     at, matcher.keywordLength(k), m_options.contextCharacters);
                    });
                });
            };
            search(line, false);
            if (relative)
                search(*relative, true);
        },
        error);
    if (!ok && outcome.error.isEmpty())
        outcome.error = error;
}

void FileSearcher::locateInText(int fd, FileOutcome& outcome, bool buildFoundList,
                                const std::atomic<bool>& stop)
{
    if (!startsAsRichText(fd)) {
        locateInLines<LineReader>(fd, outcome, buildFoundList, stop);
        return;
    }
    // Rich text: counts, locations and snippets from the text it shows. What
    // only its markup holds (the byte search finds the raw bytes too) comes
    // from the source, for the keywords the shown text does not hold.
    locateInLines<ShownTextLineReader>(fd, outcome, buildFoundList, stop);
    const auto onlyInSource = [&](int k) {
        return outcome.hits.at(k).count == 0 && outcome.found.contains(m_options.keywords.at(k));
    };
    bool sourceNeeded = buildFoundList;
    for (int k = 0; k < outcome.hits.size() && !sourceNeeded; ++k)
        sourceNeeded = onlyInSource(k);
    if (!sourceNeeded)
        return;
    FileOutcome source;
    if (wantsEveryOccurrence())
        source.hits.resize(outcome.hits.size());
    locateInLines<LineReader>(fd, source, true, stop);
    if (outcome.error.isEmpty())
        outcome.error = source.error;
    if (buildFoundList)
        for (const QString& keyword : qAsConst(source.found))
            keywordmatching::recordFound(outcome.found, keyword);
    for (int k = 0; k < outcome.hits.size(); ++k)
        if (onlyInSource(k))
            outcome.hits[k] = source.hits.at(k);
}

void FileSearcher::searchSpreadsheet(const FileToSearch& file, const QString& readerPath,
                                     FileOutcome& outcome, const std::atomic<bool>& stop)
{
    using namespace formats;
    // The reader is chosen by what the file holds, with the name's extension
    // as the tie-breaker, so that a name opened through /proc finds it too.
    const OpenedFile opened = open(readerPath, file.extension, Reader::Spreadsheet);
    if (!opened.isOpen()) {
        outcome.error = opened.error;
        return;
    }
    searchWorkbook(*opened.workbook, outcome, stop);
}

bool FileSearcher::settleCsvByBytes(const FileToSearch& file, int fd, FileOutcome& outcome,
                                    const std::atomic<bool>& stop)
{
    using namespace formats;
    // A .csv file is read as comma-separated text whatever it holds.
    const Format* format = formatOfExtension(file.extension);
    if (!format || format->openWorkbook != &openCsvWorkbook)
        return false;
    if (m_csvPrefilterFits < 0)
        m_csvPrefilterFits = CsvPrefilter::fits(m_options) ? 1 : 0;
    if (m_csvPrefilterFits == 0)
        return false;
    if (!m_csvPrefilter)
        m_csvPrefilter = std::make_unique<CsvPrefilter>(m_options);
    const CsvPrefilter::Verdict verdict = m_csvPrefilter->check(fd, stop);
    if (verdict.cellsMayMatch)
        return false;
    if (verdict.damagePossible) {
        // No cell holds a keyword, but the reader may name damage: the file
        // is measured, its cells are not read.
        const OpenedFile opened = open(readerPathFor(file.path, fd), file.extension,
                                       Reader::Spreadsheet);
        if (!opened.isOpen())
            outcome.error = opened.error;
        else
            searchWorkbook(*opened.workbook, outcome, stop, false);
    }
    return true;
}

void FileSearcher::searchWorkbook(formats::WorkbookSource& source, FileOutcome& outcome,
                                  const std::atomic<bool>& stop, bool cellsMayMatch)
{
    using namespace formats;
    formats::WorkbookSource* const workbook = &source;
    QString error;
    outcome.partFailures += workbook->workbookFailures();
    const UnitMatcher& matcher =
        m_options.caseRule == CaseRule::Sensitive ? m_matchers->exact : m_matchers->caseless;
    UnitMatcher::Scratch& scratch = scratchFor(matcher);
    const int sheetCount = workbook->sheetCount();
    for (int sheet = 0; sheet < sheetCount; ++sheet) {
        if (stop.load(std::memory_order_relaxed))
            return;
        // As through the automation objects: a sheet whose used range or
        // cells cannot be read is named and passed over.
        CellRange range;
        if (!workbook->usedRange(sheet, range, error)) {
            outcome.partFailures.append(PartFailure{sheetPartName(sheet), error});
            // The cells read before the failure are still searched.
            if (range.rowCount <= 0 || range.columnCount <= 0)
                continue;
        }
        if (!cellsMayMatch)
            continue;
        const QString sheetName = workbook->sheetName(sheet);
        if (range.rowCount <= 0 || range.columnCount <= 0) {
            // An empty sheet's used range is A1, one empty cell.
            testCell(outcome, matcher, scratch, QString(), sheetName, 1, 1);
            continue;
        }
        const std::unique_ptr<SheetStream> cells = workbook->openSheet(sheet, error);
        if (!cells) {
            outcome.partFailures.append(PartFailure{sheetPartName(sheet), error});
            continue;
        }
        // Every cell of the used range is a unit, the empty ones too; an empty
        // cell holds only the empty keyword, which the first cell of the
        // range then records before the first value.
        bool firstCell = true;
        SheetCell cell;
        const auto testUnit = [&](const QString& value, int row, int column) {
            testCell(outcome, matcher, scratch, value, sheetName, row, column);
        };
        while (cells->next(cell)) {
            if (stop.load(std::memory_order_relaxed))
                return;
            if (firstCell && (cell.row != range.firstRow || cell.column != range.firstColumn))
                testUnit(QString(), range.firstRow, range.firstColumn);
            firstCell = false;
            testUnit(cell.value, cell.row, cell.column);
        }
        if (firstCell)
            testUnit(QString(), range.firstRow, range.firstColumn);
    }
    // Damage of the workbook found while its sheets were read (a member that
    // does not match its CRC), where no failure named that part already.
    for (const PartFailure& failure : workbook->workbookFailures()) {
        const bool named = std::any_of(outcome.partFailures.begin(), outcome.partFailures.end(),
                                       [&](const PartFailure& other) {
                                           return other.part.contains(failure.part) || other.reason.contains(failure.part);
                                       });
        if (!named)
            outcome.partFailures.append(failure);
    }
}

void FileSearcher::testCell(FileOutcome& outcome, const UnitMatcher& matcher, UnitMatcher::Scratch& scratch,
                            const QString& value, const QString& sheetName, int row, int column)
{
    const bool every = wantsEveryOccurrence();
    matcher.prepare(value, m_prepared);
    matcher.forEachOccurrence(m_prepared, scratch, !every, [&](int k, int at) {
        record(outcome, k);
        if (!every)
            return;
        countOccurrence(outcome, k, [&] {
            return keywordsearch::locate(keywordsearch::sheetCellReference(sheetName, row, column), value, at,
                                         matcher.keywordLength(k), m_options.contextCharacters);
        });
    });
}

namespace {

// "paragraph 4" of a document whose reader tells no stories apart; else the
// story and the paragraph within it: "body, paragraph 4", "footnote,
// paragraph 1".
QString paragraphWhere(const formats::DocumentText& document,
                       const QVector<int>& paragraphStarts, int at, int paragraph)
{
    if (document.stories.isEmpty())
        return QStringLiteral("paragraph %1").arg(paragraph);
    QString story = QStringLiteral("body");
    int storyStart = 0;
    for (const auto& start : document.stories) {
        if (start.offset > at)
            break;
        story = start.name;
        storyStart = start.offset;
    }
    // The stories' part names, as a reader of the document says them.
    static const QHash<QString, QString> singular{
        {QStringLiteral("footnotes"), QStringLiteral("footnote")},
        {QStringLiteral("endnotes"), QStringLiteral("endnote")},
        {QStringLiteral("comments"), QStringLiteral("comment")}};
    story = singular.value(story, story);
    const int firstParagraph = int(std::upper_bound(paragraphStarts.cbegin(), paragraphStarts.cend(),
                                                    storyStart)
                                   - paragraphStarts.cbegin());
    return QStringLiteral("%1, paragraph %2").arg(story).arg(paragraph - firstParagraph + 1);
}

} // namespace

void FileSearcher::searchDocument(const FileToSearch& file, const QString& readerPath,
                                  FileOutcome& outcome, const std::atomic<bool>& stop)
{
    if (stop.load(std::memory_order_relaxed))
        return;
    const formats::OpenedFile opened = formats::open(readerPath, file.extension, formats::Reader::WordProcessor);
    if (!opened.isOpen()) {
        outcome.error = opened.error;
        return;
    }
    searchDocumentText(opened.document, outcome, stop);
}

void FileSearcher::searchDocumentText(const formats::DocumentText& document, FileOutcome& outcome,
                                      const std::atomic<bool>& stop)
{
    outcome.partFailures += document.failures;
    const QString& text = document.text;
    if (stop.load(std::memory_order_relaxed))
        return;
    const UnitMatcher& matcher =
        m_options.caseRule == CaseRule::Sensitive ? m_matchers->exact : m_matchers->caseless;
    const bool every = wantsEveryOccurrence();
    // Where each paragraph (and page, or slide) begins, to name the place of a
    // location.
    QVector<int> paragraphStarts;
    QVector<int> pageStarts;
    const bool paged = !document.pageName.isEmpty();
    const auto endsUnit = [paged](QChar c) {
        return c == QLatin1Char('\r') || (paged && c == QLatin1Char('\f'));
    };
    if (m_options.wantLocations) {
        paragraphStarts.append(0);
        pageStarts.append(0);
        for (int i = 0; i < text.size(); ++i) {
            if (endsUnit(text.at(i)))
                paragraphStarts.append(i + 1);
            if (paged && text.at(i) == QLatin1Char('\f'))
                pageStarts.append(i + 1);
        }
    }
    const auto pageOf = [&pageStarts](int at) {
        return int(std::upper_bound(pageStarts.cbegin(), pageStarts.cend(), at) - pageStarts.cbegin());
    };
    const auto occurrence = [&](int k, int at) {
        countOccurrence(outcome, k, [&] {
            const int paragraph = int(std::upper_bound(paragraphStarts.cbegin(), paragraphStarts.cend(), at)
                                      - paragraphStarts.cbegin());
            const int start = paragraphStarts.at(paragraph - 1);
            int end = start;
            while (end < text.size() && !endsUnit(text.at(end)))
                ++end;
            // A document of pages or slides names the page; a flowing one the
            // paragraph.
            const QString where = paged ? QStringLiteral("%1 %2").arg(document.pageName).arg(pageOf(at))
                                        : paragraphWhere(document, paragraphStarts, at, paragraph);
            return keywordsearch::locate(where, text.mid(start, end - start), qMin(at - start, end - start),
                                         matcher.keywordLength(k), m_options.contextCharacters);
        });
    };
    // A caseless search lowers the text a piece at a time, so that it is not
    // held twice. Keywords are listed in list order, as from one pass over
    // the whole text.
    std::vector<char> found(std::size_t(matcher.keywordCount()), 0);
    const bool whole = matcher.forEachOccurrenceInUnit(text, scratchFor(matcher), !every, stop, [&](int k, int at) {
        found[std::size_t(k)] = 1;
        if (every)
            occurrence(k, at);
    });
    if (!whole)
        return;
    for (int k = 0; k < matcher.keywordCount(); ++k)
        if (found[std::size_t(k)])
            record(outcome, k);
}

} // namespace filesearch
