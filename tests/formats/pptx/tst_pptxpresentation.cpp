// The PowerPoint 2007 reader on a presentation written by pptxgenjs and on
// LibreOffice's .pptx, .pptm, .ppsx and .potx exports of it
// (scripts/make-more-format-fixtures.sh; LibreOffice writes no .ppsm or
// .potm), and on damaged files.

#include "formats/pptx/pptxpresentation.h"

#include <QtTest>

#include "support/packageedit.h"

using namespace formats;

namespace {

QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/pptx/") + name;
}

// A graphic frame on a slide showing a diagram whose data part has
// relationship id `id`.
QByteArray diagramFrame(const QByteArray& id)
{
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"90\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm>"
           + packageedit::diagramGraphic(id) + "</p:graphicFrame>";
}

} // namespace

class TestPptxPresentation : public QObject
{
    Q_OBJECT

private slots:
    void exports_data();
    void exports();
    void unreadable_data();
    void unreadable();
    void diagramText();
};

void TestPptxPresentation::exports_data()
{
    QTest::addColumn<QString>("file");
    // The file name is also the row name, so a failed run says which export it was.
    for (const char* name : {"pptxgenjs.pptx", "libreoffice.pptx", "libreoffice.pptm", "libreoffice.ppsx",
                             "libreoffice.potx"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestPptxPresentation::exports()
{
    QFETCH(QString, file);
    DocumentText document;
    QString error;
    QVERIFY2(readPptxText(dataFile(file), document, error), qPrintable(error));
    // A true return does not prove that everything was read: what could not be read is listed in
    // failures, so an incomplete read is caught here and not by the line above.
    QVERIFY(document.failures.isEmpty());
    // Slides in order, each with its notes after it.
    const QStringList slides = document.text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // The form feed is the only mark between slides. Empty pieces are dropped before counting, so
    // a form feed at either end of the text does not add to the three.
    QCOMPARE(slides.size(), 3);
    QVERIFY(slides.at(0).contains(QLatin1String("slidetitleotter")));
    QVERIFY(slides.at(0).contains(QLatin1String("slidebodybadger")));
    QVERIFY(slides.at(1).contains(QLatin1String("slidetwoheron")));
    // The notes are looked for in the same piece as their slide. If a form feed came between a
    // slide and its notes, the count above would be wrong and this word would be in another piece.
    QVERIFY(slides.at(1).contains(QLatin1String("notesmarten")));
    QVERIFY(slides.at(2).contains(QLatin1String("slidethreevole")));
    QVERIFY(!document.text.contains(QLatin1String("absentkeyword")));
}

void TestPptxPresentation::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated") << dataFile("truncated.pptx") << "truncated or damaged";
    QTest::newRow("not a package") << QStringLiteral(DORVALE_TEST_DATA "/odp/notapackage.odp") << "not a zip";
    // A password-protected package does not say what it holds: the .docx
    // fixture's cipher is what a protected .pptx is too.
    QTest::newRow("encrypted") << QStringLiteral(DORVALE_TEST_DATA "/docx/encrypted.docx") << "the file is encrypted";
    QTest::newRow("a compound file") << QStringLiteral(DORVALE_TEST_DATA "/xls/sample.xls")
                                     << "not an OOXML package: an OLE2 compound file";
}

void TestPptxPresentation::unreadable()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    DocumentText document;
    QString error;
    QVERIFY(!readPptxText(file, document, error));
    // Only a part of the message is compared, so the wording around the reason may change without
    // breaking the test.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// A diagram (SmartArt) keeps its text in a data part of its own: it is read
// on the slide where the diagram's frame stands, once however many slides
// show it; the drawing PowerPoint keeps beside it (the same text, laid out)
// is not read again.
void TestPptxPresentation::diagramText()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    using namespace packageedit;
    const QByteArray relationship = diagramRelationships("rId91", "../") + "</Relationships>";
    QMap<QString, QByteArray> members;
    for (const char* slide : {"slide2", "slide3"}) {
        const QString part = QStringLiteral("ppt/slides/%1.xml").arg(QLatin1String(slide));
        const QString relationships = QStringLiteral("ppt/slides/_rels/%1.xml.rels").arg(QLatin1String(slide));
        QByteArray xml = memberOf(dataFile("libreoffice.pptx"), part);
        QByteArray rels = memberOf(dataFile("libreoffice.pptx"), relationships);
        QVERIFY(xml.contains("</p:spTree>") && rels.contains("</Relationships>"));
        members.insert(part, xml.replace("</p:spTree>", diagramFrame("rId91") + "</p:spTree>"));
        members.insert(relationships, rels.replace("</Relationships>", relationship));
    }
    members.insert("ppt/diagrams/data1.xml", diagramData({"smartartlynx", "second point ibex"}));
    members.insert("ppt/diagrams/drawing1.xml", diagramDrawing("smartartlynx"));
    const QString path = dir.filePath(QStringLiteral("diagram.pptx"));
    QVERIFY(writeEditedPackage(dataFile("libreoffice.pptx"), path, members));

    DocumentText document;
    QString error;
    QVERIFY2(readPptxText(path, document, error), qPrintable(error));
    QVERIFY(document.failures.isEmpty());
    const QStringList slides = document.text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(slides.size(), 3);
    QVERIFY(slides.at(1).contains(QLatin1String("slidetwoheron")));
    // On the slide, before its notes.
    const int diagram = slides.at(1).indexOf(QLatin1String("smartartlynx"));
    QVERIFY2(diagram > 0 && diagram < slides.at(1).indexOf(QLatin1String("second point ibex"))
                 && slides.at(1).indexOf(QLatin1String("second point ibex")) < slides.at(1).indexOf(QLatin1String("notesmarten")),
             qPrintable(slides.at(1)));
    QCOMPARE(document.text.count(QLatin1String("smartartlynx")), 1);
}

QTEST_GUILESS_MAIN(TestPptxPresentation)
#include "tst_pptxpresentation.moc"
