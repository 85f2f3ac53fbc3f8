#ifndef RESULTPRINTER_H
#define RESULTPRINTER_H

#include "engine/keywordsearch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace cli {

// One file as the command lists it.
struct ListedFile
{
    QByteArray path;                 // the bytes of its name
    QStringList member;              // inside a container: the member's names, outermost first
    QStringList keywords;            // found (or, with --missing, lacking), as given
    QVector<qint64> counts;          // per keyword, with --count or --json
    QVector<QVector<keywordsearch::Location>> locations; // per keyword, with --locations or --json
};

// How records are written.
struct PrintStyle
{
    bool json = false;
    bool nullSeparated = false;
    bool counts = false;
    bool locations = false;
    bool pathsOnly = false; // -l: the path and the record's end, nothing else
};

// The record of one listed file:
//   path NEWLINE                              (-l; -0: path NUL)
//   path TAB keyword,keyword NEWLINE          (-0: path NUL ... NUL)
//   path TAB keyword=3,keyword=1 NEWLINE      (--count)
//   then, with --locations, one line per place: TAB keyword TAB where TAB snippet
//   {"path":...,"keywords":[...],"counts":[...],"locations":[[{"where":...,"snippet":...}]]}
// A member of a container is listed as the container's path and the
// member's names joined by "//" (bundle.zip//inner.7z//contracts/supply.docx);
// in JSON as "path" with a "member" array of the names.
QByteArray formatRecord(const ListedFile& file, const PrintStyle& style);

// The path a record shows: the file's, with the member's names after "//".
QByteArray shownPath(const QByteArray& path, const QStringList& member);

// A JSON string literal of text.
QByteArray jsonString(const QString& text);

} // namespace cli

#endif
