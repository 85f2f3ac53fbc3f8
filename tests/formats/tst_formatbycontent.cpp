// Files whose extension names one format while they hold another are read
// by what they hold, as the office applications open them.
#include "formats/common/filesignature.h"
#include "formats/formatregistry.h"

#include <QtTest>

using namespace formats;

namespace {

// The slash is added here, so names are given without a leading one. DORVALE_TEST_DATA has to be a
// string literal macro, because it is joined to the slash at compile time.
QString fixture(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/") + name;
}

// The values of every cell of every sheet, each lower-cased.
QStringList cellsOf(const QString& path, QString& error)
{
    QStringList values;
    // Null means the file did not open. The list is then empty, as it is for a workbook without
    // cells, so callers tell the two apart by error.
    const std::unique_ptr<WorkbookSource> workbook = openWorkbook(path, error);
    if (!workbook)
        return values;
    for (int sheet = 0; sheet < workbook->sheetCount(); ++sheet) {
        const std::unique_ptr<SheetStream> stream = workbook->openSheet(sheet, error);
        // A sheet that does not open ends the walk, and the values of the sheets before it are
        // still returned. Only error tells such a partial list from a whole one.
        if (!stream)
            return values;
        SheetCell cell;
        while (stream->next(cell))
            values.append(cell.value.toLower());
    }
    return values;
}

// Only the keyword is lower-cased here, so the values must already be, as cellsOf returns them.
// The match is a substring of a single value: with the cells alphacell and betacell, "cell" is
// found and "alphacell,betacell" is not.
bool anyContains(const QStringList& values, const QString& keyword)
{
    return std::any_of(values.cbegin(), values.cend(),
                       [&](const QString& value) { return value.contains(keyword.toLower()); });
}

} // namespace

// Qt Test runs each slot once per row of the slot of the same name ending in _data. The three
// pairs go from raw leading bytes, through whole files read by the openers, to the format chosen
// when path and extension disagree.
class FormatByContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void contentOfFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("content");
        // The length counts eight signature bytes and the four of "rest".
        QTest::newRow("compound file") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12)
                                       << int(FileContent::CompoundFile);
        // The length is needed because the last byte is zero: without it QByteArray stops at the
        // first zero and keeps five bytes instead of six.
        QTest::newRow("zip") << QByteArray("PK\x03\x04\x14\x00", 6) << int(FileContent::ZipPackage);
        QTest::newRow("rich text after a utf-8 mark") << QByteArray("\xef\xbb\xbf{\\rtf1 x}")
                                                      << int(FileContent::RichText);
        QTest::newRow("html after a comment") << QByteArray("  <!-- made by x -->\n<HTML><body>")
                                              << int(FileContent::Html);
        QTest::newRow("bare table") << QByteArray("<table><tr><td>1</td></tr></table>")
                                    << int(FileContent::Html);
        // Two bytes of mark and six characters of two bytes each, low byte first, make 14. The
        // zeros in it must not turn it into Unknown, as they do in the row with a zero and no
        // mark.
        QTest::newRow("utf-16 html") << QByteArray("\xff\xfe<\0h\0t\0m\0l\0>\0", 14) << int(FileContent::Html);
        QTest::newRow("text") << QByteArray("a\tb\nc\td\n") << int(FileContent::Text);
        QTest::newRow("binary with a zero") << QByteArray("\x09\x00\x04\x00", 4) << int(FileContent::Unknown);
        // No byte here is zero, so this row shows that control bytes alone are enough to keep a
        // head from being Text.
        QTest::newRow("binary, control bytes") << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08")
                                               << int(FileContent::Unknown);
        // Printable characters alone do not make a head Text: this one has nothing else but its
        // line end and is still expected to be Unknown.
        QTest::newRow("pdf") << QByteArray("%PDF-1.4\n") << int(FileContent::Unknown);
        QTest::newRow("empty") << QByteArray() << int(FileContent::Unknown);
    }

    void contentOfFirstBytes()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, content);
        // Both sides are compared as int because the column holds int.
        QCOMPARE(int(contentOf(head)), content);
    }

    // Made by scripts/make-by-content-fixtures.sh. A keyword found, and one
    // that is not: it stands only across two cells, in tags, in the head or
    // in a font table.
    void readsWhatTheFileHolds_data()
    {
        QTest::addColumn<QString>("file");
        // Chooses the reader in the test: true reads cells through openWorkbook, false reads one
        // text through readDocumentText.
        QTest::addColumn<bool>("workbook");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("absent");
        QTest::newRow("html table as .xls") << "bycontent/calc-html-table.xls" << true
                                            << QString::fromUtf8("Café crème") << "cellbeta";
        QTest::newRow("html table: tags are not cells") << "bycontent/calc-html-table.xls" << true
                                                        << "betacell" << "align";
        QTest::newRow("tab-separated text as .xls") << "bycontent/calc-tab-separated.xls" << true
                                                    << "betacell" << "alphacell\tbetacell";
        // Finding the keyword also shows that the encoding was recognized, since the same bytes
        // decoded otherwise give other characters. The absent one holds the tab, which must have
        // been used up as the separator.
        QTest::newRow("shift-jis tab-separated text as .xls")
            << "bycontent/calc-tab-separated-shift_jis.xls" << true << QString::fromUtf8("東京都")
            << QString::fromUtf8("議事録\t東京都");
        QTest::newRow("comma-separated text as .xls") << "bycontent/calc-comma-separated.xls" << true
                                                      << QString::fromUtf8("Café crème") << "alphacell,betacell";
        QTest::newRow("xlsx as .xls") << "bycontent/package-named.xls" << true << "boldrun" << "zebrafinch";
        QTest::newRow("xls as .xlsx") << "bycontent/compound-named.xlsx" << true << "quartermaster"
                                      << "zebrafinch";
        QTest::newRow("docx as .doc") << "bycontent/package-named.doc" << false << "bodyplover" << "zebrafinch";
        QTest::newRow("html as .doc") << "bycontent/writer-html.doc" << false << "tablecellrook" << "text/html";
        QTest::newRow("rich text as .doc") << "bycontent/writer-rich-text.doc" << false << "splitfinch"
                                           << "Liberation";
        QTest::newRow("text as .doc") << "bycontent/writer-text.doc" << false << "bodyplover" << "zebrafinch";
    }

    void readsWhatTheFileHolds()
    {
        QFETCH(QString, file);
        QFETCH(bool, workbook);
        QFETCH(QString, found);
        QFETCH(QString, absent);
        QString error;
        if (workbook) {
            const QStringList cells = cellsOf(fixture(file), error);
            // Checked before the values, because cellsOf hands back what it had gathered when a
            // sheet fails.
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY2(anyContains(cells, found), qPrintable(cells.join(QLatin1Char('|'))));
            // An empty list would pass this too, so it means something only after the keyword
            // above was found.
            QVERIFY(!anyContains(cells, absent));
        } else {
            DocumentText document;
            QVERIFY2(readDocumentText(fixture(file), document, error), qPrintable(error));
            const QString text = document.text.toLower();
            QVERIFY2(text.contains(found.toLower()), qPrintable(text));
            QVERIFY(!text.contains(absent.toLower()));
        }
    }

    // The extension decides where the content does not: a package that is
    // not a document stays a .docx and is reported as such, and a text file
    // named .docx is not read as text.
    void extensionBreaksTheTie_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("xlsx package named .doc") << "bycontent/package-named.xls" << ".doc" << ".doc";
        QTest::newRow("text named .docx") << "bycontent/writer-text.doc" << ".docx" << ".docx";
        // The content is a workbook, but its container is the one .doc uses, so the extension
        // stands. Under .pptx in the next row the container does not fit, and the choice moves to
        // .ppt.
        QTest::newRow("compound file named .doc") << "xls/sample.xls" << ".doc" << ".doc";
        QTest::newRow("compound file named .pptx") << "xls/sample.xls" << ".pptx" << ".ppt";
        // A package under the name of another package format: not looked into.
        QTest::newRow("docx package named .odt") << "docx/lowriter.docx" << ".odt" << ".odt";
    }

    void extensionBreaksTheTie()
    {
        QFETCH(QString, file);
        QFETCH(QString, extension);
        QFETCH(QString, chosen);
        // The extension is passed apart from the path and outweighs the path's own suffix:
        // package-named.xls is asked for here as a .doc.
        const formats::Format* format =
            formats::chooseFormat(fixture(file), extension, formats::Reader::WordProcessor);
        // The choice can be null, and the next line dereferences it.
        QVERIFY(format);
        QCOMPARE(QString::fromLatin1(format->extension), chosen);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The include after it brings in
// the moc output, which a Q_OBJECT class defined in a .cpp file needs in order to link.
QTEST_GUILESS_MAIN(FormatByContentTest)
#include "tst_formatbycontent.moc"
