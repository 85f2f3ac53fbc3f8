// The Word 97-2003 reader: the text of every story in made and foreign
// documents, unreadable files refused with a reason, and the bounds checks
// of the header and piece-table parsers on hand-made bytes.
#include "formats/doc/docdocument.h"

#include "support/littleendianbytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace formats;
using namespace formats::doc;
using littleendianbytes::uint16Bytes;
using littleendianbytes::uint32Bytes;

namespace {

// Joins the path inside the macro's string literal, so DORVALE_TEST_DATA must be defined at build
// time as a quoted string. The name isn't checked here: the row for a missing file relies on
// getting a path to nothing.
QString fixture(const QString& name)
{
    return QStringLiteral(DORVALE_TEST_DATA "/doc/") + name;
}

// Overwrites two bytes in place, low byte first. The array must already reach at + 2, as nothing
// here checks it or grows it. The non-const data() detaches a shared QByteArray first, so a
// patched copy leaves the array it was copied from unchanged.
void putU16(QByteArray& bytes, int at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// The four-byte form of putU16, with the same need for room. Signed fields are written through it
// too: 0xFFFFFFF0 is -16 once read as a signed 32-bit number.
void putU32(QByteArray& bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

// A Word 97 FIB of the usual shape (14 shorts, 22 longs, 93 fc/lcb pairs).
struct FibLayout {
    // Each block is a two-byte count followed by its entries, so every offset follows from the
    // counts before it. The shorts' count sits at 0x20 and the shorts begin at 0x22, so 28 bytes
    // of them put this count at 0x3E.
    static constexpr int longsAt = 0x22 + 2 * 14;     // cslw
    // 0x3E + 2 + 88 gives 0x98. The whole header is then 0x98 + 2 + 744 = 898 bytes.
    static constexpr int pairsAt = longsAt + 2 + 4 * 22; // cbRgFcLcb
    static constexpr int size = pairsAt + 2 + 8 * 93;
    // Skips the two-byte count, so index 3 lies at 0x40 + 12 = 0x4C.
    static int storyAt(int index) { return longsAt + 2 + 4 * index; }
    static constexpr int clxAt = pairsAt + 2 + 8 * 33;
};

// Builds the smallest header these tests need: bytes not set below stay zero, so the other stories
// have length zero. The bad-header rows start from a fresh copy and change one thing, so this one
// has to parse without an error.
QByteArray word97Fib()
{
    QByteArray fib(FibLayout::size, '\0');
    putU16(fib, 0x00, 0xA5EC);
    putU16(fib, 0x02, 0x00C1);
    putU16(fib, 0x0A, 0x0200); // 1Table
    putU16(fib, 0x20, 14);
    // The three counts must match the numbers FibLayout is computed from. Were they different, the
    // lengths and the piece table's place written below would not lie where the counts say they
    // do.
    putU16(fib, FibLayout::longsAt, 22);
    putU16(fib, FibLayout::pairsAt, 93);
    putU32(fib, FibLayout::storyAt(3), 100); // main text
    putU32(fib, FibLayout::storyAt(4), 10);  // footnotes
    putU32(fib, FibLayout::storyAt(9), 5);   // text boxes
    putU32(fib, FibLayout::clxAt, 0x400);
    // 21 bytes is the size of a Clx with a single piece: one mark byte, a four-byte length, two
    // positions of four bytes and one descriptor of eight.
    putU32(fib, FibLayout::clxAt + 4, 21);
    return fib;
}

// A Word 6/95 FIB: fixed offsets up to the Clx's fc/lcb pair at 0x160.
QByteArray word6Fib()
{
    // 0x168 is just past the four-byte length at 0x164, so the header ends with the last field
    // written here and any cut into its tail loses part of the piece table's place.
    QByteArray fib(0x168, '\0');
    putU16(fib, 0x00, 0xA5DC);
    putU16(fib, 0x02, 0x0065);
    putU16(fib, 0x06, 0x0419); // Russian
    putU32(fib, 0x18, 0x300);  // fcMin
    putU32(fib, 0x34, 100);    // main text
    putU32(fib, 0x3C, 20);     // headers and footers
    putU32(fib, 0x4C, 5);      // text boxes
    putU32(fib, 0x160, 0x900);
    putU32(fib, 0x164, 0x40);
    return fib;
}

// A Pcdt: n + 1 character positions, then n descriptors whose fc is given.
QByteArray pieceTable(const QVector<qint32>& positions, const QVector<quint32>& fcs)
{
    // For n pieces the body takes 4(n + 1) + 8n = 12n + 4 bytes, so one piece takes 16 and two
    // take 28. The caller must give one more position than fcs; nothing here checks it, and some
    // rows pass bad positions on purpose.
    QByteArray body;
    for (qint32 cp : positions)
        body += uint32Bytes(static_cast<quint32>(cp));
    // A descriptor is eight bytes with the fc in its middle four; the two shorts around it are
    // left zero.
    for (quint32 fc : fcs)
        body += uint16Bytes(0) + uint32Bytes(fc) + uint16Bytes(0);
    return QByteArray(1, '\x02') + uint32Bytes(static_cast<quint32>(body.size())) + body;
}

// A block that may stand before the piece table: the mark 1, a two-byte length and that many
// bytes. An empty grpprl still gives three bytes, a block the parser has to step over.
QByteArray formattingRun(const QByteArray& grpprl)
{
    return QByteArray(1, '\x01') + uint16Bytes(static_cast<quint16>(grpprl.size())) + grpprl;
}

// Writes each QChar as two bytes, low byte first, whatever the byte order of the machine. A
// character beyond the basic plane comes out as its two surrogates, so the byte count is always
// twice size().
QByteArray utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes += uint16Bytes(c.unicode());
    return bytes;
}

} // namespace

// Goes from whole files down to single steps: readDocText on fixtures, then the header parser, the
// code page choice, the piece table parser, limitPieces and the text collector on bytes built
// above. Qt Test runs a slot once for each row that the slot of the same name ending in _data
// adds.
class TestDocDocument : public QObject
{
    Q_OBJECT

private slots:
    void findsKeywordsInEveryStory_data();
    void findsKeywordsInEveryStory();
    void refusesUnreadableFiles_data();
    void refusesUnreadableFiles();
    void refusesFilesThatAreNotCompoundFiles();

    void parsesWord97Header();
    void parsesWord6Header();
    void choosesTheCodePageOfWord6Text_data();
    void choosesTheCodePageOfWord6Text();
    void refusesBadHeaders_data();
    void refusesBadHeaders();

    void parsesPieceTableAfterFormattingRuns();
    void refusesPieceTablesThatRunPastTheEnd_data();
    void refusesPieceTablesThatRunPastTheEnd();
    void limitsPiecesToTheTextAndTheStream();
    void cutsPiecesAtTheEndOfTheStream_data();
    void cutsPiecesAtTheEndOfTheStream();
    void refusesPiecesThatReadMoreThanTheStream();

    void collectsTextWithoutFieldCodesOrControls_data();
    void collectsTextWithoutFieldCodesOrControls();
    void decodesCompressedTextAsWindows1252();
};

// Rows with false matter as much as those with true: they show that text is left out or kept
// apart, and that a word found in one fixture isn't found in all of them.
void TestDocDocument::findsKeywordsInEveryStory_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("found");

    // Written by the fixture script through python-docx and LibreOffice.
    QTest::newRow("body") << "parts.doc" << "ZephyrBody" << true;
    QTest::newRow("letters beyond ASCII") << "parts.doc" << QStringLiteral("café in zürich") << true;
    QTest::newRow("table cell") << "parts.doc" << "quokkacell" << true;
    // Text of neighbouring cells must not run together, or a search would find words that no
    // reader of the document sees.
    QTest::newRow("cells kept apart") << "parts.doc" << "first cellquokkacell" << false;
    QTest::newRow("header") << "parts.doc" << "marmothead" << true;
    QTest::newRow("footer") << "parts.doc" << "ibexfoot" << true;
    QTest::newRow("absent word") << "parts.doc" << "narwhalnote" << false;
    QTest::newRow("template body") << "parts.dot" << "zephyrbody" << true;
    QTest::newRow("template header") << "parts.dot" << "marmothead" << true;
    QTest::newRow("notes body") << "notes.doc" << "quillwort" << true;
    QTest::newRow("footnote") << "notes.doc" << "narwhalnote" << true;
    QTest::newRow("endnote") << "notes.doc" << "okapiend" << true;
    QTest::newRow("comment") << "notes.doc" << "lemurremark" << true;
    QTest::newRow("text box") << "notes.doc" << "tapirbox" << true;
    QTest::newRow("field result") << "notes.doc" << "linkresultword" << true;
    // A field's instruction is stored among the characters of the text, so these two rows fail if
    // the collector lets it through, while the row above fails if it drops the result too.
    QTest::newRow("field code") << "notes.doc" << "hiddencodeword" << false;
    QTest::newRow("field instruction") << "notes.doc" << "hyperlink" << false;
    // Written by other programs (tests/data/doc/SOURCES.md); the words are
    // those that antiword and catdoc print.
    QTest::newRow("16-bit text") << "libextractor-msword.doc" << "This is a test document for libextractor" << true;
    QTest::newRow("8-bit text") << "libextractor-blair.doc" << "infrastructure of concealment" << true;
    // In 8-bit text this apostrophe is the byte 0x92, which is U+2019 in Windows-1252 but a
    // control character in Latin-1.
    QTest::newRow("8-bit quote mark") << "libextractor-blair.doc" << QStringLiteral("iraq\u2019s security organisations")
                                      << true;
    QTest::newRow("foreign text box") << "libextractor-blair.doc" << "and his sons" << true;
    QTest::newRow("foreign absent word") << "libextractor-blair.doc" << "quokkacell" << false;
    QTest::newRow("fast-saved") << "poi-fastsaved.doc" << QStringLiteral("Распоряжение на выдачу информации из реестра")
                                << true;
    QTest::newRow("fast-saved table") << "poi-fastsaved.doc" << QStringLiteral("служебные отметки регистратора")
                                      << true;
    // Its property sets name the Mac Roman code page; its 8-bit text is still
    // Windows-1252, so the bytes 0x93 and 0x94 are curly quotes.
    QTest::newRow("8-bit text beside a Mac code page") << "poi-maccodepage.doc"
                                                       << QStringLiteral("just  a “test”") << true;
    // Word 6.0 and Word 95 files; the words are those LibreOffice shows.
    QTest::newRow("Word 6") << "poi-word6.doc" << "the quick brown fox jumps over the lazy dog" << true;
    QTest::newRow("Word 6 absent word") << "poi-word6.doc" << "quokkacell" << false;
    QTest::newRow("Word 6 fast-saved") << "poi-word6-fastsaved.doc"
                                       << QStringLiteral("Suite à notre récent contact téléphonique") << true;
    QTest::newRow("Word 6 fast-saved footer") << "poi-word6-fastsaved.doc" << QStringLiteral("11, rue Guilloud - 69003 LYON - Tél.")
                                              << true;
    QTest::newRow("Word 95") << "poi-word95.doc" << "issued by the Council of the Society" << true;
    QTest::newRow("Word 95 footer") << "poi-word95.doc" << "g:\\1998\\publicat\\sips\\sip10sco.doc" << true;
    QTest::newRow("Word 95 absent word") << "poi-word95.doc" << "narwhalnote" << false;
    QTest::newRow("Word 95 code page of its property set") << "poi-word95-cp1251.doc"
                                                            << QStringLiteral("Компания Аскат М") << true;
    // Far East editions of Word 6: double-byte text in the code page of the
    // document's fonts.
    QTest::newRow("Word 6 Japanese") << "lo-word6-japanese.doc" << QStringLiteral("理事会開催のお知らせ") << true;
    QTest::newRow("Word 6 Korean") << "lo-word6-korean.doc" << QStringLiteral("새 문서를 만들려면") << true;
    QTest::newRow("Word 6 simplified Chinese") << "lo-word6-chinese-simplified.doc" << QStringLiteral("创建新文档")
                                               << true;
    QTest::newRow("Word 6 traditional Chinese") << "lo-word6-chinese-traditional.doc" << QStringLiteral("建立新文件")
                                                << true;
    // The counterpart of the row above: the same file must not yield the simplified form of the
    // phrase.
    QTest::newRow("Word 6 traditional, not simplified") << "lo-word6-chinese-traditional.doc"
                                                        << QStringLiteral("创建新文档") << false;
    QTest::newRow("Word 95 Far East edition") << "poi-word95-fareast.doc"
                                              << QStringLiteral("Many thanks for xxxxxx’x block2xxxx") << true;
}

// Reads the whole document and looks for the keyword as one run of characters, so a break or a
// control left inside a phrase makes its row fail.
void TestDocDocument::findsKeywordsInEveryStory()
{
    QFETCH(QString, file);
    QFETCH(QString, keyword);
    QFETCH(bool, found);

    DocumentText document;
    QString error;
    QVERIFY2(readDocText(fixture(file), document, error), qPrintable(error));
    // Both sides are lowered, which is why a keyword may be written in another case than in the
    // document.
    QCOMPARE(document.text.toLower().contains(keyword.toLower()), found);
}

// The reasons are parts of messages, compared with their case, so rewording a message in the
// reader can fail a row here.
void TestDocDocument::refusesUnreadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");

    QTest::newRow("truncated") << "truncated.doc" << "truncated";
    QTest::newRow("damaged directory") << "corrupt-directory.doc" << "damaged";
    QTest::newRow("piece table past the end") << "corrupt-piecetable.doc" << "piece table";
    QTest::newRow("encrypted") << "encrypted.doc" << "the file is encrypted";
    QTest::newRow("Word 97 header with a Word 6/95 version") << "word95-fib.doc" << "is not one of Word 97";
    QTest::newRow("missing") << "no-such-file.doc" << "cannot open";
    QTest::newRow("encrypted by Word") << "poi-encrypted-rc4.doc" << "the file is encrypted";
    QTest::newRow("Word 2, no compound file") << "poi-word2.doc" << "documents of word processors before Word 6.0 are not read";
}

void TestDocDocument::refusesUnreadableFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);

    DocumentText document;
    // Filled beforehand so that the last check means something: a refused file must leave the text
    // empty, not what the caller had in it.
    document.text = QStringLiteral("left over");
    QString error;
    QVERIFY(!readDocText(fixture(file), document, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(document.text.isEmpty());
}

// Writes its own file, because the name ends in .doc while the content is plain text: the refusal
// has to come from the bytes.
void TestDocDocument::refusesFilesThatAreNotCompoundFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("plain.doc"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text saved under a Word name\r\n");
    // Closing flushes the buffered bytes, so the reader below opens a complete file.
    file.close();

    DocumentText document;
    QString error;
    QVERIFY(!readDocText(path, document, error));
    QVERIFY2(error.contains(QLatin1String("not an OLE2 compound file")), qPrintable(error));
}

void TestDocDocument::parsesWord97Header()
{
    FileInformation fib;
    QString error;
    QVERIFY2(parseFileInformation(word97Fib(), fib, error), qPrintable(error));
    QCOMPARE(fib.version, quint16(0x00C1));
    // Comes from the bit 0x0200 in the flags at 0x0A.
    QVERIFY(fib.tableInOneTable);
    QCOMPARE(fib.clxOffset, 0x400u);
    QCOMPARE(fib.clxLength, 21u);
    // 100 + 10 + 5, and the one paragraph mark that ends the stories.
    QCOMPARE(fib.textLength, qint64(116));
}

// The header holds the language 0x0419 and 100, 20 and 5 characters of text; the expected 126 adds
// the one closing paragraph mark, as in the Word 97 test.
void TestDocDocument::parsesWord6Header()
{
    FileInformation fib;
    QString error;
    QVERIFY2(parseFileInformation(word6Fib(), fib, error), qPrintable(error));
    QVERIFY(fib.word6);
    QCOMPARE(fib.language, quint16(0x0419));
    QCOMPARE(fib.textStart, 0x300u);
    QCOMPARE(fib.clxOffset, 0x900u);
    QCOMPARE(fib.clxLength, 0x40u);
    QCOMPARE(fib.textLength, qint64(126));
}

// The order of choice shown by the rows: a usable code page named by the file wins, even against
// the language (1251 beside English 0x0409); otherwise the language decides.
void TestDocDocument::choosesTheCodePageOfWord6Text_data()
{
    QTest::addColumn<int>("named");
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<bool>("mac");

    QTest::newRow("named by the property set") << 1251 << 0x0409 << 1251 << false;
    // 65001 can't be the page of this 8-bit text, so it counts as not named and Russian 0x0419
    // gives 1251.
    QTest::newRow("UTF-8 named: the language's") << 65001 << 0x0419 << 1251 << false;
    QTest::newRow("none named: the language's") << 0 << 0x0411 << 932 << false;
    QTest::newRow("traditional Chinese") << 0 << 0x0404 << 950 << false;
    QTest::newRow("simplified Chinese") << 0 << 0x0804 << 936 << false;
    // 0x041A and 0x0C1A share their low ten bits, the primary language, yet need 1250 and 1251, so
    // the whole identifier must be looked at. The same holds for the two Chinese rows above.
    QTest::newRow("Croatian") << 0 << 0x041A << 1250 << false;
    QTest::newRow("Serbian in Cyrillic") << 0 << 0x0C1A << 1251 << false;
    // 10000 is taken at its word only when the last argument says the file comes from a Macintosh;
    // without it English gives 1252.
    QTest::newRow("Mac Roman named, English") << 10000 << 0x0409 << 1252 << false;
    QTest::newRow("Word for the Macintosh") << 10000 << 0x0409 << 10000 << true;
}

void TestDocDocument::choosesTheCodePageOfWord6Text()
{
    QFETCH(int, named);
    QFETCH(int, language);
    QFETCH(int, codePage);
    QFETCH(bool, mac);
    QCOMPARE(word6CodePage(named, quint16(language), mac), codePage);
}

// Each row spoils a fresh good header in one place, so the reason can come from that place alone.
void TestDocDocument::refusesBadHeaders_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("reason");

    QByteArray bytes = word97Fib();
    putU16(bytes, 0x00, 0x1234);
    QTest::newRow("not Word") << bytes << "not a Word document";
    bytes = word97Fib();
    putU16(bytes, 0x02, 0x0068);
    QTest::newRow("Word 97 identifier, Word 95 version") << bytes << "is not one of Word 97";
    bytes = word6Fib();
    putU16(bytes, 0x02, 0x002D);
    QTest::newRow("Word 6/95 identifier, Word 2 version") << bytes << "before Word 6.0";
    bytes = word6Fib();
    putU16(bytes, 0x0A, 0x0100);
    QTest::newRow("Word 6 encrypted") << bytes << "encrypted";
    // Ends two bytes into the four-byte offset at 0x160.
    QTest::newRow("Word 6 cut before the piece table's place") << word6Fib().left(0x162) << "cut short";
    bytes = word6Fib();
    putU32(bytes, 0x38, 0xFFFFFFF0u);
    QTest::newRow("Word 6 negative story length") << bytes << "negative";
    bytes = word97Fib();
    // 0x0200 still chooses the table stream, and 0x0100 added to it marks the file as encrypted.
    putU16(bytes, 0x0A, 0x0300);
    QTest::newRow("encrypted") << bytes << "encrypted";
    QTest::newRow("cut in the identifier") << word97Fib().left(1) << "not a Word document";
    QTest::newRow("cut after the flags") << word97Fib().left(0x10) << "cut short";
    // Keeps the table's four-byte offset and half of its length.
    QTest::newRow("cut before the piece table's place") << word97Fib().left(FibLayout::clxAt + 6) << "cut short";
    bytes = word97Fib();
    // 65535 shorts would take 131070 bytes, far past the 898 of this header.
    putU16(bytes, 0x20, 0xFFFF);
    QTest::newRow("short count past the end") << bytes << "cut short";
    bytes = word97Fib();
    // Four longs cover the indexes 0 to 3: the main text's length is there, but those of the
    // stories after it are not.
    putU16(bytes, FibLayout::longsAt, 4);
    QTest::newRow("too few lengths") << bytes << "cut short";
    bytes = word97Fib();
    // Reads as -16. Added to the others it would just make the total a little smaller, so each
    // length has to be checked before the sum.
    putU32(bytes, FibLayout::storyAt(5), 0xFFFFFFF0u);
    QTest::newRow("negative story length") << bytes << "negative";
}

void TestDocDocument::refusesBadHeaders()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, reason);

    FileInformation fib;
    QString error;
    QVERIFY(!parseFileInformation(head, fib, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void TestDocDocument::parsesPieceTableAfterFormattingRuns()
{
    // A fast-saved file: formatting runs before the table, and pieces that
    // mix 8-bit and 16-bit text out of order in the stream.
    const QByteArray clx = formattingRun(QByteArray(6, '\x55')) + formattingRun(QByteArray())
                           + pieceTable({0, 4, 4, 10}, {0x40000000u | (0x800u * 2), 0x1000u, 0x600u});
    QVector<TextPiece> pieces;
    QString error;
    QVERIFY2(parsePieceTable(clx, pieces, error), qPrintable(error));
    // Positions 4 and 4 enclose no characters, so three descriptors give two pieces.
    QCOMPARE(pieces.size(), 2); // the empty piece is dropped
    QCOMPARE(pieces[0].cpStart, qint64(0));
    QCOMPARE(pieces[0].cpEnd, qint64(4));
    QVERIFY(pieces[0].compressed);
    // The bit 0x40000000 marks 8-bit text, and the rest of the fc is twice the byte offset: 0x1000
    // / 2 = 0x800. Without the bit the fc is the offset itself, as with 0x600 below.
    QCOMPARE(pieces[0].byteOffset, qint64(0x800));
    QCOMPARE(pieces[0].byteLength(), qint64(4));
    QCOMPARE(pieces[1].cpStart, qint64(4));
    QCOMPARE(pieces[1].cpEnd, qint64(10));
    QVERIFY(!pieces[1].compressed);
    QCOMPARE(pieces[1].byteOffset, qint64(0x600));
    // Six characters of two bytes each.
    QCOMPARE(pieces[1].byteLength(), qint64(12));
}

void TestDocDocument::refusesPieceTablesThatRunPastTheEnd_data()
{
    QTest::addColumn<QByteArray>("clx");
    QTest::addColumn<QString>("reason");

    // Positions 0 and 10 with one descriptor: 21 bytes, whose length field says 16.
    const QByteArray good = pieceTable({0, 10}, {0x40000800u});
    QTest::newRow("empty") << QByteArray() << "no piece table";
    QByteArray longRun = formattingRun(QByteArray(4, 'x'));
    // Offset 1 is the length just after the mark. It now claims 200 bytes where 4 + 21 follow.
    putU16(longRun, 1, 200);
    QTest::newRow("formatting run past the end") << longRun + good << "formatting run";
    QTest::newRow("formatting run cut in its length") << QByteArray("\x01\x05", 2) << "formatting run";
    QByteArray negativeRun = formattingRun(QByteArray(4, 'x'));
    // -32768 as a signed short and 32768 as an unsigned one; neither fits the bytes that follow.
    putU16(negativeRun, 1, 0x8000);
    QTest::newRow("negative formatting run") << negativeRun + good << "formatting run";
    QTest::newRow("table cut short") << good.left(good.size() - 3) << "does not fit";
    QByteArray huge = good;
    putU32(huge, 1, 0xFFFFFFF0u);
    QTest::newRow("table length past the end") << huge << "does not fit";
    // 17 bytes are all there, but 12n + 4 gives 16 or 28, never 17.
    QTest::newRow("table length not whole pieces") << QByteArray(1, '\x02') + uint32Bytes(17) + QByteArray(17, '\0')
                                                   << "does not fit";
    QTest::newRow("unknown block") << QByteArray("\x07\x00\x00", 3) + good << "no piece table";
    // The second piece would run from 8 to 5, a length of -3.
    QTest::newRow("positions go backwards") << pieceTable({0, 8, 5}, {0x800u, 0x900u}) << "backwards";
    QTest::newRow("negative position") << pieceTable({-4, 8}, {0x800u}) << "backwards";
}

void TestDocDocument::refusesPieceTablesThatRunPastTheEnd()
{
    QFETCH(QByteArray, clx);
    QFETCH(QString, reason);

    QVector<TextPiece> pieces;
    QString error;
    QVERIFY(!parsePieceTable(clx, pieces, error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

// The text ends at 150, in the middle of the second piece, which is cut there; the third begins at
// 200 and is dropped. Neither counts as damage, since all the text the header announces is read.
void TestDocDocument::limitsPiecesToTheTextAndTheStream()
{
    QVector<TextPiece> pieces{{0, 100, 0x400, true}, {100, 200, 0x800, false}, {200, 300, 0xA00, true}};
    QString error;
    QString damage;
    QVERIFY2(limitPieces(pieces, 150, 0x1000, error, damage), qPrintable(error));
    QVERIFY(damage.isEmpty());
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces[1].cpEnd, qint64(150));
    // 50 characters of 16-bit text: the byte length follows the shortened end.
    QCOMPARE(pieces[1].byteLength(), qint64(100));
}

void TestDocDocument::cutsPiecesAtTheEndOfTheStream_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<qint64>("kept"); // characters that lie inside the stream

    QTest::newRow("starts past the end") << qint64(0x2000) << qint64(1) << true << qint64(0);
    // From 0xF00 to the end at 0x1000 there are 0x100 bytes, which hold 0x80 of the 0x100
    // characters asked for. The 8-bit row below loses a single character in the same room.
    QTest::newRow("16-bit text runs past the end") << qint64(0xF00) << qint64(0x100) << false << qint64(0x80);
    QTest::newRow("8-bit text runs past the end") << qint64(0xF00) << qint64(0x101) << true << qint64(0x100);
}

// What lies inside a stream is kept and the rest named as damage.
void TestDocDocument::cutsPiecesAtTheEndOfTheStream()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, length);
    QFETCH(bool, compressed);
    QFETCH(qint64, kept);

    // The second piece lies well inside the stream and follows the damaged one, to show that
    // reading goes on after a cut.
    QVector<TextPiece> pieces{{0, length, offset, compressed}, {length, length + 10, 0x100, true}};
    QString error;
    QString damage;
    QVERIFY2(limitPieces(pieces, length + 10, 0x1000, error, damage), qPrintable(error));
    QVERIFY2(damage.contains(QLatin1String("lies past the end of the WordDocument stream")), qPrintable(damage));
    qint64 characters = 0;
    for (const TextPiece& piece : qAsConst(pieces)) {
        // Holds for whatever limitPieces leaves, whether it drops a piece or shortens it.
        QVERIFY(piece.byteOffset + piece.byteLength() <= 0x1000);
        characters += piece.length();
    }
    QCOMPARE(characters, kept + 10); // the piece after the damaged one is read
}

// Each piece fits the stream on its own, so a check of single pieces passes them. Together they
// ask for 3 * 0x800 = 0x1800 bytes of a stream of 0x1000, which stops a small file from growing
// into a huge text.
void TestDocDocument::refusesPiecesThatReadMoreThanTheStream()
{
    // The same range, again and again.
    QVector<TextPiece> pieces{{0, 0x800, 0, true}, {0x800, 0x1000, 0, true}, {0x1000, 0x1800, 0, true}};
    QString error;
    QString damage;
    QVERIFY(!limitPieces(pieces, 3 * 0x800, 0x1000, error, damage));
    QVERIFY(error.contains(QLatin1String("read more than the file holds")));
}

void TestDocDocument::collectsTextWithoutFieldCodesOrControls_data()
{
    QTest::addColumn<QString>("characters");
    QTest::addColumn<QString>("text");

    // Paragraph, cell and page marks all become \r, a line break becomes \n and a tab stays. The
    // literals are split because a hex escape takes every hex digit after it: \x0Db would be one
    // character.
    QTest::newRow("marks") << QStringLiteral("a\x0D" "b\x07" "c\x0C" "d\x0B" "e\tf")
                           << QStringLiteral("a\rb\rc\rd\ne\tf");
    QTest::newRow("objects and references dropped") << QStringLiteral("x\x01y\x08z\x02w\x05v\x1Fu")
                                                    << QStringLiteral("xyzwvu");
    QTest::newRow("non-breaking hyphen") << QStringLiteral("e\x1Email") << QStringLiteral("e-mail");
    QTest::newRow("field") << QStringLiteral("see \x13 PAGEREF codeword \x14" "42\x15 here")
                           << QStringLiteral("see 42 here");
    // The inner field has a result, but it stands in the code of the outer one, so "inner" is
    // dropped with it. Text counts only when no field around it is still in its code.
    QTest::newRow("nested field in code") << QStringLiteral("a\x13 IF \x13 DATE \x14" "inner\x15 x \x14" "outer\x15" "b")
                                          << QStringLiteral("aouterb");
    QTest::newRow("nested field in result") << QStringLiteral("a\x13 X \x14" "r1\x13 Y \x14" "r2\x15" "r3\x15" "b")
                                            << QStringLiteral("ar1r2r3b");
    // With no separator all of the field is code, and the end mark must bring the collector back
    // to plain text, or the "b" would be lost.
    QTest::newRow("field without result") << QStringLiteral("a\x13 TC code \x15" "b") << QStringLiteral("ab");
    // Marks without a field begin are dropped and must not upset the nesting: the letters after
    // them are kept.
    QTest::newRow("stray separator and end") << QStringLiteral("a\x14" "b\x15" "c") << QStringLiteral("abc");
}

void TestDocDocument::collectsTextWithoutFieldCodesOrControls()
{
    QFETCH(QString, characters);
    QFETCH(QString, text);

    TextCollector collector;
    const QByteArray bytes = utf16(characters);
    // The count is in characters, not bytes; the array holds twice as many bytes.
    collector.addUtf16(bytes.constData(), characters.size());
    QCOMPARE(collector.take(), text);
}

// The bytes 0x80 to 0x9F are where Windows-1252 differs from Latin-1: 0x93 and 0x94 are curly
// quotes, 0x80 the euro sign, 0x96 an en dash. 0x0D has to come through as \r, as it does in
// 16-bit text.
void TestDocDocument::decodesCompressedTextAsWindows1252()
{
    TextCollector collector(4);
    const char bytes[] = "\x93" "caf\xE9" "\x94 \x80" "5 \x96 Iraq\x92s\x0D";
    // qstrlen leaves out the literal's closing zero, which sizeof would count as a character.
    collector.addCompressed(bytes, qstrlen(bytes));
    QCOMPARE(collector.take(), QStringLiteral("\u201Ccaf\u00E9\u201D \u20AC5 \u2013 Iraq\u2019s\r"));
}

QTEST_GUILESS_MAIN(TestDocDocument)
#include "tst_docdocument.moc"
