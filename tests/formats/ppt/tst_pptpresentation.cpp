// The PowerPoint 97-2003 reader on damaged files; its text is checked with the
// other presentation readers' in tst_presentationtext.

#include "formats/ppt/pptpresentation.h"

#include <QtTest>

using namespace formats;

namespace {

// Runs readPptText over files that it cannot read in full and checks that the loss never goes
// unreported.
QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/ppt/") + name;
}

} // namespace

class TestPptPresentation : public QObject
{
    Q_OBJECT

private slots:
    void unreadable_data();
    void unreadable();
};

void TestPptPresentation::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("truncated") << dataFile("truncated.ppt");
    QTest::newRow("not a compound file") << QStringLiteral(DORVALE_TEST_DATA "/odp/notapackage.odp");
}

void TestPptPresentation::unreadable()
{
    QFETCH(QString, file);
    DocumentText document;
    QString error;
    const bool opened = readPptText(file, document, error);
    // Either outcome is accepted, but not a silent one: a file that opens must list at least one
    // failure, and one that is refused must give an error.
    QVERIFY(opened ? !document.failures.isEmpty() : !error.isEmpty());
}

QTEST_GUILESS_MAIN(TestPptPresentation)
#include "tst_pptpresentation.moc"
