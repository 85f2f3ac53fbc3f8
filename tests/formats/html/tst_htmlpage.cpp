/*
 * Checks what parseHtml makes of small HTML strings: the text as one string in which paragraphs
 * and cells end in \r, and the table cells with their row and column. Most tests call the parser
 * directly and compare its result with literals. One test sets a stop flag before parsing, and
 * another first runs raw bytes through decodeHtml, which has to pick the character set.
 */
#include "formats/html/htmlpage.h"
#include "formats/common/readbudget.h"

#include <QtTest>

using namespace formats;

class HtmlPageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsTheText_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::newRow("head, script, style and comments are not text")
            << "<html><head><title>T</title><style>p{}</style></head><body><!-- c --><script>x<y</script>"
               "<p>Shown</p></body></html>"
            << "Shown\r";
        QTest::newRow("blanks shown as one, pre kept") << "<p>a  \n b</p><pre>c  d</pre>" << "a b\rc  d\r";
        // Named, decimal and hexadecimal references are decoded; an unknown name and a bare
        // ampersand stay as written.
        QTest::newRow("references")
            << "<p>caf&eacute; &amp; &#252;ber &#x20AC;&nbsp;5 &unknown; AT&T</p>"
            << QString::fromUtf8("café & über €\u00a05 &unknown; AT&T\r");
        QTest::newRow("a word split by formatting") << "<p><b>Bud</b>get</p>" << "Budget\r";
        QTest::newRow("cells and line breaks") << "<table><tr><td>a</td><td>b<br>c</td></tr></table>"
                                               << "a\rb\rc\r";
    }

    void showsTheText()
    {
        QFETCH(QString, html);
        QFETCH(QString, text);
        QCOMPARE(parseHtml(html).text, text);
    }

    // Rows and columns count from 1, and text outside a table takes a row of its own in column 1.
    // The colspan of 2 pushes "c" to column 3. The empty cell gives no entry but still holds
    // column 2, so "z" lands in column 3.
    void cellsAsExcelPlacesThem()
    {
        const HtmlPage page = parseHtml(
            "<p>Title line</p>"
            "<table><tr><th colspan=\"2\">Wide</th><td>c</td></tr>"
            "<tr><td> x  y </td><td></td><td>z<br>w</td></tr></table>"
            "<table><tr><td>second</td></tr></table>after");
        QVector<QStringList> got;
        for (const SheetCell& cell : page.cells)
            got.append({QString::number(cell.row), QString::number(cell.column), cell.value});
        const QVector<QStringList> expected{
            {"1", "1", "Title line"}, {"2", "1", "Wide"}, {"2", "3", "c"}, {"3", "1", "x y"},
            {"3", "3", "z\nw"},        {"4", "1", "second"}, {"5", "1", "after"},
        };
        QCOMPARE(got, expected);
    }

    void eachPartAloneAsInBoth()
    {
        const QString html = "<p>Title line</p><table><tr><th colspan=\"2\">Wide</th><td>c<br>d</td></tr></table>"
                             "<p>a  \n b</p>after";
        const HtmlPage both = parseHtml(html);
        const HtmlPage text = parseHtml(html, HtmlParts::Text);
        const HtmlPage cells = parseHtml(html, HtmlParts::Cells);
        QCOMPARE(text.text, both.text);
        QVERIFY(text.cells.isEmpty());
        QVERIFY(cells.text.isEmpty());
        // Comparing the sizes first keeps at(i) in range, since a failed QCOMPARE leaves the
        // function.
        QCOMPARE(cells.cells.size(), both.cells.size());
        for (int i = 0; i < both.cells.size(); ++i)
            QCOMPARE(cells.cells.at(i).value, both.cells.at(i).value);
    }

    void stopRequestEndsTheParse()
    {
        // Declared before the scope that points at it, so the flag outlives the scope.
        std::atomic<bool> stop{true};
        ReadInterruptScope scope(&stop);
        const HtmlPage page = parseHtml(QStringLiteral("<table><tr><td>alpha</td></tr></table>").repeated(10000));
        QVERIFY(page.interrupted);
        QVERIFY(page.cells.isEmpty());
        QVERIFY(page.text.isEmpty());
    }

    void charsetFromMeta()
    {
        // The six escaped bytes are windows-1251 letters, so they read correctly only if the
        // charset named in the meta element is used.
        const QByteArray bytes("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                               "charset=windows-1251\"></head><body>\xcf\xf0\xe8\xe2\xe5\xf2</body></html>");
        QVERIFY(parseHtml(decodeHtml(bytes)).text.contains(QString::fromUtf8("Привет")));
    }
};

QTEST_APPLESS_MAIN(HtmlPageTest)
#include "tst_htmlpage.moc"
