// The compound-file reader on real files: names looked up in any case, and
// the same bytes whether a file is read into memory or read where it lies
// (a copy grown past the in-memory size).
#include "formats/common/olecompound.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace formats;

namespace {

// DORVALE_TEST_DATA has to be defined by the build as a string literal, since it is joined to the
// slash at compile time.
QString dataFile(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/") + name;
}

// Returns the whole stream, or a text starting with "missing" or "unreadable" in place of its
// bytes, so that a failed comparison names the stream and the kind of failure.
QByteArray streamBytes(OleCompoundFile& file, const QString& name)
{
    std::unique_ptr<OleStream> stream = file.openStream(name);
    if (!stream)
        return QByteArray("missing: ") + name.toUtf8();
    QByteArray bytes;
    if (!stream->read(0, stream->size(), bytes))
        return QByteArray("unreadable: ") + name.toUtf8();
    return bytes;
}

} // namespace

class TestOleCompound : public QObject
{
    Q_OBJECT

private slots:
    void streams_data();
    void streams();
    void namesInAnyCase();
};

void TestOleCompound::streams_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");
    // Some stream names start with a control character. An octal escape ends after three digits,
    // so the C of CompObj stays a letter; a hex escape would swallow it.
    QTest::newRow("xls") << "xls/sample.xls"
                         << QStringList{"Workbook", "\001CompObj", "\005SummaryInformation"};
    QTest::newRow("doc") << "doc/notes.doc" << QStringList{"WordDocument", "1Table", "Data"};
    QTest::newRow("ppt") << "ppt/libreoffice.ppt" << QStringList{"PowerPoint Document", "Current User"};
}

void TestOleCompound::streams()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString grown = dir.filePath(QStringLiteral("grown"));
    QVERIFY(QFile::copy(dataFile(file), grown));
    QFile resized(grown);
    // The added bytes lie after the compound file's own data and take the copy past the limit, so
    // open() reads it in place.
    QVERIFY(resized.resize(OleCompoundFile::inMemoryFileSize + 4096));

    OleCompoundFile inMemory, inPlace;
    QVERIFY2(inMemory.open(dataFile(file)), qPrintable(inMemory.errorString()));
    QVERIFY2(inPlace.open(grown), qPrintable(inPlace.errorString()));
    for (const QString& name : names) {
        const QByteArray bytes = streamBytes(inMemory, name);
        // Checked before the comparison, because a stream missing from both files would give the
        // same marker text twice and compare equal.
        QVERIFY2(!bytes.startsWith("missing") && !bytes.startsWith("unreadable"), bytes.constData());
        QCOMPARE(streamBytes(inPlace, name), bytes);
        // A read at an odd offset across sector ends.
        std::unique_ptr<OleStream> stream = inPlace.openStream(name);
        QByteArray part;
        // The read below ends at 61 + 640 = 701, so the stream needs at least 701 bytes.
        if (stream->size() > 700) {
            QVERIFY(stream->read(61, 640, part));
            QCOMPARE(part, bytes.mid(61, 640));
        }
        // One byte is left at this offset and two are asked for: the read fails as a whole and is
        // not cut short.
        QVERIFY(!stream->read(stream->size() - 1, 2, part));
    }
}

void TestOleCompound::namesInAnyCase()
{
    OleCompoundFile file;
    QVERIFY(file.open(dataFile("xls/sample.xls")));
    const QByteArray workbook = streamBytes(file, QStringLiteral("Workbook"));
    for (const char* name : {"WORKBOOK", "workbook", "WorkBook"})
        QCOMPARE(streamBytes(file, QLatin1String(name)), workbook);
    QVERIFY(!file.openStream(QStringLiteral("Book")));
    QCOMPARE(file.streamFailure(), OleCompoundFile::StreamFailure::Missing);
    // The root has a directory entry of its own, yet asking for it as a stream gives Missing, not
    // NotStream.
    QVERIFY(!file.openStream(QStringLiteral("Root Entry")));
    QCOMPARE(file.streamFailure(), OleCompoundFile::StreamFailure::Missing);
    // A storage is found in any case too, and is not a stream.
    OleCompoundFile document;
    QVERIFY(document.open(dataFile("doc/notes.doc")));
    QVERIFY(!document.openStream(QStringLiteral("OBJECTPOOL")));
    QCOMPARE(document.streamFailure(), OleCompoundFile::StreamFailure::NotStream);
}

QTEST_GUILESS_MAIN(TestOleCompound)
#include "tst_olecompound.moc"
