// The one table of formats: its own consistency, and the README's format
// table, which must list the same extensions in the same families, one row
// per reader.
#include "formats/formatregistry.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The extensions keep their leading dot, as the registry spells them, and the family is compared
// with the registry's by exact text.
struct ReadmeRow {
    QStringList extensions;
    QString family;
};

// The rows of the README's "What is searched in each format" table.
QVector<ReadmeRow> readmeFormatRows(QString& problem)
{
    // Text mode turns "\r\n" into "\n", which the search for the next heading and the split into
    // lines both rely on.
    QFile file(QStringLiteral(DORVALE_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problem = file.errorString();
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    const int start = text.indexOf(QLatin1String("## What is searched in each format"));
    // The section ends at the next heading of the same level. A "### " heading does not end it,
    // because the search wants a space after the second sign.
    const int end = text.indexOf(QLatin1String("\n## "), start + 1);
    if (start < 0) {
        problem = QStringLiteral("the README has no format table");
        return {};
    }
    QVector<ReadmeRow> rows;
    const QStringList lines = text.mid(start, end - start).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Only rows whose first cell begins with a dotted extension pass, which drops prose, the
        // header row and the dashes under it.
        if (!line.startsWith(QLatin1String("| .")))
            continue;
        // The line begins with a bar, so the piece at 0 is the empty text before it and the
        // columns count from 1: "| .a .b | x |" splits into "", " .a .b ", " x " and "".
        const QStringList cells = line.split(QLatin1Char('|'));
        // Guards the access to the piece at 2 below.
        if (cells.size() < 3)
            continue;
        // simplified() reduces each run of blanks to one space, so padding in the table does not
        // produce empty extensions in the split.
        rows.append({cells.at(1).simplified().split(QLatin1Char(' ')), cells.at(2).trimmed()});
    }
    // The list can be empty with problem unset, when the section has no matching row, so the
    // caller tests the rows and not problem.
    return rows;
}

} // namespace

class FormatRegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void tableIsConsistent()
    {
        QSet<QString> extensions;
        for (const formats::Format& format : formats::formats()) {
            const QString extension = QLatin1String(format.extension);
            QVERIFY2(extension.startsWith(QLatin1Char('.')) && extension == extension.toLower(), format.extension);
            // With a duplicate, a lookup by extension could return only one of the two entries.
            QVERIFY2(!extensions.contains(extension), format.extension);
            extensions.insert(extension);
            const formats::Family* family = formats::familyNamed(QLatin1String(format.family));
            QVERIFY2(family, format.family);
            // Compares addresses: the lookup has to ignore case and return the table's own entry.
            // The loop variable must stay a reference, or &format would be the address of a copy.
            QCOMPARE(formats::formatOfExtension(extension.toUpper()), &format);
            // A format has one opener or none; text files have none, and the
            // form's families hold only formats of their own reader's kind.
            QVERIFY2(!(format.openWorkbook && format.readDocument), format.extension);
            if (family->reader == formats::Reader::Text)
                QVERIFY2(!format.openWorkbook && !format.readDocument, format.extension);
            // Together with the next check, an on-form family may hold workbook openers only under
            // Reader::Spreadsheet and document readers only under Reader::WordProcessor. Families
            // that are not on the form are not limited by these two.
            if (family->onForm && family->reader != formats::Reader::Spreadsheet)
                QVERIFY2(!format.openWorkbook, format.extension);
            if (family->onForm && family->reader != formats::Reader::WordProcessor)
                QVERIFY2(!format.readDocument, format.extension);
        }
        // The dot in the folder name must not be taken for the start of the suffix, and the case
        // of the suffix must not matter.
        QCOMPARE(formats::chooseFormat(QStringLiteral("/a.b/Report.DOCX")), formats::formatOfExtension(".docx"));
        QVERIFY(!formats::chooseFormat(QStringLiteral("/a.docx/README")));
    }

    void extensionsWithoutReaderAreNamedUnreadable()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The files are created and left empty, so the refusal cannot come from their content. The
        // .xll is refused by openWorkbook, while the .xlsx, which has a workbook reader, is given
        // to readDocumentText.
        for (const char* name : {"sheet.xll", "book.xlsx"}) {
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QString error;
        QVERIFY(!formats::openWorkbook(dir.filePath("sheet.xll"), error));
        QCOMPARE(error, QStringLiteral("the .xll format is not read on this platform"));
        formats::DocumentText document;
        QVERIFY(!formats::readDocumentText(dir.filePath("book.xlsx"), document, error));
        // error is not cleared between the two calls, so this also shows that the second reason
        // replaces the first.
        QCOMPARE(error, QStringLiteral("the .xlsx format is not read on this platform"));
    }

    // The one way to open a file refuses what is not a regular file before
    // any reader sees it, for both kinds of reader, and finds the reader of
    // a file opened by another name through the extension it is given.
    void openRefusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("folder") << QStringLiteral("folder.docx") << QStringLiteral("not a regular file");
        // Nothing writes to the pipe, so an ordinary open for reading would block and hang the
        // test.
        QTest::newRow("fifo") << QStringLiteral("pipe.xlsx") << QStringLiteral("not a regular file");
        // Reading this device never reaches an end, so it has to be refused before any content is
        // read.
        QTest::newRow("device") << QStringLiteral("/dev/zero") << QStringLiteral("not a regular file");
        QTest::newRow("missing") << QStringLiteral("missing.doc")
                                 << QStringLiteral("cannot open the file: No such file or directory");
    }

    void openRefusesWhatIsNotARegularFile()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.docx")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe.xlsx"))).constData(), 0600), 0);
        // Only the device row has an absolute path; the other names are placed in the temporary
        // folder, where "missing.doc" is deliberately not created.
        const QString full = path.startsWith(QLatin1Char('/')) ? path : dir.filePath(path);
        for (const formats::Reader reader : {formats::Reader::Spreadsheet, formats::Reader::WordProcessor}) {
            // Each row gets the same .docx extension, even pipe.xlsx, so the refusal has to come
            // from the kind of file and not from its name.
            const formats::OpenedFile opened = formats::open(full, QStringLiteral(".docx"), reader);
            QCOMPARE(opened.error, error);
            QVERIFY(!opened.workbook);
            QVERIFY(opened.document.text.isEmpty());
        }
    }

    void openChoosesByTheExtensionGiven()
    {
        const QString path = QStringLiteral(DORVALE_TEST_DATA "/xlsx/libreoffice-saved.xlsx");
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The last part of the path is just the descriptor's number, as in /proc/self/fd/7, so it
        // has no suffix.
        const QString byDescriptor = QStringLiteral("/proc/self/fd/%1").arg(fd);
        const formats::OpenedFile opened = formats::open(byDescriptor, QStringLiteral(".xlsx"), formats::Reader::Spreadsheet);
        // Without it, the name in /proc has no extension to go by.
        const formats::OpenedFile unnamed = formats::open(byDescriptor, formats::Reader::Spreadsheet);
        ::close(fd);
        // The checks come after the close because a failing one returns from the slot and would
        // leave the descriptor open. The workbook is therefore asked for its sheets once the
        // descriptor is gone, and must not depend on it.
        QVERIFY2(opened.isOpen(), qPrintable(opened.error));
        QCOMPARE(opened.format, formats::formatOfExtension(QStringLiteral(".xlsx")));
        QVERIFY(opened.workbook && opened.workbook->sheetCount() > 0);
        QVERIFY(!unnamed.isOpen());
        QVERIFY(!unnamed.workbook);
    }

    void readmeTableListsTheRegistry()
    {
        QString problem;
        const QVector<ReadmeRow> rows = readmeFormatRows(problem);
        QVERIFY2(!rows.isEmpty(), qPrintable(problem));
        QSet<QString> listed;
        for (const ReadmeRow& row : rows) {
            // May be null here. It is dereferenced only in the inner loop, whose first pass looks
            // up this same extension and leaves the test if it is not registered.
            const formats::Format* first = formats::formatOfExtension(row.extensions.first());
            for (const QString& extension : row.extensions) {
                const formats::Format* format = formats::formatOfExtension(extension);
                QVERIFY2(format, qPrintable(extension + QStringLiteral(" is not registered")));
                QCOMPARE(QString::fromLatin1(format->family), row.family);
                // One row per reader.
                QVERIFY2(format->openWorkbook == first->openWorkbook && format->readDocument == first->readDocument,
                         qPrintable(extension));
                // The set outlives the row, so an extension repeated in another row is caught as
                // well as one repeated in the same row.
                QVERIFY2(!listed.contains(extension), qPrintable(extension));
                listed.insert(extension);
            }
        }
        // The other direction: the loop above shows that what the README lists is registered, this
        // one that what is registered is listed.
        for (const formats::Format& format : formats::formats())
            QVERIFY2(listed.contains(QLatin1String(format.extension)), format.extension);
    }
};

QTEST_GUILESS_MAIN(FormatRegistryTest)
#include "tst_formatregistry.moc"
