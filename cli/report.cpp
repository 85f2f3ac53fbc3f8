/*
 * Gathers the listed files and the failures of a search in memory and turns them into an HTML page
 * or a CSV table when the search is over. open() comes first and settles the format, addFile() and
 * addProblem() collect entries, and write() builds the whole document and commits it. Path bytes
 * become readable text in shownPath(), then pass through escaped() for HTML or csvField() for CSV.
 * A file's counts and locations are matched to its keywords by index, and either list may be
 * shorter.
 */
#include "cli/report.h"

#include "engine/filename.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdlib>
#include <unistd.h>

namespace cli {

namespace {

// Replaces <, >, & and the double quote, so the result fits both element text and a double-quoted
// attribute.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// The file: URL of a path given as bytes, made absolute from the current
// folder, every byte that is not plainly safe percent-encoded, so that any
// name survives.
QByteArray fileUrl(const QByteArray& path)
{
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        // Given a null buffer, getcwd() allocates the string it returns, hence the free() below.
        // When it fails, the path stays relative.
        char* current = ::getcwd(nullptr, 0);
        if (current) {
            absolute = QByteArray(current) + '/' + (absolute.startsWith("./") ? absolute.mid(2) : absolute);
            std::free(current);
        }
    }
    return QByteArrayLiteral("file://") + absolute.toPercentEncoding("/");
}

// A name as text, losslessly: valid UTF-8 as it is; otherwise each byte that
// is not part of a valid sequence as \xHH and each backslash as \\.
QString shownPath(const QByteArray& path)
{
    const QString decoded = filename::decode(path);
    // A name without stray bytes keeps its backslashes single. They are doubled only in a name
    // that also gets \xHH, where a real backslash could be mistaken for an escape.
    if (!filename::holdsUndecodableBytes(decoded))
        return decoded;
    QString shown;
    for (const QChar c : decoded) {
        if (c == QLatin1Char('\\'))
            shown += QStringLiteral("\\\\");
        else if (filename::holdsUndecodableBytes(QString(c)))
            shown += QStringLiteral("\\x") + QString::number(c.unicode() & 0xff, 16).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString highlighted(const keywordsearch::Location& location)
{
    const QString& snippet = location.snippet;
    // Both values are clamped to the snippet: with 10 characters, a start of 8 and a length of 5,
    // only the last 2 are marked.
    const int start = qBound(0, location.matchStart, snippet.size());
    const int length = qBound(0, location.matchLength, snippet.size() - start);
    // The offsets count unescaped characters, so the snippet is cut first and each piece escaped
    // by itself. Escaping it whole would turn & into &amp; and shift everything after it.
    return escaped(snippet.left(start)) + QStringLiteral("<mark>")
        + escaped(snippet.mid(start, length)) + QStringLiteral("</mark>")
        + escaped(snippet.mid(start + length));
}

QByteArray csvField(const QString& text)
{
    QString field = text;
    // A cell a spreadsheet would evaluate (=1+2.txt, +x, -x, @x) or trim
    // stays text behind a leading quote, as spreadsheets write such text.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The quote goes in before the CSV quoting, so that it ends up inside the cell: =1,2 becomes
    // '=1,2 and then "'=1,2".
    if (!field.isEmpty() && formulaStarts.contains(field.at(0)))
        field.prepend(QLatin1Char('\''));
    if (field.contains(QLatin1Char('"')) || field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('\n'))
        || field.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair is added, or the outer pair would be
        // doubled too.
        field.replace(QLatin1String("\""), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    }
    return field.toUtf8();
}

// An empty field still gets its comma, which keeps later columns in place. Rows end in CR LF on
// every platform.
QByteArray csvRow(const QStringList& fields)
{
    QByteArray row;
    for (int i = 0; i < fields.size(); ++i) {
        if (i)
            row += ',';
        row += csvField(fields.at(i));
    }
    return row + "\r\n";
}

} // namespace

// Each line must be a number, one blank and a label, because html() splits it at the first blank.
// The arguments follow the order of the markers; 1234 ms is written as "1.234 seconds".
QString describeFigures(const ReportFigures& figures)
{
    return QStringLiteral("%1 entries visited\n%2 files selected\n%3 files searched\n"
                          "%4 files matched\n%5 unreadable\n%6 bytes read\n%7 seconds\n"
                          "%8 passed over: not selected\n%9 passed over: binary\n"
                          "%10 passed over: excluded\n")
        .arg(figures.visited)
        .arg(figures.selected)
        .arg(figures.searched)
        .arg(figures.matched)
        .arg(figures.unreadable)
        .arg(figures.bytes)
        .arg(double(figures.elapsedMs) / 1000.0, 0, 'f', 3)
        .arg(figures.notSelected)
        .arg(figures.binary)
        .arg(figures.excluded);
}

QString describePartialSearch(const ReportFigures& figures)
{
    return QStringLiteral("Partial: the search was interrupted after %1 of %2 files selected "
                          "were searched.")
        .arg(figures.searched)
        .arg(figures.selected);
}

// An empty argument does not match the pattern and becomes '', so it is not lost. Within single
// quotes the shell has no escape, so a quote closes the string, adds \' and opens it again: it's
// becomes 'it'\''s'.
QString shellQuoted(const QStringList& arguments)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:,+@%-]+$"));
    QStringList quoted;
    for (const QString& argument : arguments) {
        if (plain.match(argument).hasMatch())
            quoted.append(argument);
        else
            quoted.append(QLatin1Char('\'') + QString(argument).replace(QLatin1String("'"), QLatin1String("'\\''"))
                          + QLatin1Char('\''));
    }
    return quoted.join(QLatin1Char(' '));
}

Report::Report(QString parameters, QStringList keywords)
    : m_parameters(std::move(parameters))
    , m_keywords(std::move(keywords))
{
}

// Defined here, where QSaveFile is a complete type, as the unique_ptr member needs. Destroying a
// report that was opened but not written discards the temporary file and leaves an existing report
// untouched.
Report::~Report() = default;

void Report::addFile(ListedFile file)
{
    m_files.append(std::move(file));
}

void Report::addProblem(const QByteArray& path, const formats::PartFailure& failure)
{
    m_problems.append({path, failure});
}

void Report::addProblem(const QByteArray& path, const QString& reason)
{
    addProblem(path, formats::PartFailure{QString(), reason});
}

// QSaveFile writes to a temporary file, so an older report at this path survives until commit().
// On failure the error text is fetched before the file object goes, and the report counts as not
// opened.
bool Report::open(const QString& path, QString& error)
{
    m_file = std::make_unique<QSaveFile>(path);
    if (!m_file->open(QIODevice::WriteOnly)) {
        error = m_file->errorString();
        m_file.reset();
        return false;
    }
    // Letter case is ignored: out.CSV gives CSV, while out.csv.bak gives HTML.
    m_asCsv = path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    return true;
}

int Report::openDescriptor() const
{
    return m_file ? m_file->handle() : -1;
}

bool Report::write(const ReportFigures& figures, QString& error)
{
    if (!m_file) {
        error = QStringLiteral("the report was not opened");
        return false;
    }
    // The result of this call needs no check, since QSaveFile remembers a failed write and
    // commit() then returns false.
    m_file->write(m_asCsv ? csv(figures) : html(figures));
    const bool committed = m_file->commit();
    if (!committed)
        error = m_file->errorString();
    // After success or failure alike the file is gone, so a second write() needs another open().
    m_file.reset();
    return committed;
}

QByteArray Report::html(const ReportFigures& figures) const
{
    QString page;
    page += QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<title>dorvale-search report</title>\n<style>\n"
        "body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse}\n"
        "th,td{border:1px solid #bbb;padding:.3em .5em;text-align:left;vertical-align:top}\n"
        "th{background:#eee}mark{background:#ffe066}.where{color:#555}\n"
        "td{overflow-wrap:anywhere}.partial{font-weight:bold;color:#a00}\n"
        "</style></head><body>\n<h1>dorvale-search report</h1>\n");
    if (figures.interrupted)
        page += QStringLiteral("<p class=\"partial\" id=\"partial\">%1</p>\n")
                    .arg(escaped(describePartialSearch(figures)));
    // This counts entries, not files: a file with two failed parts adds two. The link leads to the
    // table near the end of the page, which is written under the same condition.
    if (!m_problems.isEmpty())
        page += QStringLiteral("<p><a href=\"#unreadable\">Not read: %1</a></p>\n").arg(m_problems.size());
    page += QStringLiteral("<h2>Search</h2>\n<dl><dt>Command line</dt><dd><code>%1</code></dd>\n")
                .arg(escaped(m_parameters));
    page += QStringLiteral("<dt>Keywords</dt><dd>");
    for (int i = 0; i < m_keywords.size(); ++i)
        page += (i ? QStringLiteral(", ") : QString()) + QStringLiteral("<code>")
            + escaped(m_keywords.at(i)) + QStringLiteral("</code>");
    page += QStringLiteral("</dd>\n<dt>Written</dt><dd>%1</dd></dl>\n")
                .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    page += QStringLiteral("<h2>Figures</h2>\n<table id=\"figures\">\n");
    const QStringList lines = describeFigures(figures).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // Only the first blank divides the line, since labels hold blanks too: "3 files searched"
        // gives the heading "files searched" and the cell "3".
        const int blank = line.indexOf(QLatin1Char(' '));
        page += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n")
                    .arg(escaped(line.mid(blank + 1)), escaped(line.left(blank)));
    }
    page += QStringLiteral("</table>\n<h2>Results</h2>\n<table id=\"results\">\n"
                           "<thead><tr><th>File</th><th>Keywords</th><th>Locations</th></tr></thead>\n<tbody>\n");
    for (const ListedFile& file : m_files) {
        // Both values go into one arg() call, which does not look for markers in what it inserts.
        // With chained calls the %20 of an encoded URL would be taken for a marker. The link opens
        // the file on disk, so for a member it leads to the container, while the text shows the
        // member as well.
        page += QStringLiteral("<tr><td><a href=\"%1\">%2</a></td><td>")
                    .arg(QString::fromLatin1(fileUrl(file.path)),
                         escaped(shownPath(cli::shownPath(file.path, file.member))));
        for (int i = 0; i < file.keywords.size(); ++i) {
            page += (i ? QStringLiteral(", ") : QString()) + escaped(file.keywords.at(i));
            if (i < file.counts.size())
                page += QStringLiteral(" (%1)").arg(file.counts.at(i));
        }
        page += QStringLiteral("</td><td>");
        // Stops at the shorter list, as a search without locations leaves that list empty.
        for (int i = 0; i < file.keywords.size() && i < file.locations.size(); ++i) {
            for (const keywordsearch::Location& location : file.locations.at(i))
                page += QStringLiteral("<div><span class=\"where\">%1</span> %2</div>")
                            .arg(escaped(location.where), highlighted(location));
        }
        page += QStringLiteral("</td></tr>\n");
    }
    page += QStringLiteral("</tbody></table>\n");
    if (!m_problems.isEmpty()) {
        page += QStringLiteral("<h2>Not read</h2>\n<table id=\"unreadable\">\n"
                               "<thead><tr><th>Path</th><th>Reason</th></tr></thead>\n<tbody>\n");
        for (const auto& problem : m_problems)
            page += QStringLiteral("<tr><td>%1</td><td>%2</td></tr>\n")
                        .arg(escaped(shownPath(problem.first)), escaped(problem.second.describe()));
        page += QStringLiteral("</tbody></table>\n");
    }
    page += QStringLiteral("</body></html>\n");
    return page.toUtf8();
}

// Every row has the six columns of the heading. Failures and the note on a partial search fill the
// last one, so they need no separate table.
QByteArray Report::csv(const ReportFigures& figures) const
{
    QByteArray out = csvRow({QStringLiteral("path"), QStringLiteral("keyword"), QStringLiteral("count"),
                             QStringLiteral("where"), QStringLiteral("snippet"), QStringLiteral("problem")});
    for (const ListedFile& file : m_files) {
        const QString path = shownPath(cli::shownPath(file.path, file.member));
        for (int i = 0; i < file.keywords.size(); ++i) {
            const QString count = i < file.counts.size() ? QString::number(file.counts.at(i)) : QString();
            const QVector<keywordsearch::Location> places =
                i < file.locations.size() ? file.locations.at(i) : QVector<keywordsearch::Location>();
            // A keyword without locations still gets one row. Otherwise each location has its own
            // row with the keyword's full count repeated, so 3 matches with 2 locations give two
            // rows that both say 3; the column must not be summed.
            if (places.isEmpty())
                out += csvRow({path, file.keywords.at(i), count, QString(), QString(), QString()});
            for (const keywordsearch::Location& location : places)
                out += csvRow({path, file.keywords.at(i), count, location.where, location.snippet, QString()});
        }
    }
    for (const auto& problem : m_problems)
        out += csvRow({shownPath(problem.first), QString(), QString(), QString(), QString(), problem.second.describe()});
    if (figures.interrupted)
        out += csvRow({QString(), QString(), QString(), QString(), QString(), describePartialSearch(figures)});
    return out;
}

} // namespace cli
