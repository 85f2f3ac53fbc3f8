#ifndef FILESEARCHER_H
#define FILESEARCHER_H

#include "engine/fileextension.h"
#include "formats/formatregistry.h"
#include "engine/keywordsearch.h"
#include "formats/common/partfailure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>
#include <vector>

class TextScanner;
namespace formats {
class WorkbookSource;
struct DocumentText;
}
class TextKeywordSet;
namespace walk {
class Directory;
}

namespace filesearch {

class ContainerSearcher;
class CsvPrefilter;
struct MemberOutcome;

// One selected file: its path as the bytes the file system knows it by, and
// the kind of reader of its extension's family.
struct FileToSearch
{
    QByteArray path;
    formats::Reader reader = formats::Reader::None;
    QString extension; // ".docx", as in the name
    bool knownRegular = false; // the walk saw a regular file: no need to check again
    // A file of no known extension taken as text: passed over when its first
    // bytes look binary.
    bool textByContent = false;
    // Where the walk found it: the file is opened by its directory's handle
    // and its name, so that a path past PATH_MAX opens too; by path without.
    std::shared_ptr<const walk::Directory> directory;
    QByteArray name;
};

// Opens a file to search for reading, without waiting (O_NONBLOCK); -1 with
// errno set when it cannot be opened.
int openFileToSearch(const FileToSearch& file);

// Whether a file that is text by content only looks binary from its first
// bytes (at most kBinaryCheckBytes of them), as rg decides: a NUL byte, a
// UTF-16 text with its byte-order mark aside.
constexpr std::size_t kBinaryCheckBytes = 8192;
bool startLooksBinary(const char* head, std::size_t length);

// What searching one file gave. A file that could not be read, or not to the
// end, has a reason in error; what was found before that stays found.
struct FileOutcome
{
    QStringList found;                           // each keyword once, as given, in found-list order
    QVector<keywordsearch::KeywordHits> hits;    // per keyword-list entry, with counts or locations
    QString error;
    formats::PartFailures partFailures;          // parts not read (the rest was), as the readers name them
    qint64 bytes = 0;                            // bytes read from the file itself
    bool interrupted = false;
    bool binary = false; // a textByContent file whose first bytes look binary: not searched
    // An archive or mail: what each member searched gave, in the container's
    // order, nested members flattened after the member that holds them.
    std::vector<MemberOutcome> members;
    bool textless = false; // an archive: its found list is always empty, it has only members
};

// One member of a container. path: the member's names from the outermost
// container inward ({"inner.7z", "contracts/supply.docx"}).
struct MemberOutcome
{
    QStringList path;
    FileOutcome outcome;
};

// Searches one file at a time through the format readers themselves, with the
// window's rules for the found list: text files through the byte scanner,
// spreadsheets cell by cell in row-major order over each sheet's used range,
// word-processor documents as one text. One searcher per thread; the
// keyword matchers may be shared between the searchers of one search.
class FileSearcher
{
public:
    // textKeywords: the options' keywords prepared once for the searchers of
    // all threads (prepareTextKeywords); null to prepare its own.
    // matchers: the keyword matchers of the search, built from the same
    // options and shared by its searchers; null to build its own.
    explicit FileSearcher(const keywordsearch::MatchOptions& options,
                          std::shared_ptr<const TextKeywordSet> textKeywords = nullptr,
                          std::shared_ptr<const keywordsearch::KeywordMatchers> matchers = nullptr);
    ~FileSearcher();
    FileSearcher(const FileSearcher&) = delete;

    // Whether text files are searched by the byte scanner: not for whole
    // words, and in any letter case only when every keyword is ASCII; else
    // they are searched line by line as text. Then the scanner's keywords for
    // these options, null when the scanner is not used.
    static bool textByScanner(const keywordsearch::MatchOptions& options);
    static std::shared_ptr<const TextKeywordSet> prepareTextKeywords(const keywordsearch::MatchOptions& options);
    FileSearcher& operator=(const FileSearcher&) = delete;

    // A searcher for another thread, with the same options, sharing the
    // keyword matchers.
    std::unique_ptr<FileSearcher> sibling() const;

    // stop is polled between units of work (buffers, sheets, cells).
    FileOutcome search(const FileToSearch& file, const std::atomic<bool>& stop);

    // The same search over what was already opened or read: a text file's
    // open descriptor (read from its current offset), a workbook, a
    // document's text. A stored copy of a file's content is searched through
    // these exactly as the file itself.
    FileOutcome searchOpenedText(int descriptor, const std::atomic<bool>& stop);
    FileOutcome searchReadWorkbook(formats::WorkbookSource& workbook, const std::atomic<bool>& stop);
    FileOutcome searchReadDocument(const formats::DocumentText& document, const std::atomic<bool>& stop);
    // An outcome with nothing found, shaped for these options (a count per
    // keyword where counts or locations are wanted).
    FileOutcome emptyOutcome() const;

private:
    void searchText(int descriptor, FileOutcome& outcome, const std::atomic<bool>& stop);
    // Counts, locates and (when buildFoundList) lists the keywords line by
    // line through Reader.
    template <typename Reader>
    void locateInLines(int descriptor, FileOutcome& outcome, bool buildFoundList,
                       const std::atomic<bool>& stop);
    void locateInText(int descriptor, FileOutcome& outcome, bool buildFoundList,
                      const std::atomic<bool>& stop);
    void searchSpreadsheet(const FileToSearch& file, const QString& readerPath,
                           FileOutcome& outcome, const std::atomic<bool>& stop);
    void searchDocument(const FileToSearch& file, const QString& readerPath,
                        FileOutcome& outcome, const std::atomic<bool>& stop);
    // A .csv file whose raw bytes show that no cell holds a keyword
    // (CsvPrefilter) is settled without reading its cells: true when it was.
    bool settleCsvByBytes(const FileToSearch& file, int descriptor, FileOutcome& outcome,
                          const std::atomic<bool>& stop);
    // Without cellsMayMatch, only what the workbook names about its sheets
    // is taken, no cell is read.
    void searchWorkbook(formats::WorkbookSource& workbook, FileOutcome& outcome, const std::atomic<bool>& stop,
                        bool cellsMayMatch = true);
    void searchDocumentText(const formats::DocumentText& document, FileOutcome& outcome,
                            const std::atomic<bool>& stop);
    void testCell(FileOutcome& outcome, const keywordsearch::UnitMatcher& matcher,
                  keywordsearch::UnitMatcher::Scratch& scratch, const QString& value,
                  const QString& sheetName, int row, int column);
    // This searcher's scratch for one of its matchers.
    keywordsearch::UnitMatcher::Scratch& scratchFor(const keywordsearch::UnitMatcher& matcher);
    bool wantsEveryOccurrence() const;
    void record(FileOutcome& outcome, int keywordIndex);
    // Counts one more occurrence of the keyword and, while locations are
    // wanted and fewer than the most are noted, notes the one that
    // makeLocation() gives.
    template <typename MakeLocation>
    void countOccurrence(FileOutcome& outcome, int keywordIndex, const MakeLocation& makeLocation);

    keywordsearch::MatchOptions m_options;
    std::shared_ptr<const keywordsearch::KeywordMatchers> m_matchers;
    keywordsearch::UnitMatcher::Scratch m_exactScratch;
    keywordsearch::UnitMatcher::Scratch m_caselessScratch;
    std::shared_ptr<const TextKeywordSet> m_textKeywords;
    std::unique_ptr<TextScanner> m_scanner; // built on first use
    std::unique_ptr<ContainerSearcher> m_containers; // built on first use
    std::unique_ptr<CsvPrefilter> m_csvPrefilter;     // built on first use
    int m_csvPrefilterFits = -1;                      // whether it fits the options; -1 until asked
    QString m_prepared; // a cell's value as compared, reused
};

} // namespace filesearch

#endif
