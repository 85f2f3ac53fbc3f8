// The byte check of .csv files: any bytes as a .csv file, searched for one or
// two keywords cut from its own bytes (so that they often stand in it) with
// the letter case and counts the first byte picks; the searcher's outcome,
// through the check, equals the one of reading the workbook cell by cell.
#include "engine/filesearcher.h"
#include "formats/formatregistry.h"
#include "fuzz/fuzzinput.h"

#include <QFile>

#include <atomic>
#include <cstdlib>

namespace {

QString outcomeText(const filesearch::FileOutcome& outcome)
{
    QStringList lines{outcome.found.join(QLatin1Char('|')), outcome.error};
    for (const formats::PartFailure& failure : outcome.partFailures)
        lines.append(failure.describe());
    for (const keywordsearch::KeywordHits& hits : outcome.hits) {
        QString line = QString::number(hits.count);
        for (const keywordsearch::Location& location : hits.locations)
            line += QLatin1Char(' ') + location.where + QLatin1Char('[') + location.snippet + QLatin1Char(']');
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint8_t flags = data[0];
    const std::uint8_t pick = data[1];
    const std::uint8_t width = data[2];
    const std::uint8_t* file = data + 3;
    const std::size_t fileSize = size - 3;
    if (fileSize == 0)
        return 0;

    keywordsearch::MatchOptions options;
    for (int k = 0; k < 1 + (flags >> 7); ++k) {
        const std::size_t length = std::size_t(1 + ((width >> (4 * k)) & 0x03));
        const std::size_t start = (std::size_t(pick) * std::size_t(k + 5)) % fileSize;
        QString keyword;
        for (std::size_t i = start; i < std::min(fileSize, start + length); ++i)
            keyword.append(QChar(ushort(file[i])));
        options.keywords.append(keyword);
    }
    options.caseRule = (flags & 1) ? keywordsearch::CaseRule::Sensitive : keywordsearch::CaseRule::ByFamily;
    options.wantCounts = options.wantLocations = (flags & 2) != 0;
    options.wholeWord = (flags & 4) != 0;

    const QString path = fuzzing::writeScratchFile(file, fileSize, ".csv");
    const std::atomic<bool> never{false};
    filesearch::FileSearcher searcher(options);
    filesearch::FileToSearch toSearch;
    toSearch.path = QFile::encodeName(path);
    toSearch.extension = QStringLiteral(".csv");
    toSearch.reader = formats::Reader::Spreadsheet;
    const filesearch::FileOutcome searched = searcher.search(toSearch, never);
    QString error;
    const std::unique_ptr<formats::WorkbookSource> workbook = formats::openWorkbook(path, error);
    if (!workbook)
        return 0;
    const filesearch::FileOutcome cellByCell = searcher.searchReadWorkbook(*workbook, never);
    if (outcomeText(searched) != outcomeText(cellByCell))
        std::abort();
    return 0;
}
