// Every presentation reader, through the format registry, on the same
// presentation: written by pptxgenjs and exported by LibreOffice to each
// presentation format it writes (scripts/make-more-format-fixtures.sh).

#include "formats/formatregistry.h"

#include <QtTest>

using namespace formats;

class PresentationTextTest : public QObject
{
    Q_OBJECT

private slots:
    void slidesAndNotes_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name : {"pptx/pptxgenjs.pptx", "pptx/libreoffice.pptx", "pptx/libreoffice.pptm",
                                 "pptx/libreoffice.ppsx", "pptx/libreoffice.potx", "ppt/libreoffice.ppt",
                                 "ppt/libreoffice.pps", "ppt/libreoffice.pot", "odp/lowriter.odp",
                                 "odp/lowriter.otp"})
            QTest::newRow(name) << QStringLiteral(DORVALE_TEST_DATA "/") + QLatin1String(name);
    }

    void slidesAndNotes()
    {
        QFETCH(QString, file);
        const formats::OpenedFile opened = formats::open(file, formats::Reader::WordProcessor);
        QVERIFY2(opened.isOpen(), qPrintable(opened.error));
        QCOMPARE(QLatin1String(opened.format->family), QLatin1String("presentation"));
        const DocumentText& document = opened.document;
        QVERIFY(document.failures.isEmpty());
        int at = 0;
        // Each slide's words in the slides' order; the notes of slide two.
        for (const char* word : {"slidetitleotter", "slidebodybadger", "slidetwoheron", "slidethreevole"}) {
            const int found = document.text.indexOf(QLatin1String(word), at);
            QVERIFY2(found >= 0, word);
            at = found;
        }
        QVERIFY(document.text.contains(QLatin1String("notesmarten")));
        // Each slide ends with "\f": every word is on its slide, the notes of
        // slide two on slide two.
        QCOMPARE(document.pageName, QStringLiteral("slide"));
        const struct { const char* word; int slide; } places[] = {
            {"slidetitleotter", 1}, {"slidebodybadger", 1}, {"slidetwoheron", 2}, {"slidethreevole", 3},
            {"notesmarten", 2}};
        for (const auto& place : places) {
            const int found = document.text.indexOf(QLatin1String(place.word));
            QCOMPARE(document.text.left(found).count(QLatin1Char('\f')) + 1, place.slide);
        }
        QVERIFY(!document.text.contains(QLatin1String("absentkeyword")));
        // Template prompts of the masters are not the presentation's text.
        QVERIFY(!document.text.contains(QLatin1String("Click to")));
    }
};

QTEST_GUILESS_MAIN(PresentationTextTest)
#include "tst_presentationtext.moc"
