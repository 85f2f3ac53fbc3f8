#ifndef HTMLPAGE_H
#define HTMLPAGE_H

#include "formats/document.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// HTML pages as the office applications open them: Word shows the text of
// the page, Excel puts each table cell in a cell of one sheet (tables one
// below the other, text outside tables one paragraph per row in the first
// column). What a browser does not show (the head, scripts, style sheets,
// comments, tags) is not text; character references are decoded and runs of
// blanks shown as one. Many web applications export "to Excel" this way.
namespace formats {

struct HtmlPage {
    QString text; // paragraphs and table cells each end with "\r"
    QVector<SheetCell> cells; // row-major
    bool interrupted = false; // a stop or skip request ended the parse: nothing is kept
};

// What a parse builds: the text as Word shows it, the cells as Excel does,
// or both.
enum class HtmlParts { Text, Cells, Both };

// The page's characters: by its byte-order mark, else the charset its
// <meta> names, else as decodeText() tells (textdecoding.h).
QString decodeHtml(const QByteArray& bytes);

HtmlPage parseHtml(const QString& html, HtmlParts parts = HtmlParts::Both);

// Pages larger than this are not read.
constexpr qint64 htmlMaxFileSize = qint64(64) << 20;

std::unique_ptr<WorkbookSource> openHtmlWorkbook(const QString& path, QString& error);
bool readHtmlText(const QString& path, DocumentText& document, QString& error);

} // namespace formats

#endif
