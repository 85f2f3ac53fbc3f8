/*
 * Turns an HTML page into text, into numbered sheet cells, or into both, in one pass and without
 * building a tree. For a file, readPage() checks the size, decodes the bytes and runs the parser;
 * openHtmlWorkbook() then wraps the cells, while readHtmlText() takes the text. Tags change the
 * parser's state and flush its buffers, which plain characters and decoded references fill. Table
 * rows and lines outside tables draw their numbers from one counter, which keeps the cells in row
 * order. An interrupted parse gives an empty page with a flag that the caller must test.
 */
#include "formats/html/htmlpage.h"

#include "formats/common/byteordermark.h"
#include "formats/common/readbudget.h"
#include "formats/common/sheetcellcache.h"
#include "formats/common/workbookbookkeeping.h"
#include "formats/common/textdecoding.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QTextCodec>

namespace formats {

namespace {

// Named character references: the common ones, and all of Latin-1.
const QHash<QString, char32_t>& namedReferences()
{
    static const QHash<QString, char32_t> names = [] {
        QHash<QString, char32_t> map{
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
            {"euro", 0x20ac}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"lsquo", 0x2018},
            {"rsquo", 0x2019}, {"sbquo", 0x201a}, {"ldquo", 0x201c}, {"rdquo", 0x201d},
            {"bdquo", 0x201e}, {"bull", 0x2022}, {"hellip", 0x2026}, {"trade", 0x2122},
            {"OElig", 0x152}, {"oelig", 0x153}, {"Scaron", 0x160}, {"scaron", 0x161},
            {"Yuml", 0x178}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009},
        };
        // The words stand in code point order from 160 to 255, so a word's place is its value:
        // "nbsp" gets 160 and "copy", nine words on, 169. Adding, dropping or moving a word shifts
        // those after it.
        const char* const latin1 =
            "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr "
            "deg plusmn sup2 sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 "
            "frac34 iquest Agrave Aacute Acirc Atilde Auml Aring AElig Ccedil Egrave Eacute "
            "Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve Oacute Ocirc Otilde Ouml times "
            "Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc atilde auml "
            "aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde "
            "ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml";
        char32_t code = 160;
        for (const QString& name : QString::fromLatin1(latin1).split(QLatin1Char(' ')))
            map.insert(name, code++);
        return map;
    }();
    return names;
}

void appendCodePoint(QString& out, char32_t c)
{
    // A reference such as "&#0;" can name no valid character; U+FFFD takes its place.
    if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        c = 0xfffd;
    // Above 0xffff a character needs two UTF-16 units: 0x1f600 gives 0xd83d and 0xde00.
    if (c >= 0x10000) {
        out.append(QChar::highSurrogate(c));
        out.append(QChar::lowSurrogate(c));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

// Elements whose content a browser does not show as text.
bool isHiddenElement(const QString& name)
{
    return name == QLatin1String("script") || name == QLatin1String("style")
           || name == QLatin1String("title") || name == QLatin1String("template")
           || name == QLatin1String("noscript") || name == QLatin1String("xml");
}

// Elements that end a paragraph of the text.
bool isBlockElement(const QString& name)
{
    // The lookup is exact, so names must come in lower case, as tag() makes them.
    static const QSet<QString> blocks{
        "p", "div", "br", "li", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6",
        "blockquote", "pre", "section", "article", "header", "footer", "aside", "nav", "main",
        "address", "caption", "form", "hr", "figure", "figcaption", "fieldset", "legend",
        "table", "tr", "tbody", "thead", "tfoot", "body", "center",
    };
    return blocks.contains(name);
}

// One pass over the page: the tags drive the text or the table cells,
// whichever is asked for (each of them may take as much memory as the page).
class HtmlParser
{
public:
    HtmlParser(const QString& html, HtmlParts parts) : m_html(html), m_parts(parts) {}

    // Good for one call per object, since the page is moved out. m_parts is not tested here:
    // text() puts no characters in the buffers of the unwanted kind, and flushing an empty buffer
    // adds nothing.
    HtmlPage parse()
    {
        const int size = m_html.size();
        int i = 0;
        int nextCheck = 0;
        while (i < size) {
            // A stop or skip request ends the page, checked every 64 Ki
            // characters.
            if (i >= nextCheck) {
                if (readInterrupted()) {
                    m_page = HtmlPage();
                    m_page.interrupted = true;
                    return std::move(m_page);
                }
                // tag() can jump far ahead, past a long comment for instance, so the next check is
                // a threshold to pass, not an exact index to hit.
                nextCheck = i + 64 * 1024;
            }
            const QChar c = m_html.at(i);
            if (c == QLatin1Char('<')) {
                i = tag(i);
            } else if (c == QLatin1Char('&')) {
                i = reference(i);
            } else {
                text(c);
                ++i;
            }
        }
        // The page may end inside an open cell or line. The cell goes first because its row number
        // is already given, while a leftover line takes the next one.
        endCell();
        endLine();
        endParagraph();
        return std::move(m_page);
    }

private:
    // Reads the tag at i; the index after it.
    int tag(int i)
    {
        const int size = m_html.size();
        if (m_html.midRef(i, 4) == QLatin1String("<!--")) {
            const int end = m_html.indexOf(QLatin1String("-->"), i + 4);
            return end < 0 ? size : end + 3;
        }
        int at = i + 1;
        const bool closing = at < size && m_html.at(at) == QLatin1Char('/');
        if (closing)
            ++at;
        // A tag name starts with a letter. In "a < b" the "<" becomes text and reading goes on
        // right after it, while a declaration is skipped to its ">".
        if (at >= size || !m_html.at(at).isLetter()) {
            if (at < size && (m_html.at(at) == QLatin1Char('!') || m_html.at(at) == QLatin1Char('?'))) {
                const int end = m_html.indexOf(QLatin1Char('>'), at);
                return end < 0 ? size : end + 1;
            }
            text(QLatin1Char('<')); // a lone "<" is text
            return i + 1;
        }
        const int nameStart = at;
        while (at < size && (m_html.at(at).isLetterOrNumber() || m_html.at(at) == QLatin1Char(':')
                             || m_html.at(at) == QLatin1Char('-')))
            ++at;
        const QString name = m_html.mid(nameStart, at - nameStart).toLower();
        // The attributes, to the closing ">" outside quotes.
        const int attributesStart = at;
        // Null outside quotes, else the quote character that has to come again before a ">" can
        // end the tag, as in title="x>y".
        QChar quote;
        while (at < size) {
            const QChar c = m_html.at(at);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('>')) {
                break;
            }
            ++at;
        }
        const QStringRef attributes = m_html.midRef(attributesStart, at - attributesStart);
        const int after = at < size ? at + 1 : size;
        if (closing) {
            closeElement(name);
            return after;
        }
        // The content is skipped unparsed, so a "<" or a quote inside a script is not taken for a
        // tag. Without an end tag the rest of the page is hidden.
        if (isHiddenElement(name)) {
            // Its content runs to its end tag.
            const int end = m_html.indexOf(QLatin1String("</") + name, after, Qt::CaseInsensitive);
            if (end < 0)
                return size;
            const int close = m_html.indexOf(QLatin1Char('>'), end);
            return close < 0 ? size : close + 1;
        }
        openElement(name, attributes);
        return after;
    }

    void openElement(const QString& name, const QStringRef& attributes)
    {
        if (name == QLatin1String("head")) {
            m_inHead = true;
            return;
        }
        // The end tag of the head may be left out, so the start of the body also lets text()
        // accept characters again.
        if (name == QLatin1String("body"))
            m_inHead = false;
        if (name == QLatin1String("pre"))
            ++m_preformatted;
        // Rows and cells are laid out for the outermost table alone. A nested one fails the depth
        // tests below, so its text goes to the outer cell around it. Ending the line first puts
        // text before the table in a row above it.
        if (name == QLatin1String("table")) {
            ++m_tableDepth;
            if (m_tableDepth == 1)
                endLine();
        }
        if (m_tableDepth == 1 && name == QLatin1String("tr")) {
            // End tags may be left out, so a new row closes the open cell itself. The row number
            // is used up even if no cell follows.
            endCell();
            m_row = ++m_lastRow;
            m_column = 1;
            m_inRow = true;
        } else if (m_tableDepth == 1 && (name == QLatin1String("td") || name == QLatin1String("th"))) {
            endCell();
            // A cell without an open row starts one of its own.
            if (!m_inRow) {
                m_row = ++m_lastRow;
                m_column = 1;
                m_inRow = true;
            }
            m_inCell = true;
            // Kept before m_column moves on by the span: a first cell with colspan 2 stays in
            // column 1 and the next one goes to column 3.
            m_cellColumn = m_column;
            m_column += spanOf(attributes);
            endParagraph();
        } else if (name == QLatin1String("br")) {
            // A break inside a cell stays in its value. In a parse for text alone these newlines
            // are all m_cellText holds, and endCell() trims them away.
            if (m_inCell)
                m_cellText.append(QLatin1Char('\n'));
            else
                endLine();
            endParagraph();
        } else if (isBlockElement(name)) {
            if (!m_inCell)
                endLine();
            endParagraph();
        }
    }

    void closeElement(const QString& name)
    {
        if (name == QLatin1String("head")) {
            m_inHead = false;
            return;
        }
        if (name == QLatin1String("pre") && m_preformatted > 0)
            --m_preformatted;
        if (m_tableDepth == 1 && (name == QLatin1String("td") || name == QLatin1String("th"))) {
            endCell();
            endParagraph();
            return;
        }
        if (m_tableDepth == 1 && name == QLatin1String("tr")) {
            endCell();
            m_inRow = false;
        }
        // The end of the outermost table also closes a cell and a row left open. Testing the depth
        // first keeps a stray end tag from taking it below zero.
        if (name == QLatin1String("table") && m_tableDepth > 0) {
            if (m_tableDepth == 1) {
                endCell();
                m_inRow = false;
            }
            --m_tableDepth;
        }
        if (isBlockElement(name)) {
            if (!m_inCell)
                endLine();
            endParagraph();
        }
    }

    static int spanOf(const QStringRef& attributes)
    {
        // This plain search spares cells without the attribute the regular expression.
        if (!attributes.contains(QLatin1String("colspan"), Qt::CaseInsensitive))
            return 1;
        static const QRegularExpression colspan(QStringLiteral("colspan\\s*=\\s*[\"']?\\s*(\\d+)"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = colspan.match(attributes);
        const int span = match.hasMatch() ? match.capturedRef(1).toInt() : 1;
        // toInt() gives 0 for a number too large for an int, so that counts as 1, like "0", while
        // 5000 is cut to 1000. With a span of at least 1, two cells of a row cannot share a
        // column.
        return qBound(1, span, 1000);
    }

    // Decodes the character reference at i and returns the index after it. If there is none, the
    // "&" is text and parse() reads what follows as ordinary characters.
    int reference(int i)
    {
        const int size = m_html.size();
        int at = i + 1;
        char32_t code = 0;
        bool found = false;
        if (at < size && m_html.at(at) == QLatin1Char('#')) {
            ++at;
            const bool hex = at < size && (m_html.at(at) == QLatin1Char('x') || m_html.at(at) == QLatin1Char('X'));
            if (hex)
                ++at;
            const int digitsStart = at;
            // Eight digits, decimal or hexadecimal, fit in 32 bits, so the conversion cannot
            // overflow. appendCodePoint() deals with values beyond Unicode.
            while (at < size && at - digitsStart < 8
                   && (hex ? isHexDigit(m_html.at(at)) : m_html.at(at).isDigit()))
                ++at;
            if (at > digitsStart) {
                code = static_cast<char32_t>(m_html.midRef(digitsStart, at - digitsStart).toUInt(nullptr, hex ? 16 : 10));
                found = true;
            }
        } else {
            const int nameStart = at;
            while (at < size && at - nameStart < 10 && m_html.at(at).isLetterOrNumber())
                ++at;
            const auto named = namedReferences().constFind(m_html.mid(nameStart, at - nameStart));
            if (named != namedReferences().constEnd()) {
                code = named.value();
                found = true;
            }
        }
        if (!found) {
            text(QLatin1Char('&'));
            return i + 1;
        }
        if (at < size && m_html.at(at) == QLatin1Char(';'))
            ++at;
        QString decoded;
        appendCodePoint(decoded, code);
        // Passed straight to text(), a decoded "<" cannot open a tag and nothing is decoded twice.
        // The flag keeps a blank written as a reference from being collapsed.
        for (const QChar c : decoded)
            text(c, true);
        return at;
    }

    static bool isHexDigit(QChar c)
    {
        return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
               || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    }

    // A character of the page's text; blanks are collapsed as a browser
    // shows them, except in <pre> and for a no-break space written as such.
    void text(QChar c, bool fromReference = false)
    {
        if (m_inHead)
            return;
        const bool blank = !fromReference && (c == QLatin1Char(' ') || c == QLatin1Char('\t')
                                              || c == QLatin1Char('\n') || c == QLatin1Char('\r')
                                              || c == QLatin1Char('\f'));
        // A run of blanks is just noted, and the next visible character writes it as one space.
        // Blanks before a break vanish, because the flushing methods clear the note.
        if (blank && m_preformatted == 0) {
            m_pendingBlank = true;
            return;
        }
        if (m_parts != HtmlParts::Text) {
            QString& line = m_inCell ? m_cellText : m_lineText;
            if (m_pendingBlank && !line.isEmpty() && !line.endsWith(QLatin1Char('\n')))
                line.append(QLatin1Char(' '));
            line.append(c);
        }
        if (m_parts != HtmlParts::Cells) {
            if (m_pendingBlank && !m_paragraph.isEmpty())
                m_paragraph.append(QLatin1Char(' '));
            m_paragraph.append(c);
        }
        // Cleared after both outputs have used it: cleared any earlier, a parse for both would
        // lose the space in the paragraph.
        m_pendingBlank = false;
    }

    void endCell()
    {
        if (!m_inCell)
            return;
        m_inCell = false;
        m_pendingBlank = false;
        // trimmed() also removes no-break spaces, so a cell holding nothing else gives no
        // SheetCell. Its column was counted when it opened, so its neighbours keep their places.
        const QString value = m_cellText.trimmed();
        m_cellText.clear();
        if (!value.isEmpty())
            m_page.cells.append(SheetCell{m_row, m_cellColumn, value});
    }

    // Text outside tables: one row of its own, in the first column.
    void endLine()
    {
        m_pendingBlank = false;
        const QString value = m_lineText.trimmed();
        m_lineText.clear();
        if (value.isEmpty())
            return;
        m_page.cells.append(SheetCell{++m_lastRow, 1, value});
        // A cell that follows without a row tag must start a new row; added to the earlier one, it
        // would come out of row order.
        m_inRow = false;
    }

    void endParagraph()
    {
        m_pendingBlank = false;
        // Two block tags in a row give one "\r", not two.
        if (m_paragraph.isEmpty())
            return;
        m_page.text.append(m_paragraph);
        m_page.text.append(QLatin1Char('\r'));
        m_paragraph.clear();
    }

    // Held by reference: the characters must outlive the parser.
    const QString& m_html;
    HtmlParts m_parts;
    HtmlPage m_page;
    bool m_inHead = false;
    int m_preformatted = 0;
    bool m_pendingBlank = false;
    QString m_paragraph;
    QString m_lineText;
    int m_tableDepth = 0;
    bool m_inRow = false;
    bool m_inCell = false;
    // The last row number given out, to a table row or to a line outside tables.
    int m_lastRow = 0;
    int m_row = 0;
    // The column the next cell of the row will take.
    int m_column = 1;
    int m_cellColumn = 1;
    QString m_cellText;
};

bool readPage(const QString& path, HtmlParts parts, HtmlPage& page, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.size() > htmlMaxFileSize) {
        error = QStringLiteral("the page is larger than %1 MiB").arg(htmlMaxFileSize >> 20);
        return false;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns what it has even when reading fails, so the error state tells a cut-off
    // page from a whole one.
    if (file.error() != QFile::NoError) {
        error = file.errorString();
        return false;
    }
    QString html = decodeHtml(bytes);
    bytes = QByteArray(); // not held beside its characters while they are parsed
    if (readInterrupted()) {
        error = budgetreason::interrupted();
        return false;
    }
    page = parseHtml(html, parts);
    // An interrupted page is empty; without this test it would pass for a page with no content.
    if (page.interrupted) {
        error = budgetreason::interrupted();
        return false;
    }
    return true;
}

// The page as a workbook of one sheet.
class HtmlWorkbook : public BookkeptWorkbook
{
public:
    // The cells are all in memory already: none are kept twice.
    explicit HtmlWorkbook(QVector<SheetCell> cells) : m_cells(std::move(cells)) { setSheetCacheSize(0); }

    int sheetCount() const override { return 1; }

protected:
    // There is one sheet, so the index is not needed. m_cells is not moved from, so the sheet can
    // be opened again.
    std::unique_ptr<SheetStream> openStream(int, QString&) override
    {
        return std::make_unique<CachedSheetStream>(m_cells);
    }

private:
    QVector<SheetCell> m_cells;
};

} // namespace

QString decodeHtml(const QByteArray& bytes)
{
    if (byteOrderMarkOf(bytes.constData(), std::size_t(bytes.size())).mark != ByteOrderMark::None)
        return decodeText(bytes);
    // <meta charset="x"> or <meta http-equiv="Content-Type" content="text/html; charset=x">
    static const QRegularExpression meta(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*([A-Za-z0-9_.:-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    // Latin-1 turns any byte into one character, so the tag can be looked for before the encoding
    // is known. A name without a codec falls through to decodeText().
    const QRegularExpressionMatch match = meta.match(QString::fromLatin1(bytes.left(4096)));
    if (match.hasMatch()) {
        if (QTextCodec* codec = QTextCodec::codecForName(match.captured(1).toLatin1()))
            return codec->toUnicode(bytes);
    }
    return decodeText(bytes);
}

HtmlPage parseHtml(const QString& html, HtmlParts parts)
{
    return HtmlParser(html, parts).parse();
}

std::unique_ptr<WorkbookSource> openHtmlWorkbook(const QString& path, QString& error)
{
    HtmlPage page;
    if (!readPage(path, HtmlParts::Cells, page, error))
        return nullptr;
    return std::make_unique<HtmlWorkbook>(std::move(page.cells));
}

// The document is left untouched when reading fails.
bool readHtmlText(const QString& path, DocumentText& document, QString& error)
{
    HtmlPage page;
    if (!readPage(path, HtmlParts::Text, page, error))
        return false;
    document.text = std::move(page.text);
    return true;
}

} // namespace formats
