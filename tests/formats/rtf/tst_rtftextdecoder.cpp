/*
 * Feeds rich text to RtfTextDecoder and checks the text that comes out as UTF-8. The same input is
 * decoded whole with visibleText and in small pieces with decodedInPieces, and both must agree,
 * because a control word, an escape or a character may be cut anywhere between two feeds. The
 * helper also hands back the block starts, from which blockOf must find the part of the source
 * that an output byte came from. Each function ending in _data fills the rows that Qt Test then
 * passes to the test of the same name.
 */
#include "formats/rtf/rtftextdecoder.h"

#include <QFile>
#include <QtTest>

namespace {

// A file that cannot be opened gives an empty array and no failure, so showsTheTextOfAWriterFile
// checks for that before it compares.
QByteArray fixture(const char* name)
{
    QFile file(QStringLiteral(DORVALE_TEST_DATA "/rtf/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The shown text, decoded from pieces of the given size.
QString decodedInPieces(const QByteArray& rtf, int pieceSize,
                        std::vector<RtfTextDecoder::BlockStart>* starts = nullptr, qint64 blockSize = 0,
                        int plainRunContext = -1)
{
    RtfTextDecoder decoder;
    // Both settings are made before the first feed, so they hold for the whole input.
    decoder.setSourceBlockSize(blockSize);
    decoder.setPlainRunContext(plainRunContext);
    std::string out;
    std::vector<RtfTextDecoder::BlockStart> kept;
    // The output and the block starts grow from call to call. The last piece takes what is left:
    // 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1.
    for (int at = 0; at < rtf.size(); at += pieceSize)
        decoder.feed(rtf.constData() + at, static_cast<std::size_t>(qMin(pieceSize, rtf.size() - at)),
                     out, kept);
    // The end of the input is told to the decoder separately, and it can still add to the text and
    // the starts here, so neither is used before this call.
    decoder.finish(out, kept);
    if (starts)
        *starts = kept;
    // The bytes are converted once, at the end, so a character whose bytes were added by two feeds
    // still comes out whole.
    return QString::fromUtf8(out.data(), static_cast<int>(out.size()));
}

} // namespace

class RtfTextDecoderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What LibreOffice wrote from an HTML page: its paragraphs, as shown.
    void showsTheTextOfAWriterFile()
    {
        const QByteArray rtf = fixture("libreoffice-styled.rtf");
        QVERIFY(!rtf.isEmpty());
        QCOMPARE(RtfTextDecoder::visibleText(rtf),
                 QString::fromUtf8("The Budget for the café in Zürich.\n"
                                   "Grüße aus München, Привет из Москвы, 東京の会議.\n"
                                   "A split workflow word and a plain marker zebrafinch.\n"));
    }

    void piecesOfAnySizeGiveTheSame_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("shown");
        // The expected text is the decoder's own result for the whole file, so this row tests only
        // the cutting. The words themselves are checked in showsTheTextOfAWriterFile.
        QTest::newRow("writer file") << fixture("libreoffice-styled.rtf")
                                     << RtfTextDecoder::visibleText(fixture("libreoffice-styled.rtf"));
        QTest::newRow("code page, unicode, symbols")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f1\\fcharset238 X;}}\\'cf\\'f0 "
                          "{\\f1 \\'b3}\\u8364?\\~\\{x\\}\\tab\\emdash\\par end\\line}")
            << QString::fromUtf8("Пр ł€\u00a0{x}\t—\nend\n");
        // Two escapes make one character, 93 8c for 東 and 8b 9e for 京, so the first byte has to be
        // kept until the second arrives, even in a later feed.
        QTest::newRow("double-byte code page")
            << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'93\\'8c\\'8b\\'9e}")
            << QString::fromUtf8("東京");
        QTest::newRow("field: result shown, instruction not")
            << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt Link}}}")
            << QStringLiteral("Link");
    }

    void piecesOfAnySizeGiveTheSame()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, shown);
        // A piece size of 1 cuts every control word and escape between all its bytes; 4096 passes
        // the short rows in a single feed.
        for (int pieceSize : {1, 2, 3, 7, 4096})
            QCOMPARE(decodedInPieces(rtf, pieceSize), shown);
    }

    // Each shown character maps back to the block of the file it stands in,
    // also where only the edges of a plain run are kept.
    void blocksLeadBackToTheFile_data()
    {
        QTest::addColumn<int>("plainRunContext");
        QTest::newRow("whole runs") << -1;
        QTest::newRow("edges of runs") << 2;
    }

    void blocksLeadBackToTheFile()
    {
        QFETCH(int, plainRunContext);
        // The first shown letter, a, is at byte 20 and so in block 5, since the hidden group
        // before it counts in the file but not in the output. Pieces of 5 against blocks of 4 keep
        // the two kinds of boundary apart.
        const QByteArray rtf("{\\rtf1 {\\*\\x HIDDEN}abcdefghijklmnop{\\b q}r\\'e9s\nt}");
        const qint64 blockSize = 4;
        std::vector<RtfTextDecoder::BlockStart> starts;
        // Positions in the output are counted in UTF-8 bytes, so the text is turned back into
        // bytes before searching. The é takes two of them and is looked up by its first, c3.
        const QByteArray shown = decodedInPieces(rtf, 5, &starts, blockSize, plainRunContext).toUtf8();
        // Each shown character, and where it stands in the file.
        const std::pair<const char*, const char*> places[] = {
            {"a", "abc"}, {"b", "bcd"}, {"c", "cde"}, {"d", "def"}, {"n", "nop"}, {"o", "op{"},
            {"p", "p{"},  {"q", "q}"},  {"r", "}r"},  {"\xc3", "\\'e9"}, {"s", "s\n"}, {"t", "\nt"},
        };
        for (const auto& place : places) {
            const int at = shown.indexOf(place.first);
            if (at < 0) {
                QVERIFY(plainRunContext >= 0); // in the middle of a run, not kept
                continue;
            }
            // The neighbouring characters are needed to find the right place: a lone t or r would
            // match inside \rtf1, and a lone b inside the control word \b.
            qint64 source = rtf.indexOf(place.second);
            // Here the match begins one character too early. The newline before t is byte 48, so t
            // itself is byte 49, in block 12.
            if (QByteArray(place.second).startsWith("}") || QByteArray(place.second).startsWith("\n"))
                ++source;
            // An escape counts from its backslash: \'e9 fills bytes 43 to 46, across two blocks,
            // and é belongs to block 10, where it starts.
            QCOMPARE(RtfTextDecoder::blockOf(starts, at), source / blockSize);
        }
    }

    // Damaged or hostile input ends quietly with what was shown so far.
    void damagedInputIsReadSafely_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("shown");
        // The 100000 groups are never closed, and text in the innermost one must still be shown.
        QTest::newRow("deep nesting") << QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + "deep"
                                      << QStringLiteral("deep");
        // Closing braces with no open group are passed over, both before the document and after
        // it, and the b behind them is still shown.
        QTest::newRow("unbalanced braces") << QByteArray("}}}{\\rtf1 a}}}b") << QStringLiteral("ab");
        // The announced length runs past the end, so xyz counts as binary data and is not shown.
        QTest::newRow("binary longer than the file") << QByteArray("{\\rtf1 a\\bin99999999 xyz")
                                                     << QStringLiteral("a");
        QTest::newRow("cut escape") << QByteArray("{\\rtf1 a\\'e") << QStringLiteral("a");
        // The letters zz are no hex digits, so the escape yields nothing and they are shown as
        // plain text.
        QTest::newRow("broken escape") << QByteArray("{\\rtf1 a\\'zz}") << QStringLiteral("azz");
        // Negative parameters stand for the value plus 65536: -10179 is D83D and -8704 is DE00.
        // They would form a pair if adjacent, but the a between them leaves each alone, and each
        // becomes U+FFFD.
        QTest::newRow("lone surrogates") << QByteArray("{\\rtf1\\uc0 \\u-10179 a\\u-8704 b}")
                                         << QString::fromUtf8("\xef\xbf\xbd" "a\xef\xbf\xbd" "b");
        QTest::newRow("huge parameter") << QByteArray("{\\rtf1\\uc99999999999 \\u65 xyz}")
                                        << QStringLiteral("A");
    }

    void damagedInputIsReadSafely()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, shown);
        QCOMPARE(RtfTextDecoder::visibleText(rtf), shown);
        QCOMPARE(decodedInPieces(rtf, 3), shown);
    }
};

QTEST_APPLESS_MAIN(RtfTextDecoderTest)
#include "tst_rtftextdecoder.moc"
