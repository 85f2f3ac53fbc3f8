/*
 * Tests the reading of plain and rich text at two levels: whole searches by the worker thread over
 * temporary directories, and TextScanner fed directly with pieces of content. search() runs a
 * worker to its end and gathers its signals by file name. The table of findsKeywords serves the
 * tests of both levels, so they must agree. A scanner needs beginFile(), then scan() for each
 * piece, then foundKeywords(). Tests that act in the middle of a file install a Hook in
 * readhook::current, which the replaced read() consults, and clear it once the worker has ended.
 */
#include "searchfilesthread.h"
#include "support/logcapture.h"
#include "engine/textscanner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <chrono>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

// Reads of one chosen file pass through this hook, so that a test can act at
// an exact point of the reading: between a read and the search of its buffer
// (a flag, a truncation), or instead of a read (a failure).
namespace readhook {

// A hook is a local of its test and is shared with the worker by pointer. Its plain fields are not
// synchronised: the worker uses them while it reads, and the test looks at the count after the
// worker has ended.
struct Hook {
    // Compared with the target of a link below /proc, so it must be the absolute path with
    // symbolic links resolved, in the file system's encoding.
    QByteArray path;  // the file whose reads are hooked
    // Reads count from 0, so the default of -1 matches none of them.
    int failingRead = -1; // this read (0-based) fails with EIO
    // Runs on the reading thread after the buffer is filled and before the reader gets the result.
    std::function<void(int readIndex)> afterRead;
    // Counts reads of the hooked file alone, including one made to fail and one that returns no
    // bytes.
    int reads = 0;
};
// Null means that reads pass straight through. The pointer is atomic because one thread may set it
// while another is inside read().
std::atomic<Hook*> current{nullptr};

// read() is given a descriptor and no name, so the path is looked up through the link that Linux
// keeps for each open descriptor.
bool isHooked(int fd, const Hook& hook)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    // readlink() writes no closing zero byte, so the length it returns bounds the text. On failure
    // it returns -1, and the descriptor counts as not hooked.
    return length > 0 && QByteArray(target, int(length)) == hook.path;
}

} // namespace readhook

// Defined in the program itself, this takes the place of the C library's read() for dynamically
// linked callers. It needs C linkage: with a C++ name it would be just another function that the
// reader does not call.
extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    using Read = ssize_t (*)(int, void*, size_t);
    // RTLD_NEXT asks for the next definition after this one, which is the real function; calling
    // read() by name here would recurse without end. The lookup happens once, at the first call.
    static const Read realRead = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    readhook::Hook* hook = readhook::current.load();
    if (!hook || !readhook::isHooked(fd, *hook))
        return realRead(fd, buffer, count);
    // The number is taken before the failure check, so a failing read counts as well.
    const int index = hook->reads++;
    // Fails the way the system call does, with errno set and -1 returned, and leaves the file and
    // the buffer untouched.
    if (index == hook->failingRead) {
        errno = EIO;
        return -1;
    }
    const ssize_t result = realRead(fd, buffer, count);
    // The reader is still waiting inside this call, so a flag set here is in place before the
    // buffer is searched, and a truncation takes effect before the next read.
    if (hook->afterRead)
        hook->afterRead(index);
    return result;
}

namespace {

// Log entries are picked out by comparing this text with their function name, so a change to the
// reader's signature has to be repeated here.
const char* const kReaderFunction =
    "void searchFilesThread::parseAndSearchInTxtFiles(QStringList&, QString)";
const char* const kRunFunction = "virtual void searchFilesThread::run()";
// Found keywords are ordered by the block of this size in which they first start: offset 10 lies
// in block 0, offset 3000 in block 3000 / 2064 = 1. Within a block the order of the keyword list
// decides.
const qint64 kBlock = 2064;
// Taken from the scanner, so the boundary cases below follow if its buffer size changes.
const qint64 kReadSize = static_cast<qint64>(TextScanner::kBufferSize);

// Returns false if the file cannot be opened or is written short. Leaving the function closes the
// file, which puts buffered content on disk before a worker looks for it.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray filler(qint64 size, char c = 'a')
{
    return QByteArray(static_cast<int>(size), c);
}

// The text at the offset, filled before with 'a' and after with 'b'.
QByteArray placedAt(qint64 offset, const QByteArray& text, qint64 totalSize = -1)
{
    // For example, offset 2062, "KEYW" and a total of 3000 give 2062 times "a", the keyword in
    // bytes 2062 to 2065, and 934 times "b". A total that is missing or too small adds nothing and
    // cuts nothing.
    QByteArray content = filler(offset) + text;
    if (totalSize > content.size())
        content += filler(totalSize - content.size(), 'b');
    return content;
}

// Writes the code units byte by byte, so the result does not depend on the byte order of the
// machine. The mark U+FEFF becomes FF FE in little-endian and FE FF in big-endian form.
QByteArray utf16(const QString& text, bool bigEndian, bool withBom = true)
{
    QByteArray bytes;
    const QString all = withBom ? QChar(0xfeff) + text : text;
    for (const QChar c : all) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xff);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

QByteArray windows1252(const QString& text)
{
    return QTextCodec::codecForName("windows-1252")->fromUnicode(text);
}

// Files are keyed by bare name, so two files of one name in different folders would share an
// entry. A file without a signal has no entry; since value() then gives an empty list, tests that
// care also ask contains().
struct SearchResult {
    QMap<QString, QStringList> found;   // file name -> found list
    QMap<QString, QString> unreadable;  // file name -> reason
    QStringList processed;              // names, in order
    bool finished = false;
};

// Runs one search over the directory; onProcessing, when given, runs on the
// worker thread as each file is announced, before it is read.
SearchResult search(const QString& dir, const QStringList& keywords,
                    const std::function<void(searchFilesThread&, const QString&)>& onProcessing = {})
{
    searchFilesThread worker;
    worker.setSearchParameters(QDir::toNativeSeparators(dir), {".txt", ".rtf"}, keywords, "OR");
    SearchResult result;
    // The direct connection runs the lambda on the worker thread, inside the emit, so the worker
    // waits for it and the file is not read until it returns. A queued call would come too late to
    // replace a file or raise a flag. The list it fills is read after wait().
    QObject::connect(
        &worker, &searchFilesThread::signalProcessingFileName, &worker,
        [&](const QString& name) {
            result.processed.append(name);
            if (onProcessing)
                onProcessing(worker, name);
        },
        Qt::DirectConnection);
    // A spy records on the emitting thread, so no event loop is needed here; its contents are
    // looked at after the worker has ended.
    QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
    QSignalSpy unreadable(&worker, &searchFilesThread::signalFileNotReadable);
    worker.start();
    // Without the limit a reader stuck on a file would hang the whole test program; instead
    // finished becomes false after a minute.
    result.finished = worker.wait(60000);
    for (const QList<QVariant>& arguments : qAsConst(found)) {
        const QString path = arguments.at(0).toString();
        result.found.insert(QFileInfo(path).fileName(), arguments.at(1).toStringList());
    }
    for (const QList<QVariant>& arguments : qAsConst(unreadable))
        result.unreadable.insert(QFileInfo(arguments.at(0).toString()).fileName(),
                                 arguments.at(1).toString());
    return result;
}

} // namespace

class TextReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsKeywords_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("expected");

        const QString uml = QString::fromUtf8("Grüße");
        const QString omega = QString::fromUtf8("Ω");
        const QString eAcute = QString::fromUtf8("é");

        // Blocks and read boundaries.
        QTest::newRow("across block boundary")
            << "a.txt" << placedAt(kBlock - 2, "KEYW", 3000) << QStringList{"KEYW"}
            << QStringList{"KEYW"};
        // The first read ends with "KEY" and the second begins with "WORD", so neither buffer
        // holds the whole keyword.
        QTest::newRow("across read boundary")
            << "a.txt" << placedAt(kReadSize - 3, "KEYWORD", kReadSize + 100)
            << QStringList{"KEYWORD"} << QStringList{"KEYWORD"};
        // Here a single byte, the "K", ends the second read.
        QTest::newRow("across second read boundary")
            << "a.txt" << placedAt(2 * kReadSize - 1, "KEYWORD", 2 * kReadSize + 10)
            << QStringList{"KEYWORD"} << QStringList{"KEYWORD"};
        // 2061 filler bytes and 3 of the keyword fill one block exactly, with nothing after it.
        QTest::newRow("2064 bytes, keyword at the end")
            << "a.txt" << placedAt(kBlock - 3, "END") << QStringList{"END"} << QStringList{"END"};
        // The keyword sits at offset 2064, the first byte of the second block and the last byte of
        // the file.
        QTest::newRow("2065 bytes, keyword is the last byte")
            << "a.txt" << placedAt(kBlock, "Z") << QStringList{"Z"} << QStringList{"Z"};
        // "é" takes two bytes in UTF-8; the first ends block 0 and the second begins block 1.
        QTest::newRow("utf-8 character cut by a block")
            << "a.txt" << placedAt(kBlock - 1, eAcute.toUtf8(), 3000) << QStringList{eAcute}
            << QStringList{eAcute};
        // The first byte of ü is the last byte of the first read.
        QTest::newRow("utf-8 character cut by a read")
            << "a.txt" << placedAt(kReadSize - 3, uml.toUtf8(), kReadSize + 100)
            << QStringList{uml} << QStringList{uml};
        // The length of 16 is given because the literal would otherwise end at its zero byte. Both
        // keywords stand after that byte.
        QTest::newRow("zero byte hides nothing")
            << "a.txt" << QByteArray("abc\0def key word", 16) << QStringList{"key word", "def"}
            << QStringList{"key word", "def"};

        // Encodings.
        QTest::newRow("utf-8 without bom") << "a.txt" << (uml + " Welt").toUtf8()
                                           << QStringList{uml} << QStringList{uml};
        QTest::newRow("utf-8 with bom") << "a.txt" << QByteArray("\xef\xbb\xbf") + uml.toUtf8()
                                        << QStringList{uml, "x"} << QStringList{uml};
        // "welt" is not expected: matching is case-sensitive in UTF-16 as well.
        QTest::newRow("utf-16le with bom")
            << "a.txt" << utf16(uml + " Welt", false) << QStringList{"Welt", uml, "welt"}
            << QStringList{"Welt", uml};
        // The .rtf name does not matter to the encoding; the byte-order mark names it.
        QTest::newRow("utf-16be with bom")
            << "a.rtf" << utf16(uml + " Welt", true) << QStringList{"Welt", uml}
            << QStringList{"Welt", uml};
        // The mark takes 2 bytes and the filler kReadSize - 4, so "K" fills the last two bytes of
        // the first read and "EY" opens the second.
        QTest::newRow("utf-16 keyword across a read")
            << "a.txt" << utf16(QString(int(kReadSize / 2) - 2, 'a') + "KEY", false)
            << QStringList{"KEY"} << QStringList{"KEY"};
        // Units U+6100 U+6200 U+2000 in LE are 00 61 00 62 00 20: "ab" in
        // UTF-16LE stands there only off a code-unit boundary.
        const QString offBoundary = QString(QChar(0x6100)) + QChar(0x6200) + QChar(0x2000);
        QTest::newRow("utf-16 match off a code-unit boundary")
            << "a.txt" << utf16(offBoundary, false) << QStringList{"ab"} << QStringList{};
        // Turning down the match at the odd offset must not end the search for that keyword, since
        // a proper one follows it.
        QTest::newRow("utf-16 off-boundary match, then a real one")
            << "a.txt" << utf16(offBoundary + "ab", false) << QStringList{"ab"}
            << QStringList{"ab"};
        QTest::newRow("windows-1252 without bom")
            << "a.txt" << windows1252(uml + " 5 €") << QStringList{uml, QString::fromUtf8("€"), "5"}
            << QStringList{uml, QString::fromUtf8("€"), "5"};
        // Three whole reads are plain ASCII, which fits either encoding. The byte E9 that is not
        // valid UTF-8 appears in the fourth, so the choice cannot be settled at the start.
        QTest::newRow("windows-1252 shown late in the file")
            << "a.txt" << placedAt(3 * kReadSize, windows1252(eAcute)) << QStringList{eAcute}
            << QStringList{eAcute};
        // The byte FC is not valid UTF-8, so the file counts as Windows-1252, where it is "ü".
        // That encoding has no "Ω", yet the keyword's UTF-8 bytes are in the file and have to be
        // found too.
        QTest::newRow("windows-1252 cannot hold the keyword, utf-8 found")
            << "a.txt" << QByteArray("\xfc ") + omega.toUtf8()
            << QStringList{omega, QString::fromUtf8("ü")} << QStringList{omega, QString::fromUtf8("ü")};
        // "Ã¼" in Windows-1252 is ü in UTF-8; its sequence is cut by the read.
        QTest::newRow("valid utf-8 is not read as windows-1252")
            << "a.txt" << placedAt(kReadSize - 3, uml.toUtf8(), kReadSize + 10)
            << QStringList{QString::fromUtf8("Ã¼"), uml} << QStringList{uml};

        // A file that is not valid UTF-8: the UTF-8 form of a keyword still
        // counts, and so does its legacy form.
        const QString mueller = QString::fromUtf8("Müller");
        QTest::newRow("utf-8 keyword beside one invalid byte")
            << "a.txt" << QByteArray("\xff ") + mueller.toUtf8() << QStringList{mueller, "Meier"}
            << QStringList{mueller};
        QTest::newRow("utf-8 keyword, file ends in a cut character")
            << "a.txt" << mueller.toUtf8() + "\xc3" << QStringList{mueller} << QStringList{mueller};
        // Read as Windows-1252 the file holds "Müller" and "Meier"; neither "Meyer" nor "Ω" is
        // there in either form.
        QTest::newRow("utf-8 keyword absent beside an invalid byte")
            << "a.txt" << QByteArray("\xff M\xfcller") + "Meier" << QStringList{"Meyer", omega}
            << QStringList{};
        // "é" is put at offset 10 in block 0 as one Windows-1252 byte, and "Grüße" stands at 3000
        // in block 1 as UTF-8. The result follows the blocks, whichever encoding a match was made
        // in.
        QTest::newRow("utf-8 and windows-1252 forms ordered by the first")
            << "a.txt" << placedAt(3000, uml.toUtf8(), 4000).replace(10, 1, windows1252(eAcute))
            << QStringList{uml, eAcute} << QStringList{eAcute, uml};
        // The legacy encoding is told from the buffer that is not UTF-8; the
        // keyword's first byte ends the buffer before, which was valid.
        const QString privet = QString::fromUtf8("Привет");
        const QByteArray russian = QTextCodec::codecForName("windows-1251")->fromUnicode(
            QString::fromUtf8("Привет, мир! Это проверка кодировки файла. Съешь же ещё этих "
                              "мягких французских булок, да выпей чаю."));
        // The first letter is the byte CF, which could also begin a two-byte UTF-8 character, so
        // the first read alone still looks like valid UTF-8 with its end cut off.
        QTest::newRow("legacy encoding shown after the first read")
            << "a.txt" << placedAt(kReadSize - 1, russian) << QStringList{privet, "Пока"}
            << QStringList{privet};

        // Rich text is also searched in the text it shows.
        QTest::newRow("rich text: a word split by formatting")
            << "a.rtf" << QByteArray("{\\rtf1 The {\\b Bud}get}") << QStringList{"Budget", "budget"}
            << QStringList{"Budget"};
        // The same six bytes are "Привет" in code page 1251 and "Ïðèâåò" in 1252; the page named
        // in the document has to decide.
        QTest::newRow("rich text: escapes in the document's code page")
            << "a.rtf" << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}")
            << QStringList{privet, QString::fromUtf8("Ïðèâåò")} << QStringList{privet};
        QTest::newRow("rich text: unicode with fallback characters")
            << "a.rtf" << QByteArray("{\\rtf1 Gr\\u252?\\u223?e, {\\uc2 Gr\\u252\\'fc?\\u223\\'df?en}}")
            << QStringList{QString::fromUtf8("Grüße"), QString::fromUtf8("Grüßen"), "Gr?"}
            << QStringList{QString::fromUtf8("Grüße"), QString::fromUtf8("Grüßen")};
        QTest::newRow("rich text: a surrogate pair")
            << "a.rtf" << QByteArray("{\\rtf1\\uc0 \\u-10179\\u-8704 x}")
            << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80x")}
            << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80x")};
        // \bin1 announces one raw byte, which here is a closing brace. Taken as syntax it would
        // end the picture group early and show "Hidé" as text. The names in the font table, the
        // title and the bookmark are not shown either.
        QTest::newRow("rich text: destinations that are not text")
            << "a.rtf"
            << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset0 Caf\\'e9 Sans;}}{\\info{\\title R\\'e9sum\\'e9}}"
                          "{\\*\\bkmkstart na\\'efve}{\\pict\\bin1 }Hid\\'e9}Sh\\'f6wn}")
            << QStringList{QString::fromUtf8("Café"), QString::fromUtf8("Résumé"),
                           QString::fromUtf8("naïve"), QString::fromUtf8("Hidé"),
                           QString::fromUtf8("Shöwn")}
            << QStringList{QString::fromUtf8("Shöwn")};
        // The opening "{\rtf1 " adds 7 bytes, so "caf" starts 5 bytes before the end of the first
        // read. The backslash and the quote are its last two bytes, and the digits "e9" come with
        // the next read.
        QTest::newRow("rich text: an escape cut by the read")
            << "a.rtf" << QByteArray("{\\rtf1 ") + placedAt(kReadSize - 12, "caf\\'e9 {\\b Bud}get}")
            << QStringList{eAcute, "Budget"} << QStringList{eAcute, "Budget"};
        // A hidden group puts "café" at a far smaller offset in the shown text
        // than in the file: it is ordered by where it stands in the file.
        QTest::newRow("rich text: ordered by the file's blocks")
            << "a.rtf"
            << QByteArray("{\\rtf1 {\\*\\hidden ") + filler(2500) + "}caf\\'e9 " + filler(1700)
                   + " omega}"
            << QStringList{"omega", QString::fromUtf8("café")}
            << QStringList{QString::fromUtf8("café"), "omega"};
        // The content's opening characters make it rich text, whatever the extension says.
        QTest::newRow("rich text signature in a .txt")
            << "a.txt" << QByteArray("{\\rtf1 {\\b Bud}get}") << QStringList{"Budget"}
            << QStringList{"Budget"};

        // Keyword rules.
        QTest::newRow("empty file") << "a.txt" << QByteArray() << QStringList{"", "a"}
                                    << QStringList{};
        // A single byte is enough for the empty keyword to count as found, while the empty file
        // above finds nothing.
        QTest::newRow("empty keyword") << "a.txt" << QByteArray("x") << QStringList{"abc", ""}
                                       << QStringList{""};
        QTest::newRow("duplicate keyword") << "a.txt" << QByteArray("tax") << QStringList{"tax", "tax"}
                                           << QStringList{"tax"};
        QTest::newRow("leading blank found") << "a.txt" << QByteArray("a tax") << QStringList{" tax"}
                                             << QStringList{" tax"};
        QTest::newRow("leading blank missing") << "a.txt" << QByteArray("tax") << QStringList{" tax"}
                                               << QStringList{};
        QTest::newRow("case-sensitive") << "a.txt" << QByteArray("Tax") << QStringList{"tax", "Tax"}
                                        << QStringList{"Tax"};
        QTest::newRow("substring") << "a.txt" << QByteArray("paragraph") << QStringList{"graph"}
                                   << QStringList{"graph"};
        // "\b bold" and "rtf1" exist only in the raw bytes, "café" and "bold caf" only in the
        // shown text, where the brace between the two words is gone. The results of both searches
        // end up in one list.
        QTest::newRow("rich text read raw and as shown")
            << "a.rtf" << QByteArray("{\\rtf1\\ansi {\\b bold} caf\\'e9}")
            << QStringList{"\\b bold", QString::fromUtf8("café"), "rtf1", "bold caf"}
            << QStringList{"\\b bold", QString::fromUtf8("café"), "rtf1", "bold caf"};

        // Found-list order: block of the first occurrence, then keyword order.
        QTest::newRow("order by block")
            << "a.txt" << placedAt(3000, "alpha", 4000).replace(10, 4, "beta")
            << QStringList{"alpha", "beta"} << QStringList{"beta", "alpha"};
        // "beta" stands at 10 and "alpha" at 100, both in block 0, so the keyword list decides and
        // not the offsets.
        QTest::newRow("order in one block")
            << "a.txt" << placedAt(100, "alpha", 4000).replace(10, 4, "beta")
            << QStringList{"alpha", "beta"} << QStringList{"alpha", "beta"};
        // "alpha" also stands at 5000, in block 2. Its first occurrence at 100 counts, which puts
        // it in block 0 beside "beta"; ordering by the last one would reverse the result.
        QTest::newRow("order by first occurrence")
            << "a.txt" << placedAt(5000, "alpha", 6000).replace(10, 4, "beta").replace(100, 5, "alpha")
            << QStringList{"alpha", "beta"} << QStringList{"alpha", "beta"};
        // The empty keyword counts as found at the start of the file, so it precedes "alpha" in
        // block 1 although it is listed after it.
        QTest::newRow("empty keyword in block 0")
            << "a.txt" << placedAt(3000, "alpha") << QStringList{"alpha", ""}
            << QStringList{"", "alpha"};
        // "alpha" starts at 2063, the last byte of block 0, and ends in block 1, where "beta"
        // starts at 2074. Ordering by a match's end would put both in block 1 and "beta" first.
        QTest::newRow("match across blocks ordered by its start")
            << "a.txt" << placedAt(kBlock - 1, "alpha", 3000).replace(kBlock + 10, 4, "beta")
            << QStringList{"beta", "alpha"} << QStringList{"alpha", "beta"};
    }

    void findsKeywords()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);

        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(fileName), content));
        const SearchResult result = search(dir.path(), keywords);
        QVERIFY(result.finished);
        QCOMPARE(result.processed, QStringList{fileName});
        QVERIFY(result.unreadable.isEmpty());
        QCOMPARE(result.found.value(fileName), expected);
        // A missing entry and an empty list look alike in the comparison above, so this makes sure
        // that no signal was sent for a file without matches.
        QCOMPARE(result.found.contains(fileName), !expected.isEmpty());
    }

    // Files in legacy encodings made by iconv, and rich text written by
    // LibreOffice (scripts/make-text-fixtures.sh).
    void findsKeywordsInFixtures_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("expected");
        // Pairs a word that the fixture contains with one it does not, so a row fails both when
        // the encoding is misread and when everything is reported as found. The path serves as the
        // row's name.
        auto row = [](const char* fixture, const char* found, const char* absent) {
            QTest::newRow(fixture) << QString::fromLatin1(fixture)
                                   << QStringList{QString::fromUtf8(found), QString::fromUtf8(absent)}
                                   << QStringList{QString::fromUtf8(found)};
        };
        row("text/shift_jis.txt", "東京都", "大阪");
        row("text/euc-jp.txt", "東京都", "大阪");
        row("text/gb18030.txt", "北京", "上海");
        row("text/big5.txt", "臺北", "高雄");
        row("text/euc-kr.txt", "서울", "부산");
        row("text/windows-1251.txt", "Привет", "Пока");
        row("text/koi8-r.txt", "Привет", "Пока");
        row("text/iso-8859-5.txt", "Привет", "Пока");
        row("text/iso-8859-2.txt", "Łódź", "Gdańsk");
        row("text/iso-8859-7.txt", "Καλημέρα", "Αθήνα");
        QTest::newRow("text/mostly-utf8.txt")
            << "text/mostly-utf8.txt" << QStringList{QString::fromUtf8("Müller"), "Meier", QString::fromUtf8("€")}
            << QStringList{QString::fromUtf8("Müller"), QString::fromUtf8("€")};
        QTest::newRow("text/cut-at-end.txt")
            << "text/cut-at-end.txt" << QStringList{QString::fromUtf8("Grüße"), QString::fromUtf8("Müller"), "Meier"}
            << QStringList{QString::fromUtf8("Grüße"), QString::fromUtf8("Müller")};
        // The title stands in the document information, which is not shown.
        const QStringList shown = QString::fromUtf8(
            "Budget,café,Zürich,Grüße,Привет,東京,workflow,zebrafinch").split(',');
        QTest::newRow("rtf/libreoffice-styled.rtf")
            << "rtf/libreoffice-styled.rtf"
            << shown + QStringList{QString::fromUtf8("Résumé"), "Berlin"} << shown;
    }

    void findsKeywordsInFixtures()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);

        QTemporaryDir dir;
        const QString name = QFileInfo(fixture).fileName();
        // The macro has to be a quoted string, since it is joined to the "/" literal at compile
        // time. The copy leaves the fixture alone in its directory, so the search meets no other
        // file.
        QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/") + fixture, dir.filePath(name)));
        const SearchResult result = search(dir.path(), keywords);
        QVERIFY(result.finished);
        QCOMPARE(result.found.value(name), expected);
    }

    // The scanner alone, with either searcher, fed in reads as the reader
    // feeds it: the same results as the whole worker gives.
    void bothSearchersFindTheSame_data() { findsKeywords_data(); }

    void bothSearchersFindTheSame()
    {
        // The table's fileName column is not fetched: the scanner sees bytes and no name, so the
        // .rtf rows have to pass by their content.
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);

        for (const auto searcher : {TextScanner::Searcher::Hyperscan, TextScanner::Searcher::Portable}) {
            TextScanner scanner(keywords, searcher);
            for (int file = 0; file < 2; ++file) { // a second file starts afresh
                scanner.beginFile();
                // For empty content the loop does not run, and the results are asked for without a
                // single scan() call.
                for (qint64 at = 0; at < content.size(); at += kReadSize)
                    scanner.scan(content.constData() + at,
                                 static_cast<std::size_t>(qMin(kReadSize, content.size() - at)));
                QCOMPARE(scanner.foundKeywords(true), expected);
            }
        }
    }

    // A file read in small pieces finds the same: a byte-order mark split over
    // the first reads still names the encoding.
    void smallPiecesFindTheSame_data() { findsKeywords_data(); }

    void smallPiecesFindTheSame()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);
        // Leaves out the current row alone. The rows built around read boundaries would need a
        // very large number of calls at one byte each.
        if (content.size() > 64 * 1024)
            QSKIP("only the small files are read in small pieces");

        for (const auto searcher : {TextScanner::Searcher::Hyperscan, TextScanner::Searcher::Portable}) {
            TextScanner scanner(keywords, searcher);
            // One byte cuts every multi-byte character and every UTF-16 unit, two bytes keep the
            // units whole, and five bytes cut some of them at changing places. The scanner is
            // reused, so beginFile() also has to clear what the piece size before left behind.
            for (const int pieceSize : {1, 2, 5}) {
                scanner.beginFile();
                for (int at = 0; at < content.size(); at += pieceSize)
                    scanner.scan(content.constData() + at, static_cast<std::size_t>(qMin(pieceSize, content.size() - at)));
                QCOMPARE(scanner.foundKeywords(true), expected);
            }
        }
    }

    void nothingCarriesOverBetweenFiles()
    {
        // The first file ends with "KEY" and the second begins with "WORD". A partial match kept
        // past beginFile() would join them and report the keyword.
        for (const auto searcher : {TextScanner::Searcher::Hyperscan, TextScanner::Searcher::Portable}) {
            TextScanner scanner({"KEYWORD"}, searcher);
            scanner.beginFile();
            scanner.scan("a KEY", 5);
            QCOMPARE(scanner.foundKeywords(true), QStringList{});
            scanner.beginFile();
            scanner.scan("WORD b", 6);
            QCOMPARE(scanner.foundKeywords(true), QStringList{});
        }
    }

    // Thousands of keywords are compiled in several parts, once, and shared by
    // the scanners of several threads: keywords of every part are found, in
    // every encoding, by each thread as by one scanner alone, in either split
    // and when files move from one to the other.
    void manyKeywordsSharedByThreads()
    {
        QStringList keywords;
        // The fixed width and the closing "q" keep the numbered keywords from containing one
        // another, so a file holds just those that are written into it.
        for (int i = 0; i < 12000; ++i)
            keywords.append(QString::asprintf("w%05dq", i));
        keywords.append(QString::fromUtf8("Grüße"));
        // Three blocks of dots follow each piece, so the next piece starts in a later block and
        // the expected order is that of the content, not of the keyword list.
        const auto blockApart = [](std::initializer_list<QByteArray> pieces) {
            QByteArray content;
            for (const QByteArray& piece : pieces)
                content += piece + filler(3 * 2064, '.');
            return content;
        };
        // The mark FF FE announces little-endian UTF-16, and the loop adds a zero byte after each
        // ASCII character. The local name hides the helper utf16() within this test.
        QByteArray utf16("\xff\xfe", 2);
        for (const char c : QByteArray("w06000q, w00007q"))
            utf16 += QByteArray(1, c) + QByteArray(1, '\0');
        // Pairs each content with its expected list. Some literals are written in two parts, such
        // as "\x9f" "e", because "e" is a hexadecimal digit and would otherwise be taken into the
        // escape before it.
        const QVector<QPair<QByteArray, QStringList>> files = {
            {blockApart({"w11999q", "w00000q", "Gr\xc3\xbc\xc3\x9f" "e"}) + "w11999q",
             {"w11999q", "w00000q", QString::fromUtf8("Grüße")}},
            {utf16, {"w00007q", "w06000q"}}, // one block: in list order
            {"{\\rtf1 {\\b w0}0042q w11000q}", {"w00042q", "w11000q"}},
            {blockApart({"w05000q", "Gr\xfc\xdf" "e"}), {"w05000q", QString::fromUtf8("Grüße")}},
        };
        using Plan = TextScanner::CompilePlan;
        const QVector<QPair<TextScanner::Searcher, Plan>> ways = {
            {TextScanner::Searcher::Hyperscan, Plan::QuickFirst}, // files move to the other split once made
            {TextScanner::Searcher::Hyperscan, Plan::QuickOnly},
            {TextScanner::Searcher::Hyperscan, Plan::FastestOnly},
            {TextScanner::Searcher::Portable, Plan::FastestOnly},
        };
        for (const auto& way : ways) {
            const TextScanner::Searcher searcher = way.first;
            // Prepared once for each way and then shared read-only, while each thread builds a
            // scanner of its own from it for the state of its current file.
            const std::shared_ptr<const TextKeywordSet> prepared =
                TextScanner::prepareKeywords(keywords, searcher, way.second);
            const int threads = searcher == TextScanner::Searcher::Hyperscan ? 4 : 1;
            // Sized before the threads start, with one slot per thread and file: with four files,
            // thread 2 writes file 1 to slot 2 * 4 + 1 = 9. As no two threads use the same slot,
            // no lock is needed.
            std::vector<QStringList> results(std::size_t(threads) * std::size_t(files.size()));
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t) {
                // The thread number is copied because the loop goes on changing it. The rest is
                // taken by reference and stays in place until the threads are joined below.
                workers.emplace_back([&, t] {
                    TextScanner scanner(prepared);
                    for (int f = 0; f < files.size(); ++f) {
                        const QByteArray& content = files.at(f).first;
                        // One thread waits inside the rich-text file, in the
                        // middle of the keyword it shows, so that the split
                        // that scans fastest is likely made before the file's
                        // end: the file stays on its split, the next moves.
                        const qint64 pause = way.second == Plan::QuickFirst && t == 0 && f == 2
                                                 ? content.indexOf("042q")
                                                 : -1;
                        scanner.beginFile();
                        for (qint64 at = 0; at < content.size();) {
                            qint64 size = qMin<qint64>(1000, content.size() - at);
                            // Shortens the piece so that it ends exactly at the pause. In the
                            // rich-text file that is offset 15: the scanner has seen "w0", a brace
                            // and "0" and still lacks "042q". With a pause of -1 the condition is
                            // false throughout.
                            if (at < pause && at + size > pause)
                                size = pause - at;
                            scanner.scan(content.constData() + at, static_cast<std::size_t>(size));
                            at += size;
                            // The expected results hold whether or not the other split is ready by
                            // then; the wait only makes a change in the middle of a file likely.
                            if (at == pause)
                                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        }
                        results[std::size_t(t * files.size() + f)] = scanner.foundKeywords(true);
                    }
                });
            }
            // Joined before anything is compared, because a failing QCOMPARE returns from the test
            // and must not leave threads running on its locals.
            for (std::thread& worker : workers)
                worker.join();
            for (int t = 0; t < threads; ++t)
                for (int f = 0; f < files.size(); ++f)
                    QCOMPARE(results[std::size_t(t * files.size() + f)], files.at(f).second);
        }
    }

    // A caseless set: ASCII letters in any case, in every encoding and in the
    // text a rich-text file shows; a file holding U+0130 or U+212A, which
    // lower-case to "i" and "k", says it needs lower-casing instead.
    void caselessScan_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("expected");
        // Expected answer of needsCaseFolding(), which is separate from the found list: a file may
        // give matches and still ask for lower-casing.
        QTest::addColumn<bool>("needsFolding");
        QByteArray utf16("\xff\xfe", 2);
        for (const char c : QByteArray("KeyWord"))
            utf16 += QByteArray(1, c) + QByteArray(1, '\0');
        // The list gives the keywords as they were typed, not as the file spells them.
        QTest::newRow("any case") << QByteArray("The BUDGET and the Report\n")
                                  << QStringList{"budget", "REPORT", "absent"}
                                  << QStringList{"budget", "REPORT"} << false;
        // "zeta" is in block 0 and "ALPHA" at 5005 in block 2, so the order of blocks holds for
        // caseless matches too.
        QTest::newRow("block order") << QByteArray("zeta ") + filler(5000, '.') + "ALPHA"
                                     << QStringList{"alpha", "Zeta"} << QStringList{"Zeta", "alpha"} << false;
        QTest::newRow("UTF-16") << utf16 << QStringList{"keyword"} << QStringList{"keyword"} << false;
        // The bytes 2A 21 are U+212A in little-endian order. Lower-cased it would give "key", so
        // the scan reports no match but says that its answer may be incomplete. The length of 8 is
        // needed because the literal contains zero bytes.
        QTest::newRow("UTF-16 Kelvin sign") << QByteArray("\xff\xfe\x2a\x21" "e\0y\0", 8) << QStringList{"key"}
                                            << QStringList{} << true;
        QTest::newRow("rich text shown") << QByteArray("{\\rtf1 {\\b BUD}GET}") << QStringList{"budget"}
                                         << QStringList{"budget"} << false;
        // FC and DF make the file invalid as UTF-8, so this covers ASCII letters in a legacy
        // encoding.
        QTest::newRow("Windows-1252") << QByteArray("Gr\xfc\xdf" "e BUDGET") << QStringList{"budget"}
                                      << QStringList{"budget"} << false;
        QTest::newRow("Kelvin sign") << QByteArray("\xe2\x84\xaa" "elvin") << QStringList{"kelvin"}
                                     << QStringList{} << true;
        // The last word matches by itself, and the U+0130 further ahead still has to raise the
        // request for lower-casing.
        QTest::newRow("dotted capital I") << QByteArray("X\xc4\xb0 and xi") << QStringList{"xi"}
                                          << QStringList{"xi"} << true;
    }

    void caselessScan()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);
        QFETCH(bool, needsFolding);
        for (const auto searcher : {TextScanner::Searcher::Hyperscan, TextScanner::Searcher::Portable}) {
            TextScanner scanner(TextScanner::prepareKeywords(keywords, searcher, TextScanner::CompilePlan::QuickFirst,
                                                             TextScanner::LetterCase::AsciiCaseless));
            // At one byte per call the two or three bytes of the special characters arrive
            // separately and must still be recognised.
            for (const int piece : {1, 1000}) {
                scanner.beginFile();
                for (int at = 0; at < content.size(); at += piece)
                    scanner.scan(content.constData() + at, static_cast<std::size_t>(qMin(piece, content.size() - at)));
                QCOMPARE(scanner.foundKeywords(true), expected);
                QCOMPARE(scanner.needsCaseFolding(), needsFolding);
            }
        }
    }

    void largeFileFoundAtStartAndEnd()
    {
        // Several reads: keywords at both ends, and in one buffer's tail.
        QTemporaryDir dir;
        QByteArray content = filler(5 * kReadSize + 123, 'x');
        content.replace(0, 5, "first");
        content.replace(content.size() - 4, 4, "last");
        // Starts two bytes before the third read ends, so "mi" and "ddle" fall into different
        // buffers.
        content.replace(3 * kReadSize - 2, 6, "middle");
        QVERIFY(writeFile(dir.filePath("big.txt"), content));
        const SearchResult result = search(dir.path(), {"last", "middle", "first", "absent"});
        QCOMPARE(result.found.value("big.txt"), QStringList({"first", "middle", "last"}));
    }

    void stopAndSkipBeforeTheFirstRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("readerLines");

        const QByteArray text("keyword and more");
        QTest::newRow("skip") << text << false << true << QStringList{"Skipping current file"};
        QTest::newRow("stop") << text << true << false << QStringList{"Stopping thread"};
        QTest::newRow("stop and skip")
            << text << true << true << QStringList{"Stopping thread", "Skipping current file"};
        // With nothing to read the raised flag leaves no line from the reader.
        QTest::newRow("skip, empty file") << QByteArray() << false << true << QStringList{};
    }

    void stopAndSkipBeforeTheFirstRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, stop);
        QFETCH(bool, skip);
        QFETCH(QStringList, readerLines);

        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("target.txt"), content));
        QVERIFY(writeFile(dir.filePath("other.txt"), "keyword"));
        LogCapture capture;
        // The empty keyword would be found in any text that was searched, so its absence for the
        // target shows that none of the buffer was scanned.
        const SearchResult result =
            search(dir.path(), {"keyword", ""}, [&](searchFilesThread& worker, const QString& name) {
                // The flags go up for the target alone; the other file has to be treated as usual.
                if (name != "target.txt")
                    return;
                if (stop)
                    worker.stopThread();
                if (skip)
                    worker.skipCurrentFile();
            });
        QVERIFY(result.finished);
        QCOMPARE(capture.messagesOf(kReaderFunction), readerLines);
        QVERIFY(!result.found.contains("target.txt"));

        // The walk may list either file first, so the checks for a stop depend on where the target
        // came.
        const int target = result.processed.indexOf("target.txt");
        QVERIFY(target >= 0);
        if (stop) {
            // The walk ends at the next entry, with its own line, if there is one.
            QCOMPARE(result.processed.size(), target + 1);
            QCOMPARE(capture.messagesOf(kRunFunction).count("Stopping thread"),
                     result.processed.contains("other.txt") ? 0 : 1);
        } else {
            // A skip ends with the file it was raised for: the other file is searched in full,
            // whether it came before or after.
            QCOMPARE(result.found.value("other.txt"), QStringList({"keyword", ""}));
        }
    }

    void unreadableFileReportedAndSearchGoesOn_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vanished") << "nothing" << qt_error_string(ENOENT);
        // Opening a pipe without a writer normally blocks, so this row also shows that the reader
        // does not wait for one.
        QTest::newRow("fifo") << "fifo" << "not a regular file";
        QTest::newRow("directory") << "directory" << "not a regular file";
        QTest::newRow("dangling link") << "dangling link" << qt_error_string(ENOENT);
    }

    void unreadableFileReportedAndSearchGoesOn()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        const QString victim = dir.filePath("victim.txt");
        QVERIFY(writeFile(victim, "keyword"));
        QVERIFY(writeFile(dir.filePath("other.txt"), "keyword"));
        LogCapture capture;
        // Between the walk's listing and the reader's open, the file is
        // replaced by something that cannot be read, even by root.
        const SearchResult result =
            search(dir.path(), {"keyword"}, [&](searchFilesThread&, const QString& name) {
                if (name != "victim.txt")
                    return;
                // The name has to be free first, since neither mkfifo() nor mkdir() replaces an
                // existing entry. For "nothing" this removal is the whole change.
                QFile::remove(victim);
                const QByteArray path = QFile::encodeName(victim);
                if (replacement == "fifo")
                    ::mkfifo(path.constData(), 0644);
                else if (replacement == "directory")
                    QDir().mkdir(victim);
                else if (replacement == "dangling link")
                    QFile::link(dir.filePath("nowhere"), victim);
            });
        QVERIFY2(result.finished, "the reader blocked");
        QCOMPARE(result.unreadable.value("victim.txt"), reason);
        QVERIFY(!result.found.contains("victim.txt"));
        QCOMPARE(result.found.value("other.txt"), QStringList{"keyword"});

        bool errorLogged = false;
        for (const LogCapture::Entry& entry : capture.entries()) {
            // The quoted message has two blanks before the path. It is trimmed before the
            // comparison, so blanks at its ends do not matter.
            if (entry.function == kReaderFunction && entry.level == Logger::Error
                && entry.message.trimmed() == "Unable to open file  \"" + victim + "\"")
                errorLogged = true;
        }
        QVERIFY(errorLogged);
    }

    void flagsBetweenAReadAndItsSearch_data()
    {
        QTest::addColumn<int>("readIndex"); // the flags are set right after this read
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<QStringList>("readerLines");
        QTest::addColumn<QStringList>("found");

        const QString skipLine = "Skipping current file";
        const QString stopLine = "Stopping thread";
        // Three reads: "early" in the first buffer, "late" in the last.
        QTest::newRow("skip, first buffer") << 0 << false << true
                                            << QStringList{skipLine, skipLine} << QStringList{};
        QTest::newRow("skip, middle buffer") << 1 << false << true
                                             << QStringList{skipLine, skipLine}
                                             << QStringList{"early"};
        // While reads remain the flag is logged twice, but after the last buffer once. "late" lies
        // in that buffer and stays unfound, as the flag went up before it was searched.
        QTest::newRow("skip, last buffer") << 2 << false << true << QStringList{skipLine}
                                           << QStringList{"early"};
        QTest::newRow("stop, middle buffer") << 1 << true << false
                                             << QStringList{stopLine, stopLine}
                                             << QStringList{"early"};
        // Both flags are logged at both places, stop before skip, which gives two pairs of lines.
        QTest::newRow("stop and skip, middle buffer")
            << 1 << true << true << QStringList{stopLine, skipLine, stopLine, skipLine}
            << QStringList{"early"};
        QTest::newRow("stop and skip, last buffer")
            << 2 << true << true << QStringList{stopLine, skipLine} << QStringList{"early"};
    }

    void flagsBetweenAReadAndItsSearch()
    {
        QFETCH(int, readIndex);
        QFETCH(bool, stop);
        QFETCH(bool, skip);
        QFETCH(QStringList, readerLines);
        QFETCH(QStringList, found);

        QTemporaryDir dir;
        const QString path = dir.filePath("long.txt");
        // The file is 5 + 2 * kReadSize + 100 + 4 bytes long, so the third read brings the last
        // 109 bytes, with "late" at their end.
        QByteArray content = "early" + filler(2 * kReadSize + 100) + "late";
        QVERIFY(writeFile(path, content));
        LogCapture capture;
        readhook::Hook hook;
        hook.path = QFile::encodeName(path);
        const SearchResult result =
            search(dir.path(), {"late", "early"}, [&](searchFilesThread& worker, const QString&) {
                // This inner function runs later, during the reads, when the outer one has
                // returned. The worker it refers to is the local of search(), which exists until
                // the thread has ended.
                hook.afterRead = [&, readIndex, stop, skip](int index) {
                    if (index != readIndex)
                        return;
                    if (stop)
                        worker.stopThread();
                    if (skip)
                        worker.skipCurrentFile();
                };
                // Installed last, once the callback is filled in, and still before the file is
                // read, because the announcement comes first.
                readhook::current = &hook;
            });
        // The hook is a local of this test, so the pointer must not outlast it: read() is replaced
        // for the whole program and later tests would follow it.
        readhook::current = nullptr;
        QVERIFY(result.finished);
        QCOMPARE(capture.messagesOf(kReaderFunction), readerLines);
        QCOMPARE(result.found.value("long.txt"), found);
        // The read that raised the flag is the last one; not even the read that would meet the end
        // of the file follows.
        QCOMPARE(hook.reads, readIndex + 1);
    }

    void readFailureReportedWithWhatWasFound()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("failing.txt");
        QVERIFY(writeFile(path, "early" + filler(2 * kReadSize) + "late"));
        LogCapture capture;
        readhook::Hook hook;
        hook.path = QFile::encodeName(path);
        // The first read succeeds and brings "early"; the second fails before "late" is reached.
        hook.failingRead = 1;
        readhook::current = &hook;
        const SearchResult result = search(dir.path(), {"early", "late"});
        readhook::current = nullptr;
        QVERIFY(result.finished);
        // Such a file is reported twice over: as unreadable, with the system's text after "read
        // error: ", and with the keywords found up to then.
        QCOMPARE(result.unreadable.value("failing.txt"), "read error: " + qt_error_string(EIO));
        QCOMPARE(result.found.value("failing.txt"), QStringList{"early"});
        QCOMPARE(capture.messagesOf(kReaderFunction),
                 QStringList{"Unable to open file  \"" + path + "\""});
        // The failed read is counted and not tried again.
        QCOMPARE(hook.reads, 2);
    }

    void fileThatShrinksWhileReadEnds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shrinking.txt");
        QVERIFY(writeFile(path, "early" + filler(3 * kReadSize) + "late"));
        readhook::Hook hook;
        hook.path = QFile::encodeName(path);
        // After the first read the file is cut to 10 bytes, while the reader's position is already
        // far beyond that.
        hook.afterRead = [&path](int index) {
            if (index == 0)
                QFile::resize(path, 10);
        };
        readhook::current = &hook;
        const SearchResult result = search(dir.path(), {"early", "late"});
        readhook::current = nullptr;
        QVERIFY(result.finished);
        // The read after the truncation brings nothing, which ends the file.
        QCOMPARE(hook.reads, 2);
        QCOMPARE(result.found.value("shrinking.txt"), QStringList{"early"});
        // A file that ends sooner than expected counts as read to its end, not as a failure.
        QVERIFY(result.unreadable.isEmpty());
    }

    void fifoInTheTreeDoesNotBlock()
    {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath("x.txt"));
        QVERIFY(::mkfifo(fifo.constData(), 0644) == 0);
        QVERIFY(writeFile(dir.filePath("y.txt"), "keyword"));
        bool timedOut = false;
        {
            // Uses a worker of its own instead of search(), because a blocked reader has to be
            // released here before the worker can be destroyed.
            searchFilesThread worker;
            worker.setSearchParameters(dir.path(), {".txt"}, {"keyword"}, "OR");
            QSignalSpy found(&worker, &searchFilesThread::signalKeywordFoundInFile);
            worker.start();
            if (!worker.wait(10000)) {
                // Open the other end so that a reader stuck on it comes back.
                timedOut = true;
                // Opening a pipe for writing without blocking works only while a reader holds or
                // awaits the other end, and fails otherwise. Closing it again gives the reader an
                // end of file.
                const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
                if (writer >= 0)
                    ::close(writer);
                // A QThread must not be destroyed while it runs, so this waits for the released
                // reader without a limit.
                worker.wait();
            }
            QCOMPARE(found.count(), 1);
        }
        // Judged after the block has ended and the worker is gone, so a timeout fails the test
        // without leaving a thread behind.
        QVERIFY(!timedOut);
    }
};

// Threads, signals and files need no display, so the program runs without a graphical session.
QTEST_GUILESS_MAIN(TextReaderTest)
#include "tst_textreader.moc"
