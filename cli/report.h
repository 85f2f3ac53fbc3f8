#ifndef REPORT_H
#define REPORT_H

#include "cli/resultprinter.h"
#include "formats/common/partfailure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

#include <utility>

class QSaveFile;

namespace cli {

// The figures of one search.
struct ReportFigures
{
    quint64 visited = 0;
    quint64 selected = 0;
    quint64 searched = 0;
    quint64 matched = 0;
    quint64 unreadable = 0;
    // Passed over: files of no selected family, files taken by content whose
    // first bytes look binary, files and folders a glob left out.
    quint64 notSelected = 0;
    quint64 binary = 0;
    quint64 excluded = 0;
    quint64 bytes = 0;
    qint64 elapsedMs = 0;
    bool interrupted = false; // ended by Ctrl-C or SIGTERM: the report is partial
};

// What a partial report says of itself: the files searched of those selected.
QString describePartialSearch(const ReportFigures& figures);

// The arguments as a shell command line: each quoted where the shell would
// otherwise split or expand it.
QString shellQuoted(const QStringList& arguments);

// The figures as --stats writes them, one per line.
QString describeFigures(const ReportFigures& figures);

// A report a person can open: collects the listed files and the unreadable
// places of a search and writes them as a self-contained HTML page (with the
// search's command line, its figures, and a table with a file:// link per
// file, the keywords and the locations with the match highlighted) or as CSV
// (one row per location, or per file when it has none). A name that is not
// valid UTF-8 is shown with each stray byte as \xHH (and that name's
// backslashes as \\), so that it can be told back; a CSV cell that a
// spreadsheet would take for a formula begins with a '.
class Report
{
public:
    Report(QString parameters, QStringList keywords);
    ~Report();

    void addFile(ListedFile file);
    // A file that could not be read, or a part of one; a reason alone for
    // the whole file.
    void addProblem(const QByteArray& path, const formats::PartFailure& failure);
    void addProblem(const QByteArray& path, const QString& reason);

    // Opens the report's file before the search, so that a place that
    // cannot be written fails at once; write() fills and commits it. The
    // format goes by the name's ending: .csv, else HTML.
    bool open(const QString& path, QString& error);
    // The file being written (the temporary one until committed), which the
    // search must pass over; -1 before open().
    int openDescriptor() const;
    bool write(const ReportFigures& figures, QString& error);

    QByteArray html(const ReportFigures& figures) const;
    QByteArray csv(const ReportFigures& figures) const;

private:
    std::unique_ptr<QSaveFile> m_file;
    bool m_asCsv = false;
    QString m_parameters;
    QStringList m_keywords;
    QVector<ListedFile> m_files;
    QVector<std::pair<QByteArray, formats::PartFailure>> m_problems;
};

} // namespace cli

#endif
