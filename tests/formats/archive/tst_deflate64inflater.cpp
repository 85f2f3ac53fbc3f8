// The Deflate64 inflater: streams that 7-Zip writes (text, far repeats, runs
// of zeros, random letters) inflated in pieces of several sizes back to what
// was packed, and hand-built streams for the codes that Deflate64 adds and
// for damage.
#include "formats/archive/deflate64inflater.h"
#include "formats/common/zippackage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using formats::Deflate64Inflater;

namespace {

// Writes bits first bit lowest, Huffman codes first bit highest, as deflate
// packs them.
class BitWriter
{
public:
    // Takes the lowest bit of value first: bits(1, 1) followed by bits(2, 2) appends 1, 0, 1, so
    // the first byte becomes 5.
    void bits(quint32 value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1);
    }
    // Same loop run downwards: code(1, 5) appends 0, 0, 0, 0, 1. Extra bits after a code go
    // through bits() instead, since they are packed lowest bit first.
    void code(quint32 value, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    // A literal, the end of block or a length code of the fixed codes.
    void fixed(int symbol)
    {
        // The four ranges of the fixed code have lengths of 8, 9, 7 and 8 bits. 'a' (97) becomes
        // 0x30 + 97 = 0x91 in 8 bits, 256 becomes seven zero bits, and 285 becomes 0xC5. A symbol
        // must lie in 0 to 287; nothing here checks it.
        if (symbol < 144)
            code(0x30 + symbol, 8);
        else if (symbol < 256)
            code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            code(symbol - 256, 7);
        else
            code(0xC0 + symbol - 280, 8);
    }
    void align()
    {
        // Adds nothing when the stream already ends on a byte boundary.
        while (m_count % 8)
            bit(0);
    }
    QByteArray bytes() const { return m_bytes; }

private:
    void bit(quint32 value)
    {
        // A byte is opened only when its first bit arrives, and as zero, so zero bits need no
        // store and the unused high bits of the last byte stay zero.
        if (m_count % 8 == 0)
            m_bytes.append('\0');
        if (value)
            m_bytes[m_bytes.size() - 1] = char(m_bytes.at(m_bytes.size() - 1) | (1 << (m_count % 8)));
        ++m_count;
    }
    QByteArray m_bytes;
    int m_count = 0;
};

// Inflates the stream in pieces of the given size; false with the reason.
bool inflate(const QByteArray& stream, qint64 piece, QByteArray& out, QString& error)
{
    // Captured by reference, so it keeps the read position between the callback's calls. Once the
    // stream is used up the callback returns 0, which is how the inflater learns that no input is
    // left.
    qint64 at = 0;
    Deflate64Inflater inflater([&](char* data, qint64 size) {
        const qint64 count = std::min(size, qint64(stream.size()) - at);
        std::copy(stream.constData() + at, stream.constData() + at + count, data);
        at += count;
        return count;
    });
    // Only out is reset. A reason left in error by an earlier call stays there unless read()
    // replaces it, so a caller comparing reasons needs a fresh string.
    out.clear();
    QByteArray buffer(int(piece), '\0');
    for (;;) {
        // Negative means failure, 0 the end of the data; a positive count may be below piece, so
        // only that many bytes are appended. After a failure out still holds what came before it.
        const qint64 count = inflater.read(buffer.data(), piece, error);
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        out.append(buffer.constData(), int(count));
    }
}

// A stored block of count bytes: byte i is i * 7 % 251.
QByteArray patterned(int count)
{
    QByteArray bytes(count, '\0');
    // The pattern repeats only after 251 bytes, so a copy from a slightly wrong distance yields
    // different bytes.
    for (int i = 0; i < count; ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

// The header may start in the middle of a byte, but the block ends on a boundary. The length field
// has 16 bits, so bytes may hold at most 65535.
void storedBlock(BitWriter& writer, const QByteArray& bytes, bool last)
{
    writer.bits(last ? 1 : 0, 1);
    writer.bits(0, 2);
    writer.align();
    writer.bits(quint32(bytes.size()), 16);
    // For one byte the length is 0x0001 and this complement 0xFFFE.
    writer.bits(quint32(~bytes.size()) & 0xFFFF, 16);
    for (char byte : bytes)
        writer.bits(quint8(byte), 8);
}

} // namespace

class Deflate64InflaterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before the data functions, which matters because
    // inflatesWhat7ZipWrote_data() builds its rows from m_originals. If it fails, the tests are
    // not run.
    void initTestCase();
    void inflatesWhat7ZipWrote_data();
    void inflatesWhat7ZipWrote();
    void handBuiltStreams_data();
    void handBuiltStreams();

private:
    QTemporaryDir m_dir;
    QHash<QString, QByteArray> m_originals;
};

void Deflate64InflaterTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A fixed seed gives the same bytes on every run.
    QRandomGenerator random(24);
    QByteArray text;
    for (int i = 0; text.size() < 300000; ++i)
        text += QByteArrayLiteral("Line ") + QByteArray::number(i * 7919 % 1000) + " of the supply contract, clause "
              + QByteArray::number(i % 37) + ".\n";
    // Random bytes hardly compress by themselves, and each repeat lies 60000 bytes back: beyond
    // Deflate's 32768-byte window but within the 65536 of Deflate64.
    QByteArray block(60000, '\0');
    for (char& byte : block)
        byte = char(random.bounded(256));
    QByteArray randomBytes(100000, '\0');
    for (char& byte : randomBytes)
        byte = char('a' + random.bounded(16));
    m_originals = {{"text.txt", text},
                   {"far-repeats.bin", block.repeated(6)},
                   {"zeros.bin", QByteArray(3 << 20, '\0')},
                   {"sixteen-letters.txt", randomBytes},
                   {"short.txt", QByteArray("words, words, words, words, words, words.")}};
    QStringList names;
    for (auto it = m_originals.cbegin(); it != m_originals.cend(); ++it) {
        // The file closes at the end of each turn, so its contents are on disk before 7z reads
        // them.
        QFile file(m_dir.filePath(it.key()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(it.value());
        names.append(it.key());
    }
    QProcess sevenZip;
    // Running inside the directory lets the names be passed bare, and the tests look the entries
    // up by those same names.
    sevenZip.setWorkingDirectory(m_dir.path());
    sevenZip.start(QStringLiteral("7z"), QStringList{"a", "-bd", "-tzip", "-mm=Deflate64", "-mx=9", "packed.zip"} + names);
    QVERIFY(sevenZip.waitForFinished(60000));
    QCOMPARE(sevenZip.exitCode(), 0);
}

void Deflate64InflaterTest::inflatesWhat7ZipWrote_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("piece");
    for (const QString& name : m_originals.keys()) {
        for (const qint64 piece : {qint64(1), qint64(1000), qint64(256 * 1024)}) {
            // Only zeros.bin, at 3 MiB, is over the limit; far-repeats.bin has 360000 bytes and
            // keeps its row.
            if (piece == 1 && m_originals.value(name).size() > 400000)
                continue; // byte by byte only where it is quick
            QTest::newRow(qPrintable(QStringLiteral("%1 in pieces of %2").arg(name).arg(piece))) << name << piece;
        }
    }
}

void Deflate64InflaterTest::inflatesWhat7ZipWrote()
{
    QFETCH(QString, name);
    QFETCH(qint64, piece);
    formats::ZipPackage zip;
    QVERIFY2(zip.open(m_dir.filePath(QStringLiteral("packed.zip"))), qPrintable(zip.errorString()));
    formats::ZipPackage::StoredBytes stored;
    QVERIFY(zip.storedBytes(name, stored));
    // Method 9 is Deflate64 in the ZIP format. An entry packed by another method would not
    // exercise this inflater.
    QCOMPARE(stored.method, quint16(9));
    QFile file(m_dir.filePath(QStringLiteral("packed.zip")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The packed bytes are read straight from the archive, so the inflater under test gets the raw
    // stream.
    QVERIFY(file.seek(stored.offset));
    const QByteArray stream = file.read(stored.compressedSize);
    QByteArray out;
    QString error;
    QVERIFY2(inflate(stream, piece, out, error), qPrintable(error));
    QCOMPARE(out.size(), m_originals.value(name).size());
    QVERIFY(out == m_originals.value(name));
    // Cut short anywhere, it says so.
    QVERIFY(!inflate(stream.left(stream.size() / 2), piece, out, error));
    QCOMPARE(error, QStringLiteral("the Deflate64 data is damaged (cut short)"));
}

void Deflate64InflaterTest::handBuiltStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("inflated");
    // An empty error marks a stream that must inflate; for the other rows the inflated column is
    // not compared.
    QTest::addColumn<QString>("error");

    // Length code 285: 16 extra bits over a base of 3.
    BitWriter longCopy;
    longCopy.bits(1, 1);
    longCopy.bits(1, 2);
    longCopy.fixed('a');
    longCopy.fixed(285);
    // The copy is 3 + 60000 = 60003 bytes long, which with the literal before it makes 60004.
    longCopy.bits(60000, 16);
    longCopy.code(0, 5); // distance 1
    longCopy.fixed(256);
    QTest::newRow("length code 285") << longCopy.bytes() << QByteArray(60004, 'a') << QString();

    // Distance codes 30 and 31: 14 extra bits over 32769 and 49153.
    const QByteArray pattern = patterned(60000);
    for (const int distanceCode : {30, 31}) {
        BitWriter far;
        // Supplies the history the far copy needs: the distances below are 34003 and 50387, both
        // within 60000 bytes.
        storedBlock(far, pattern, false);
        far.bits(1, 1);
        far.bits(1, 2);
        far.fixed(285);
        far.bits(997, 16); // 1000 bytes
        const int extra = 1234;
        far.code(quint32(distanceCode), 5);
        far.bits(extra, 14);
        far.fixed(256);
        const int distance = (distanceCode == 30 ? 32769 : 49153) + extra;
        QTest::newRow(qPrintable(QStringLiteral("distance code %1").arg(distanceCode)))
            << far.bytes() << pattern + pattern.mid(pattern.size() - distance, 1000) << QString();
    }

    // An overlapping copy reaching 65536 back, across stored blocks.
    BitWriter window;
    // 65535 is the most one stored block can hold, so a second block of one byte brings the
    // history to exactly 65536.
    storedBlock(window, patterned(65535), false);
    storedBlock(window, QByteArray("x"), false);
    window.bits(1, 1);
    window.bits(1, 2);
    window.fixed(265); // 11 + 1 extra bit
    window.bits(0, 1);
    window.code(31, 5);
    // 16383 sets all 14 extra bits, giving the largest distance there is. The copy therefore
    // starts at the very first byte, and with the extra length bit at 0 it takes 11 bytes.
    window.bits(65536 - 49153, 14);
    window.fixed(256);
    QTest::newRow("distance 65536") << window.bytes()
                                    << patterned(65535) + "x" + patterned(65535).left(11) << QString();

    const auto damaged = [](const char* why) {
        return QStringLiteral("the Deflate64 data is damaged (%1)").arg(QLatin1String(why));
    };
    BitWriter pastStart;
    pastStart.bits(1, 1);
    pastStart.bits(1, 2);
    pastStart.fixed('a');
    pastStart.fixed(257);
    pastStart.code(1, 5); // distance 2, one byte written
    pastStart.fixed(256);
    QTest::newRow("distance past the start") << pastStart.bytes() << QByteArray() << damaged("a distance past the start");
    BitWriter unknown;
    unknown.bits(1, 1);
    unknown.bits(3, 2);
    QTest::newRow("block type 3") << unknown.bytes() << QByteArray() << damaged("a block of an unknown type");
    BitWriter badLength;
    badLength.bits(1, 1);
    badLength.bits(0, 2);
    badLength.align();
    badLength.bits(5, 16);
    // The complement of 5 would be 0xFFFA.
    badLength.bits(5, 16);
    QTest::newRow("stored length and complement")
        << badLength.bytes() << QByteArray() << damaged("a stored block's length does not match its complement");
    BitWriter code286;
    code286.bits(1, 1);
    code286.bits(1, 2);
    // The fixed code has a bit pattern for 286, 0xC6, but no length belongs to it.
    code286.fixed(286);
    QTest::newRow("length code 286") << code286.bytes() << QByteArray() << damaged("a length code that is not one");
    BitWriter noEnd;
    // The block itself is complete at 18 bits. The 6 zero bits that fill the third byte then read
    // as the start of another stored block, whose length is missing.
    noEnd.bits(0, 1);
    noEnd.bits(1, 2);
    noEnd.fixed('a');
    noEnd.fixed(256);
    QTest::newRow("no last block") << noEnd.bytes() << QByteArray() << damaged("cut short");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << damaged("cut short");
    // A dynamic block whose code lengths promise more codes than there are.
    BitWriter oversubscribed;
    oversubscribed.bits(1, 1);
    oversubscribed.bits(2, 2);
    oversubscribed.bits(0, 5);
    oversubscribed.bits(0, 5);
    // 15 stands for 15 + 4 = 19 code lengths. All are set to 1 below, though only two codes of one
    // bit can exist.
    oversubscribed.bits(15, 4);
    for (int i = 0; i < 19; ++i)
        oversubscribed.bits(1, 3);
    QTest::newRow("oversubscribed code") << oversubscribed.bytes() << QByteArray() << damaged("a bad code-length code");
}

void Deflate64InflaterTest::handBuiltStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, inflated);
    QFETCH(QString, error);
    // Pieces of 7 bytes make long copies stop and resume across many reads; 262144 bytes hold the
    // largest result, 65547 bytes, in one buffer.
    for (const qint64 piece : {qint64(7), qint64(1 << 18)}) {
        QByteArray out;
        QString reason;
        QCOMPARE(inflate(stream, piece, out, reason), error.isEmpty());
        QCOMPARE(reason, error);
        // For a damaged stream out may hold bytes written before the damage was met, so it is not
        // compared.
        if (error.isEmpty())
            QVERIFY(out == inflated);
    }
}

QTEST_GUILESS_MAIN(Deflate64InflaterTest)
#include "tst_deflate64inflater.moc"
