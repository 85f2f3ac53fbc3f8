// The compressed rich text of Outlook message bodies: the two worked
// examples of the format's description, the uncompressed form, and streams
// that are damaged, cut short, lie about their size or give more than the
// budget allows.
#include "formats/mail/compressedrtf.h"

#include "formats/common/readbudget.h"

#include <QtEndian>
#include <QtTest>

using formats::decompressRtf;

namespace {

// Takes ints because a braced list of char would reject values above 0x7f as narrowing where char
// is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    for (int value : values)
        data.append(char(value));
    return data;
}

// "{\rtf1\ansi\ansicpg1252\pard hello world}\r\n": references into the
// ring's initial text and to bytes written before.
QByteArray helloWorld()
{
    // The header is four little-endian fields of 4 bytes. Here 0x2d = 45 counts the bytes after
    // the first field (49 in all), 0x2b = 43 is the length of the text, then come the form mark
    // and the check sum.
    return bytes({0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7, 0xa7,
                  0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a, 0xf3, 0x20,
                  0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d, 0x0a, 0x80, 0x0f,
                  0xa0});
}

// "{\rtf1 WXYZWXYZWXYZWXYZWXYZ}": a reference that reaches into the bytes it
// writes.
QByteArray repeated()
{
    // The reference 0x0d6e has offset 0x0d6 = 214 and length 14 + 2 = 16. Position 214 holds the
    // W, and only WXYZ has been written from there, so the copy must go byte by byte to repeat it
    // four times.
    return bytes({0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b, 0x51,
                  0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0});
}

// Overwrites one 4-byte header field: 0 is the stored size, 4 the declared size of the text, 12
// the check sum. The stream is taken by value, so the caller's bytes stay as they were.
QByteArray withField(QByteArray stream, int at, quint32 value)
{
    qToLittleEndian<quint32>(value, stream.data() + at);
    return stream;
}

QByteArray uncompressed(const QByteArray& rtf, quint32 declared)
{
    // The check sum field stays zero in this form. The stored size counts the 12 header bytes
    // after itself, hence the + 12.
    QByteArray stream(16, '\0');
    qToLittleEndian<quint32>(quint32(rtf.size() + 12), stream.data());
    qToLittleEndian<quint32>(declared, stream.data() + 4);
    stream.replace(8, 4, "MELA");
    return stream + rtf;
}

// A compressed stream of one literal and then `references` references of
// 17 bytes each to the byte before: 1 + 17 * references bytes of "a".
QByteArray longRun(int references)
{
    QByteArray contents;
    // The ring's initial text fills positions 0 to 206, so output starts at 207.
    int write = 207;
    int token = 0;
    int control = 0;
    QByteArray run;
    // A group is a control byte followed by its tokens, so the tokens wait in run until all the
    // control bits are known.
    const auto flush = [&] {
        contents.append(char(control));
        contents.append(run);
        run.clear();
        control = 0;
        token = 0;
    };
    // Packs a 12-bit offset and a 4-bit length, high byte first. The length is stored less 2,
    // which gives a range of 2 to 17. For example, offset 207 and length 17 become 0x0CFF. The set
    // control bit, lowest first, marks the token as a reference; a literal leaves its bit clear.
    const auto reference = [&](int offset, int length) {
        control |= 1 << token;
        run.append(char(((offset << 4) | (length - 2)) >> 8));
        run.append(char(((offset << 4) | (length - 2)) & 0xFF));
        if (++token == 8)
            flush();
    };
    run.append('a');
    write = (write + 1) & 0xFFF;
    ++token;
    for (int i = 0; i < references; ++i) {
        reference((write - 1) & 0xFFF, 17);
        // Keeps the position inside the 4096-byte ring. With 300 references the output is 5101
        // bytes, so the write position wraps once.
        write = (write + 17) & 0xFFF;
    }
    // A reference to the write position itself ends the stream; its length carries no text.
    reference(write, 2); // the end mark
    // Writes the last, partly filled group. If the end mark was the eighth token, reference() has
    // already flushed it.
    if (token)
        flush();
    QByteArray stream(16, '\0');
    qToLittleEndian<quint32>(quint32(contents.size() + 12), stream.data());
    qToLittleEndian<quint32>(quint32(1 + 17 * references), stream.data() + 4);
    stream.replace(8, 4, "LZFu");
    qToLittleEndian<quint32>(formats::compressedRtfCrc(contents.constData(), contents.size()), stream.data() + 12);
    return stream + contents;
}

} // namespace

class CompressedRtfTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decompresses_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("error");
        const qint64 plenty = qint64(1) << 20;
        const QByteArray hello("{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n");
        QTest::newRow("worked example") << helloWorld() << plenty << hello << QString();
        QTest::newRow("overlapping reference") << repeated() << plenty
                                               << QByteArray("{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}") << QString();
        // The stored size still says 45, so the seven added bytes lie beyond the stream it
        // describes.
        QTest::newRow("padding after the end mark")
            << withField(helloWorld() + QByteArray(7, '\0'), 0, 0x2d) << plenty << hello << QString();
        QTest::newRow("long run") << longRun(300) << plenty << QByteArray(1 + 17 * 300, 'a') << QString();
        QTest::newRow("uncompressed") << uncompressed("{\\rtf1 plain}", 13) << plenty << QByteArray("{\\rtf1 plain}")
                                      << QString();
        // The check sum covers the compressed bytes, not the header: a
        // declared size of 4 GiB is only a hint, and nothing of its size is
        // made room for (the sanitizers' allocator would fail on it).
        QTest::newRow("declared size lies, too large")
            << withField(helloWorld(), 4, 0xFFFFFFFFu) << plenty << hello << QString();
        QTest::newRow("declared size lies, too small") << withField(helloWorld(), 4, 3) << plenty << hello << QString();

        const QString damagedCrc = QStringLiteral("the compressed rich text is damaged (its check sum does not match)");
        QByteArray flipped = helloWorld();
        // Byte 30 lies past the 16-byte header, so the change falls under the check sum while the
        // stored sum stays the same.
        flipped[30] = char(flipped.at(30) ^ 0x10);
        QTest::newRow("damaged byte") << flipped << plenty << QByteArray() << damagedCrc;
        QTest::newRow("damaged check sum") << withField(helloWorld(), 12, 0xA7C7C5F0u) << plenty << QByteArray()
                                           << damagedCrc;
        const QString cut = QStringLiteral("the compressed rich text is damaged (cut short)");
        // Only 40 of the 49 bytes are left, while the stored size still promises 45 after its own
        // field.
        QTest::newRow("cut short") << helloWorld().left(40) << plenty << QByteArray() << cut;
        QTest::newRow("header only") << helloWorld().left(12) << plenty << QByteArray()
                                     << QStringLiteral("the compressed rich text is damaged (shorter than its header)");
        // The stored size must cover at least the 12 header bytes that follow it; 4 does not.
        QTest::newRow("stored size below the header") << withField(helloWorld(), 0, 4) << plenty << QByteArray() << cut;
        // Unlike in the compressed form, the declared size counts here: 1000 bytes are claimed and
        // 13 are present.
        QTest::newRow("uncompressed, declared past its bytes") << uncompressed("{\\rtf1 plain}", 1000) << plenty
                                                               << QByteArray() << cut;
        // Without its end mark: the last run of the example, with a check sum
        // made for it.
        QByteArray unended = helloWorld().left(16 + 30);
        // Dropping three bytes removes the end mark and half of the reference before it. Size and
        // check sum are made to fit the 30 bytes left, otherwise one of those checks would fail
        // first and hide the missing end mark.
        unended = withField(withField(unended, 0, 30 + 12), 12,
                            formats::compressedRtfCrc(unended.constData() + 16, 30));
        QTest::newRow("no end mark") << unended << plenty << QByteArray()
                                     << QStringLiteral("the compressed rich text is damaged (it ends before its end mark)");
        QByteArray unknown = helloWorld();
        unknown.replace(8, 4, "ABCD");
        QTest::newRow("unknown form") << unknown << plenty << QByteArray()
                                      << QStringLiteral("the rich text is stored in a form not known here");

        const QString budget = formats::budgetreason::containerMemberBytes();
        // 1 + 17 * 240 = 4081 bytes still fit into 4096; the next reference would bring the output
        // to 4098.
        QTest::newRow("past the budget") << longRun(300) << qint64(4096) << QByteArray() << budget;
        // The first 40 bytes run up to "world", and byte 41, the closing brace, is stored as a
        // literal.
        QTest::newRow("past the budget by a literal") << helloWorld() << qint64(40) << QByteArray() << budget;
        QTest::newRow("uncompressed past the budget") << uncompressed("{\\rtf1 plain}", 13) << qint64(12)
                                                      << QByteArray() << budget;
        // The limit equals the size of the output, 5101 bytes: reaching it is allowed, only going
        // past it fails.
        QTest::newRow("just within the budget") << longRun(300) << qint64(1 + 17 * 300)
                                                << QByteArray(1 + 17 * 300, 'a') << QString();
    }

    // An empty error in the row means that decompressing must succeed and leave the reason empty.
    // The size limit on the output is checked for failing rows too, but its content only after
    // success, so the empty rtf in those rows is never compared.
    void decompresses()
    {
        QFETCH(QByteArray, stream);
        QFETCH(qint64, limit);
        QFETCH(QByteArray, rtf);
        QFETCH(QString, error);
        QByteArray out;
        QString reason;
        QCOMPARE(decompressRtf(stream, limit, out, reason), error.isEmpty());
        QCOMPARE(reason, error);
        QCOMPARE(out.size() <= limit, true);
        if (error.isEmpty())
            QCOMPARE(out, rtf);
    }
};

QTEST_GUILESS_MAIN(CompressedRtfTest)
#include "tst_compressedrtf.moc"
