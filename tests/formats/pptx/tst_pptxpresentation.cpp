// The PowerPoint 2007 reader on a presentation written by pptxgenjs and on
// LibreOffice's .pptx, .pptm, .ppsx and .potx exports of it
// (scripts/make-more-format-fixtures.sh; LibreOffice writes no .ppsm or
// .potm), and on damaged files.

#include "formats/pptx/pptxpresentation.h"

#include <QtTest>

#include <zip.h>

using namespace formats;

namespace {

QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/pptx/") + name;
}

const QByteArray diagramNamespaces =
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// A graphic frame showing a diagram whose data part has relationship id `id`.
QByteArray diagramFrame(const QByteArray& id)
{
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"90\" name=\"Diagram\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic>"
           "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
           + diagramNamespaces + " r:dm=\"" + id + "\" r:lo=\"rId92\" r:qs=\"rId93\" r:cs=\"rId94\"/></a:graphicData>"
           "</a:graphic></p:graphicFrame>";
}

// The data part of a diagram as PowerPoint writes it: points whose text is
// DrawingML paragraphs; the connection points carry none.
QByteArray diagramData(const QStringList& texts)
{
    QByteArray points;
    int id = 1;
    for (const QString& text : texts) {
        points += "<dgm:pt modelId=\"{" + QByteArray::number(id++) + "}\"><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/>"
                  "<a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>" + text.toUtf8() + "</a:t></a:r></a:p></dgm:t></dgm:pt>"
                  "<dgm:pt modelId=\"{" + QByteArray::number(id++) + "}\" type=\"parTrans\" cxnId=\"{0}\"><dgm:prSet/>"
                  "<dgm:spPr/><dgm:t><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></dgm:t></dgm:pt>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><dgm:dataModel " + diagramNamespaces
           + "><dgm:ptLst>" + points + "</dgm:ptLst><dgm:cxnLst/><dgm:bg/><dgm:whole/></dgm:dataModel>";
}

// LibreOffice's libreoffice.pptx with members replaced or added.
bool writeEditedPackage(const QString& path, const QMap<QString, QByteArray>& members)
{
    QMap<QString, QByteArray> all = members;
    int code = 0;
    zip_t* source = zip_open(QFile::encodeName(dataFile("libreoffice.pptx")).constData(), ZIP_RDONLY, &code);
    if (!source)
        return false;
    for (zip_int64_t i = 0; i < zip_get_num_entries(source, 0); ++i) {
        const QString name = QString::fromUtf8(zip_get_name(source, zip_uint64_t(i), 0));
        zip_stat_t stat;
        zip_file_t* file = zip_fopen_index(source, zip_uint64_t(i), 0);
        if (all.contains(name) || !file || zip_stat_index(source, zip_uint64_t(i), 0, &stat) != 0) {
            if (file)
                zip_fclose(file);
            continue;
        }
        QByteArray data(int(stat.size), Qt::Uninitialized);
        zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        all.insert(name, data);
    }
    zip_close(source);
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        zip_source_t* data = zip_source_buffer(archive, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        if (!data || zip_file_add(archive, it.key().toUtf8().constData(), data, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(data);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

QByteArray memberOf(const QString& name)
{
    int code = 0;
    zip_t* source = zip_open(QFile::encodeName(dataFile("libreoffice.pptx")).constData(), ZIP_RDONLY, &code);
    QByteArray data;
    zip_stat_t stat;
    if (source && zip_stat(source, name.toUtf8().constData(), 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(source, name.toUtf8().constData(), 0)) {
            data.resize(int(stat.size));
            zip_fread(file, data.data(), stat.size);
            zip_fclose(file);
        }
    }
    if (source)
        zip_close(source);
    return data;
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
    QVERIFY(document.failures.isEmpty());
    // Slides in order, each with its notes after it.
    const QStringList slides = document.text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(slides.size(), 3);
    QVERIFY(slides.at(0).contains(QLatin1String("slidetitleotter")));
    QVERIFY(slides.at(0).contains(QLatin1String("slidebodybadger")));
    QVERIFY(slides.at(1).contains(QLatin1String("slidetwoheron")));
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
    const QByteArray relationship =
        "<Relationship Id=\"rId91\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "diagramData\" Target=\"../diagrams/data1.xml\"/><Relationship Id=\"rId95\" "
        "Type=\"http://schemas.microsoft.com/office/2007/relationships/diagramDrawing\" "
        "Target=\"../diagrams/drawing1.xml\"/></Relationships>";
    QMap<QString, QByteArray> members;
    for (const char* slide : {"slide2", "slide3"}) {
        const QString part = QStringLiteral("ppt/slides/%1.xml").arg(QLatin1String(slide));
        const QString relationships = QStringLiteral("ppt/slides/_rels/%1.xml.rels").arg(QLatin1String(slide));
        QByteArray xml = memberOf(part);
        QByteArray rels = memberOf(relationships);
        QVERIFY(xml.contains("</p:spTree>") && rels.contains("</Relationships>"));
        members.insert(part, xml.replace("</p:spTree>", diagramFrame("rId91") + "</p:spTree>"));
        members.insert(relationships, rels.replace("</Relationships>", relationship));
    }
    members.insert("ppt/diagrams/data1.xml", diagramData({"smartartlynx", "second point ibex"}));
    members.insert("ppt/diagrams/drawing1.xml",
                   "<dsp:drawing xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dsp:spTree><dsp:sp><dsp:txBody>"
                   "<a:p><a:r><a:t>smartartlynx</a:t></a:r></a:p></dsp:txBody></dsp:sp></dsp:spTree></dsp:drawing>");
    const QString path = dir.filePath(QStringLiteral("diagram.pptx"));
    QVERIFY(writeEditedPackage(path, members));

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
