// Every extension the format registry reads has a readable fixture, which
// its reader reads, and an unreadable one, which it refuses with a reason.
// The unreadable fixture is a committed damaged file where there is one;
// otherwise plain text saved under the extension's name, made here.
#include "formats/formatregistry.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Coverage {
    const char* extension;
    const char* readable;   // below tests/data
    const char* unreadable; // below tests/data; null: plain text under the extension
};

// csv has no unreadable content: any bytes are fields. Its reader is
// covered by tests/formats/csv for what it does with odd ones.
const Coverage coverage[] = {
    {".csv", "csv/libreoffice-export.csv", nullptr},
    {".xls", "xls/sample.xls", "xls/truncated.xls"},
    {".xlsx", "xlsx/openpyxl-mixed.xlsx", "xlsx/truncated.xlsx"},
    {".xlsm", "xlsx/libreoffice-saved.xlsm", nullptr},
    {".xltx", "xlsx/libreoffice-saved.xltx", nullptr},
    {".xltm", "xlsx/openpyxl-mixed.xltm", nullptr},
    {".xlt", "xls/sample.xlt", nullptr},
    {".xlsb", "xlsb/sample.xlsb", "xlsb/truncated.xlsb"},
    {".xla", "xls/sample.xla", nullptr},
    {".xlam", "xlsx/openpyxl-mixed.xlam", nullptr},
    {".xlw", "xls/sample.xlw", nullptr},
    {".doc", "doc/parts.doc", "doc/truncated.doc"},
    {".docx", "docx/lowriter.docx", "docx/truncated.docx"},
    {".docm", "docx/lowriter.docm", nullptr},
    {".dot", "doc/parts.dot", nullptr},
    {".dotm", "docx/pydocx.dotm", nullptr},
    {".dotx", "docx/lowriter.dotx", nullptr},
    {".odt", "odt/lowriter.odt", "odt/truncated.odt"},
    {".pdf", "pdf/lowriter.pdf", "pdf/truncated.pdf"},
    {".pptx", "pptx/libreoffice.pptx", "pptx/truncated.pptx"},
    {".pptm", "pptx/libreoffice.pptm", nullptr},
    {".ppsx", "pptx/libreoffice.ppsx", nullptr},
    {".ppsm", "pptx/libreoffice.ppsm", nullptr},
    {".potx", "pptx/libreoffice.potx", nullptr},
    {".potm", "pptx/libreoffice.potm", nullptr},
    {".odp", "odp/lowriter.odp", "odp/notapackage.odp"},
    {".otp", "odp/lowriter.otp", nullptr},
    {".ppt", "ppt/libreoffice.ppt", "ppt/truncated.ppt"},
    {".pps", "ppt/libreoffice.pps", nullptr},
    {".pot", "ppt/libreoffice.pot", nullptr},
    {".ods", "ods/libreoffice.ods", "ods/truncated.ods"},
    {".ots", "ods/libreoffice.ots", nullptr},
    {".fods", "ods/libreoffice.fods", "ods/unclosed.fods"},
    {".ott", "odt/lowriter.ott", nullptr},
    {".fodt", "odt/lowriter.fodt", nullptr},
};

const Coverage* coverageOf(const char* extension)
{
    for (const Coverage& entry : coverage) {
        if (qstrcmp(entry.extension, extension) == 0)
            return &entry;
    }
    return nullptr;
}

QString fixture(const char* name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/") + QLatin1String(name);
}

// Reads a file with the reader the registry chooses for it: true when it
// opens and every sheet or every part is read, else false with the reason.
bool readWhole(const QString& path, QString& error)
{
    const formats::Format* format = formats::chooseFormat(path);
    if (!format) {
        error = QStringLiteral("no format");
        return false;
    }
    if (format->openWorkbook) {
        std::unique_ptr<formats::WorkbookSource> book = formats::openWorkbook(path, error);
        if (!book)
            return false;
        for (int sheet = 0; sheet < book->sheetCount(); ++sheet) {
            formats::CellRange range;
            if (!book->usedRange(sheet, range, error) || !book->openSheet(sheet, error))
                return false;
        }
        if (book->sheetCount() == 0)
            error = QStringLiteral("no sheets");
        return book->sheetCount() > 0;
    }
    formats::DocumentText document;
    if (!formats::readDocumentText(path, document, error))
        return false;
    if (!document.failures.isEmpty()) {
        error = document.failures.first().describe();
        return false;
    }
    if (document.text.trimmed().isEmpty())
        error = QStringLiteral("no text");
    return error.isEmpty();
}

} // namespace

class FormatCoverageTest : public QObject
{
    Q_OBJECT

private slots:
    void everyReadExtensionIsCovered()
    {
        QSet<QString> read;
        for (const formats::Format& format : formats::formats()) {
            if (!format.openWorkbook && !format.readDocument)
                continue;
            read.insert(QLatin1String(format.extension));
            QVERIFY2(coverageOf(format.extension), qPrintable(QStringLiteral("no fixtures for ") + format.extension));
        }
        for (const Coverage& entry : coverage)
            QVERIFY2(read.contains(QLatin1String(entry.extension)), entry.extension);
    }

    void fixtures_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("readable");
        QTest::addColumn<QString>("unreadable");
        for (const Coverage& entry : coverage)
            QTest::newRow(entry.extension) << entry.extension << fixture(entry.readable)
                                           << (entry.unreadable ? fixture(entry.unreadable) : QString());
    }

    void fixtures()
    {
        QFETCH(QString, extension);
        QFETCH(QString, readable);
        QFETCH(QString, unreadable);
        QCOMPARE(QLatin1Char('.') + QFileInfo(readable).suffix(), extension);
        QString error;
        QVERIFY2(readWhole(readable, error), qPrintable(readable + QStringLiteral(": ") + error));

        QTemporaryDir dir;
        if (unreadable.isEmpty() && extension != QLatin1String(".csv")) {
            unreadable = dir.filePath(QStringLiteral("notadocument") + extension);
            QFile file(unreadable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Under the names of the binary formats, Excel and Word open plain
            // text as text (and so do the readers): there a compound file
            // cut short after its signature is the unreadable one.
            static const QStringList binaryNames{".xlt", ".xla", ".xlw", ".dot", ".pps", ".pot"};
            if (binaryNames.contains(extension))
                file.write(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 cut short", 18));
            else
                file.write("This is plain text, not a document.\n");
        }
        if (unreadable.isEmpty())
            return;
        QCOMPARE(QLatin1Char('.') + QFileInfo(unreadable).suffix(), extension);
        error.clear();
        QVERIFY2(!readWhole(unreadable, error), qPrintable(unreadable));
        QVERIFY2(!error.trimmed().isEmpty(), qPrintable(unreadable));
    }
};

QTEST_GUILESS_MAIN(FormatCoverageTest)
#include "tst_formatcoverage.moc"
