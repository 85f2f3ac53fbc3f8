#ifndef REPORT_H
#define REPORT_H

#include "cli/resultprinter.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <utility>

namespace cli {

// The figures of one search.
struct ReportFigures
{
    quint64 visited = 0;
    quint64 selected = 0;
    quint64 searched = 0;
    quint64 matched = 0;
    quint64 unreadable = 0;
    quint64 bytes = 0;
    qint64 elapsedMs = 0;
};

// The figures as --stats writes them, one per line.
QString describeFigures(const ReportFigures& figures);

// A report a person can open: collects the listed files and the unreadable
// places of a search and writes them as a self-contained HTML page (with the
// search's parameters, its figures, and a table with a file:// link per file,
// the keywords and the locations with the match highlighted) or as CSV (one
// row per location, or per file when it has none).
class Report
{
public:
    Report(QString parameters, QStringList keywords);

    void addFile(ListedFile file);
    void addProblem(const QByteArray& path, const QString& reason);

    // The format by the name's ending: .csv, else HTML.
    bool write(const QString& path, const ReportFigures& figures, QString& error) const;

    QByteArray html(const ReportFigures& figures) const;
    QByteArray csv() const;

private:
    QString m_parameters;
    QStringList m_keywords;
    QVector<ListedFile> m_files;
    QVector<std::pair<QByteArray, QString>> m_problems;
};

} // namespace cli

#endif
