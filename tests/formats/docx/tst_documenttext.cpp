// The word-processor readers (.docx and its siblings, OpenDocument text),
// through the format registry, on one body of tests over documents written by
// LibreOffice, by python-docx and by hand (see scripts/make-document-fixtures.sh, which also
// lists the known words and where they sit).
#include "formats/docx/docxdocument.h"
#include "formats/formatregistry.h"
#include "support/packageedit.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace formats;

namespace {

bool isOpenDocument(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("odt") || suffix == QLatin1String("ott") || suffix == QLatin1String("fodt");
}

QString fixture(const QString& name)
{
    const QString folder = isOpenDocument(name) ? QStringLiteral("odt") : QStringLiteral("docx");
    return QStringLiteral(DORVALE_TEST_DATA "/%1/%2").arg(folder, name);
}

// Through the format registry, as the native adapter reads them: the reader
// its extension names.
bool readText(const QString& path, DocumentText& document, QString& error)
{
    return readDocumentText(path, document, error);
}

QString textOf(const QString& name)
{
    DocumentText document;
    QString error;
    const bool read = readText(fixture(name), document, error);
    if (!read)
        qWarning("%s: %s", qPrintable(name), qPrintable(error));
    return read ? document.text : QString();
}

// The keyword rule of the word-processor reader: a lower-cased substring.
bool holds(const QString& text, const QString& keyword)
{
    return text.toLower().contains(keyword.toLower());
}

const QStringList libreOfficeFixtures = {"lowriter.docx", "lowriter.dotx", "lowriter.docm", "lowriter.odt",
                                         "lowriter.ott", "lowriter.fodt"};
const QStringList pythonDocxFixtures = {"pydocx.docx", "pydocx.dotm", "frompydocx.odt"};

struct Keyword {
    const char* word;
    bool found;
};

// Words in every fixture made from the sample document or by python-docx.
const Keyword sampleKeywords[] = {
    {"bodyplover", true},    {"harbourlight", true},  {"lanternkeel", true},
    {"tablecellrook", true}, {"footnotemoss", true},  {"endnotefern", true},
    {"commentwren", true},   {"textboxheron", true},  {"SplitFinch", true},
    {"insertedtern", true},  {"deletedgull", true},   {"reviewer", false},
    {"editor", false},
};
// Words only the python-docx documents carry.
const Keyword pythonDocxKeywords[] = {
    {"fieldresultauk", true}, {"fieldcodeskua", false}, {"separatorhake", false},
};

// The text of each place, as the script wrote it, with the end of its paragraph.
struct Place {
    const char* name;
    const char* text;
};
const Place places[] = {
    {"header", "Page header harbourlight\r"},
    {"footer", "Page footer lanternkeel\r"},
    {"footnote", "Footnote text footnotemoss\r"},
    {"endnote", "Endnote text endnotefern\r"},
    {"comment", "Comment text commentwren\r"},
    {"text box", "Text box words textboxheron\r"},
    {"table cell", "\rtablecellrook\r"},
    {"split runs", "\rA word in three runs: splitfinch ends here.\r"},
    {"text box anchor", "\rText box anchor paragraph after the box.\r"},
    // A tracked deletion stands where it was deleted.
    {"revisions", "Revised sentence: deletedgull kept text and insertedtern words.\r"},
    {"tab and line break", "\rTabbed\tcolumn and a\nbroken line"},
};

} // namespace

class DocumentTextTest : public QObject
{
    Q_OBJECT

private slots:
    void keywordsAreFoundWhereTheScriptPutThem_data();
    void keywordsAreFoundWhereTheScriptPutThem();
    void eachPlaceKeepsItsWholeText_data();
    void eachPlaceKeepsItsWholeText();
    void textBoxIsReadOnce_data();
    void textBoxIsReadOnce();
    void ooxmlPartsComeInTheirOrder_data();
    void ooxmlPartsComeInTheirOrder();
    void wordsOfTheToolsExportAreFound_data();
    void wordsOfTheToolsExportAreFound();
    void unreadableFilesGiveAReason_data();
    void unreadableFilesGiveAReason();
    void damagedBodyKeepsTheTextBeforeTheDamage_data();
    void damagedBodyKeepsTheTextBeforeTheDamage();
    void emptyFileGivesAReason();
    void unreadableStoryIsAPartFailure();
    void diagramTextStandsWhereTheDiagramIs();
};

void DocumentTextTest::keywordsAreFoundWhereTheScriptPutThem_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("found");
    for (const QString& file : libreOfficeFixtures + pythonDocxFixtures) {
        for (const Keyword& keyword : sampleKeywords)
            QTest::addRow("%s %s", qPrintable(file), keyword.word) << file << keyword.word << keyword.found;
    }
    for (const QString& file : pythonDocxFixtures) {
        for (const Keyword& keyword : pythonDocxKeywords)
            QTest::addRow("%s %s", qPrintable(file), keyword.word) << file << keyword.word << keyword.found;
    }
    // w:noBreakHyphen reads as a hyphen (LibreOffice's odt keeps U+2011 itself).
    QTest::newRow("pydocx.docx hyphen") << "pydocx.docx" << "non-breaking hyphen" << true;
    // Written by hand, indented: whitespace collapses as the format defines.
    QTest::newRow("handwritten collapsed") << "handwritten.odt" << "indented words collapse" << true;
    QTest::newRow("handwritten not kept") << "handwritten.odt" << "words   collapse" << false;
    QTest::newRow("handwritten span") << "handwritten.odt" << "listed item wagtail" << true;
    QTest::newRow("handwritten page frame") << "handwritten.odt" << "page frame kittiwake" << true;
    QTest::newRow("handwritten text:s") << "handwritten.odt" << "keep  two spaces" << true;
    QTest::newRow("handwritten header") << "handwritten.odt" << "header ptarmigan" << true;
    QTest::newRow("handwritten footer off") << "handwritten.odt" << "shearwater" << false;
    QTest::newRow("sample text:s") << "lowriter.odt" << "wide   gap" << true;
}

void DocumentTextTest::keywordsAreFoundWhereTheScriptPutThem()
{
    QFETCH(QString, file);
    QFETCH(QString, keyword);
    QFETCH(bool, found);
    const QString text = textOf(file);
    QVERIFY(!text.isEmpty());
    QCOMPARE(holds(text, keyword), found);
}

void DocumentTextTest::eachPlaceKeepsItsWholeText_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("place");
    for (const QString& file : libreOfficeFixtures + pythonDocxFixtures) {
        for (const Place& place : places)
            QTest::addRow("%s %s", qPrintable(file), place.name) << file << QString::fromLatin1(place.text);
    }
}

void DocumentTextTest::eachPlaceKeepsItsWholeText()
{
    QFETCH(QString, file);
    QFETCH(QString, place);
    QVERIFY(textOf(file).contains(place));
}

void DocumentTextTest::textBoxIsReadOnce_data()
{
    QTest::addColumn<QString>("file");
    for (const QString& file : libreOfficeFixtures + pythonDocxFixtures)
        QTest::newRow(qPrintable(file)) << file;
}

// OOXML stores a text box twice (DrawingML and a VML fallback); it is one text box.
void DocumentTextTest::textBoxIsReadOnce()
{
    QFETCH(QString, file);
    QCOMPARE(textOf(file).count(QLatin1String("textboxheron")), 1);
}

void DocumentTextTest::ooxmlPartsComeInTheirOrder_data()
{
    QTest::addColumn<QString>("file");
    for (const char* file : {"lowriter.docx", "pydocx.docx"})
        QTest::newRow(file) << QString::fromLatin1(file);
}

// The body, then headers, footers, footnotes, endnotes and comments.
void DocumentTextTest::ooxmlPartsComeInTheirOrder()
{
    QFETCH(QString, file);
    const QString text = textOf(file);
    int previous = -1;
    for (const char* word : {"bodyplover", "tablecellrook", "harbourlight", "lanternkeel", "footnotemoss",
                             "endnotefern", "commentwren"}) {
        const int at = text.indexOf(QLatin1String(word));
        QVERIFY2(at > previous, word);
        previous = at;
    }
}

void DocumentTextTest::wordsOfTheToolsExportAreFound_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("exported");
    for (const char* file : {"lowriter.docx", "lowriter.dotx", "lowriter.docm", "pydocx.docx", "pydocx.dotm"})
        QTest::newRow(file) << QString::fromLatin1(file) << fixture(QString::fromLatin1(file)) + ".docx2txt.txt";
    for (const char* file : {"lowriter.odt", "frompydocx.odt", "handwritten.odt"})
        QTest::newRow(file) << QString::fromLatin1(file) << fixture(QString::fromLatin1(file)) + ".soffice.txt";
}

// Every word of another tool's text export is in the text. docx2txt runs some texts together: a text box into its anchor
// paragraph ("paragraphText", split here at the change of case) and table
// cells ("first celltablecellrook", so a word is also looked for in the text
// with its separators taken out).
void DocumentTextTest::wordsOfTheToolsExportAreFound()
{
    QFETCH(QString, file);
    QFETCH(QString, exported);
    QFile exportFile(exported);
    QVERIFY2(exportFile.open(QIODevice::ReadOnly), qPrintable(exported));
    const QString exportText = QString::fromUtf8(exportFile.readAll());
    const QString text = textOf(file).toLower();
    QVERIFY(!text.isEmpty());
    const QString letters = QString(text).remove(QRegularExpression(QStringLiteral("[^\\p{L}]")));
    QStringList words;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\p{Lu}?\\p{Ll}{2,}|\\p{Lu}{3,}")).globalMatch(exportText);
    while (it.hasNext())
        words.append(it.next().captured().toLower());
    QVERIFY(words.size() >= 8);
    for (const QString& word : qAsConst(words)) {
        QVERIFY2(text.contains(word) || letters.contains(word), qPrintable(word));
    }
}

void DocumentTextTest::unreadableFilesGiveAReason_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("encrypted docx") << fixture("encrypted.docx") << "the file is encrypted";
    QTest::newRow("encrypted odt") << fixture("encrypted.odt") << "the file is encrypted";
    QTest::newRow("truncated docx") << fixture("truncated.docx") << "truncated";
    QTest::newRow("truncated odt") << fixture("truncated.odt") << "truncated";
    QTest::newRow("not a package") << fixture("notapackage.docx") << "not a zip package";
    QTest::newRow("missing docx") << fixture("nosuchfile.docx") << "";
    QTest::newRow("missing odt") << fixture("nosuchfile.odt") << "";
}

// A damaged body keeps the text before the damage and the stories beside
// it (the odt fixtures' content is damaged before any text; their headers
// and footers are intact).
void DocumentTextTest::damagedBodyKeepsTheTextBeforeTheDamage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("kept");
    QTest::newRow("corrupt docx") << fixture("corrupt.docx") << "word/document.xml" << "";
    QTest::newRow("broken xml docx") << fixture("brokenxml.docx") << "word/document.xml" << "";
    QTest::newRow("corrupt odt") << fixture("corrupt.odt") << "content.xml" << "Page footer lanternkeel";
    QTest::newRow("broken xml odt") << fixture("brokenxml.odt") << "content.xml" << "Page header harbourlight";
}

void DocumentTextTest::damagedBodyKeepsTheTextBeforeTheDamage()
{
    QFETCH(QString, path);
    QFETCH(QString, member);
    QFETCH(QString, kept);
    DocumentText document;
    QString error;
    QVERIFY2(readText(path, document, error), qPrintable(error));
    QVERIFY(!document.text.isEmpty());
    QVERIFY2(document.text.contains(kept), qPrintable(document.text));
    QCOMPARE(document.failures.size(), 1);
    QCOMPARE(document.failures.first().part, QStringLiteral("body"));
    QVERIFY2(document.failures.first().reason.contains(member), qPrintable(document.failures.first().reason));
}

void DocumentTextTest::unreadableFilesGiveAReason()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    DocumentText document;
    document.text = QStringLiteral("left over");
    QString error;
    QVERIFY(!readText(path, document, error));
    QVERIFY(!error.isEmpty());
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(document.text.isEmpty());
}

void DocumentTextTest::emptyFileGivesAReason()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char* name : {"empty.docx", "empty.odt"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        DocumentText document;
        QString error;
        QVERIFY(!readText(path, document, error));
        QVERIFY2(!error.isEmpty(), name);
    }
}

// Footnotes cut off in the middle of their XML: the body, headers, endnotes
// and comments are read; the footnotes are named as a part that failed.
void DocumentTextTest::unreadableStoryIsAPartFailure()
{
    DocumentText document;
    QString error;
    QVERIFY2(readDocxText(fixture("broken-footnotes.docx"), document, error), qPrintable(error));
    for (const char* word : {"bodyplover", "harbourlight", "endnotefern", "commentwren"})
        QVERIFY2(holds(document.text, QLatin1String(word)), word);
    QCOMPARE(document.failures.size(), 1);
    QCOMPARE(document.failures.first().part, QStringLiteral("footnotes"));
    QVERIFY2(document.failures.first().reason.contains(QLatin1String("word/footnotes.xml")),
             qPrintable(document.failures.first().reason));
}

// A diagram (SmartArt) keeps its text in a data part of its own: it is read
// where the diagram stands, after the paragraph that anchors it (as a text
// box is), once however often the document shows it; the drawing Word keeps
// beside it (the same text, laid out) is not read again.
void DocumentTextTest::diagramTextStandsWhereTheDiagramIs()
{
    using namespace packageedit;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = fixture(QStringLiteral("lowriter.docx"));
    QByteArray body = memberOf(source, QStringLiteral("word/document.xml"));
    QByteArray relationships = memberOf(source, QStringLiteral("word/_rels/document.xml.rels"));
    const QByteArray drawing = "<w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"90\" "
                               "name=\"Diagram\"/>" + diagramGraphic("rId91") + "</wp:inline></w:drawing></w:r>";
    const QByteArray heading = "<w:t>Sample heading bodyplover</w:t></w:r>";
    QVERIFY(body.contains(heading) && body.contains("</w:body>") && relationships.contains("</Relationships>"));
    body.replace(heading, heading + drawing);
    body.replace("</w:body>", "<w:p>" + drawing + "</w:p></w:body>");
    relationships.replace("</Relationships>", diagramRelationships("rId91", "") + "</Relationships>");
    const QString path = dir.filePath(QStringLiteral("diagram.docx"));
    QVERIFY(writeEditedPackage(source, path,
                               {{"word/document.xml", body},
                                {"word/_rels/document.xml.rels", relationships},
                                {"word/diagrams/data1.xml", diagramData({"smartartlynx", "second point ibex"})},
                                {"word/diagrams/drawing1.xml", diagramDrawing("smartartlynx")}}));
    DocumentText document;
    QString error;
    QVERIFY2(readText(path, document, error), qPrintable(error));
    QVERIFY(document.failures.isEmpty());
    QVERIFY2(document.text.startsWith(QLatin1String("Sample heading bodyplover\rsmartartlynx\rsecond point ibex\r")),
             qPrintable(document.text.left(200)));
    QCOMPARE(document.text.count(QLatin1String("smartartlynx")), 1);
}

QTEST_GUILESS_MAIN(DocumentTextTest)
#include "tst_documenttext.moc"
