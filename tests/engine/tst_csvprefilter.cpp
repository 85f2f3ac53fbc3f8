// The byte check of .csv files never changes what a search gives: over a
// table of files built to trip it (quoting that splits or joins a keyword,
// line ends inside quoted cells, keywords holding a comma or a quote, legacy
// and UTF-16 text, letter case, damage), the searcher's outcome equals the
// one of reading the workbook cell by cell, and the check settles the files
// it should.
#include "engine/csvprefilter.h"
#include "engine/filesearcher.h"
#include "formats/formatregistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <random>

Q_DECLARE_METATYPE(keywordsearch::CaseRule)

namespace {

// What the check should tell of a file.
enum class Expect { Read, Settled, SettledButMeasured, NotUsed };

QByteArray encoded(const QString& text, const char* codec)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8);
        const char low = char(c.unicode() & 0xff);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

QString describe(const filesearch::FileOutcome& outcome)
{
    QStringList parts;
    for (const formats::PartFailure& failure : outcome.partFailures)
        parts.append(failure.describe());
    QStringList lines{QStringLiteral("found: ") + outcome.found.join(QLatin1Char('|')),
                      QStringLiteral("error: ") + outcome.error,
                      QStringLiteral("parts: ") + parts.join(QLatin1Char('|'))};
    for (const keywordsearch::KeywordHits& hits : outcome.hits) {
        QString line = QStringLiteral("count %1:").arg(hits.count);
        for (const keywordsearch::Location& location : hits.locations)
            line += QStringLiteral(" %1 [%2]").arg(location.where, location.snippet);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// The file searched as the search does it (through the byte check) and its
// workbook read cell by cell, with the same options; false with the reason
// when the workbook does not open.
bool searchBothWays(const QString& path, const keywordsearch::MatchOptions& options,
                    filesearch::FileOutcome& searched, filesearch::FileOutcome& cellByCell, QString& error)
{
    const std::atomic<bool> never{false};
    filesearch::FileSearcher searcher(options);
    filesearch::FileToSearch file;
    file.path = QFile::encodeName(path);
    file.extension = QStringLiteral(".csv");
    file.reader = formats::Reader::Spreadsheet;
    searched = searcher.search(file, never);
    const std::unique_ptr<formats::WorkbookSource> workbook = formats::openWorkbook(path, error);
    if (!workbook)
        return false;
    cellByCell = searcher.searchReadWorkbook(*workbook, never);
    return true;
}

} // namespace

class TestCsvPrefilter : public QObject
{
    Q_OBJECT

private slots:
    void sameAsCellByCell_data();
    void sameAsCellByCell();
    void randomFilesSameAsCellByCell();

private:
    QTemporaryDir m_dir;
};

void TestCsvPrefilter::sameAsCellByCell_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<keywordsearch::CaseRule>("caseRule");
    QTest::addColumn<int>("expect");
    using keywordsearch::CaseRule;
    const auto row = [](const char* name, const QByteArray& content, const QStringList& keywords, CaseRule rule,
                        Expect expect) {
        QTest::newRow(name) << content << keywords << rule << int(expect);
    };
    const QStringList quetzal{QStringLiteral("quetzal")};
    const CaseRule byFamily = CaseRule::ByFamily;

    row("plain, found", "a,b\nc,quetzal\n", quetzal, byFamily, Expect::Read);
    row("plain, absent", "a,b\nc,d\n", quetzal, byFamily, Expect::Settled);
    row("found in any case", "a,QuEtZaL\n", quetzal, byFamily, Expect::Read);
    row("case as given", "a,QuEtZaL\n", quetzal, CaseRule::Sensitive, Expect::Settled);
    // "" inside quotes stands for one quote: the bytes hold que""tzal, the
    // cell que"tzal, and neither holds quetzal.
    row("doubled quote splits the bytes", "\"que\"\"tzal\",x\n", quetzal, byFamily, Expect::Settled);
    row("keyword with a quote", "\"que\"\"tzal\",x\n", {QStringLiteral("que\"tzal")}, byFamily, Expect::NotUsed);
    // Text after a closing quote joins the field: "que"tzal reads quetzal.
    row("closing quote joins a keyword", "a,\"que\"tzal\n", quetzal, byFamily, Expect::Read);
    row("closing quote joins, no keyword", "a,\"ab\"cd\n", quetzal, byFamily, Expect::Read);
    row("quote inside an unquoted field", "a,que\"tzal\n", quetzal, byFamily, Expect::Settled);
    row("quoted line end", "\"que\r\ntzal\",other\n", quetzal, byFamily, Expect::Settled);
    row("keyword across a quoted line end", "\"ab\r\ncd\"\n", {QStringLiteral("b\r\nc")}, byFamily,
        Expect::NotUsed);
    row("keyword across a quoted LF", "\"ab\ncd\"\n", {QStringLiteral("b\nc")}, byFamily, Expect::NotUsed);
    row("keyword with the delimiter", "\"x,y\",z\n", {QStringLiteral("x,y")}, byFamily, Expect::NotUsed);
    row("delimiter splits a keyword", "que,tzal\n", quetzal, byFamily, Expect::Settled);
    row("several keywords, one found", "alpha,beta\ngamma\n",
        {QStringLiteral("delta"), QStringLiteral("gamma")}, byFamily, Expect::Read);
    row("empty keyword", "a,b\n", {QString()}, byFamily, Expect::NotUsed);
    row("empty file", "", quetzal, byFamily, Expect::Settled);

    // Windows-1252 (the file is not UTF-8): the keyword in its own encoding.
    const QString cafe = QString::fromUtf8("Café,Müller,à la carte\r\n");
    row("Windows-1252, found exactly", encoded(cafe, "windows-1252"), {QString::fromUtf8("Müller")},
        CaseRule::Sensitive, Expect::Read);
    row("Windows-1252, absent", encoded(cafe, "windows-1252"), {QString::fromUtf8("Mühle")},
        CaseRule::Sensitive, Expect::Settled);
    row("Windows-1252, in any case", encoded(cafe, "windows-1252"), {QString::fromUtf8("MÜLLER")}, byFamily,
        Expect::NotUsed);
    row("Windows-1252, ASCII keyword", encoded(cafe, "windows-1252"), {QStringLiteral("CARTE")}, byFamily,
        Expect::Read);
    // UTF-8 bytes of a keyword in a file that is not UTF-8 read otherwise.
    row("UTF-8 keyword bytes in Windows-1252 text",
        QByteArray("Caf\xE9,") + QString::fromUtf8("Müller").toUtf8() + "\n", {QString::fromUtf8("Müller")},
        CaseRule::Sensitive, Expect::Read);
    row("keyword of C1 controls", QByteArray("a\x81\x8D,b\n"), {QString(QChar(0x81))}, CaseRule::Sensitive,
        Expect::NotUsed);
    row("UTF-8 with a mark", QByteArray("\xEF\xBB\xBF\"quetzal\",b\n"), quetzal, byFamily, Expect::Read);

    // UTF-16, by its byte-order mark.
    row("UTF-16LE, found", utf16(QStringLiteral("a,\"x\"\"QUETZAL\"\r\n"), false), quetzal, byFamily, Expect::Read);
    row("UTF-16LE, absent", utf16(QStringLiteral("a,\"x\"\"y\"\r\nb\n"), false), quetzal, byFamily,
        Expect::Settled);
    row("UTF-16BE, closing quote joins", utf16(QStringLiteral("\"que\"tzal,b\n"), true), quetzal, byFamily,
        Expect::Read);
    row("UTF-16BE, runaway quote", utf16(QStringLiteral("a,\"b\nc\n"), true), quetzal, byFamily,
        Expect::SettledButMeasured);

    // Characters that lower-case to ASCII letters without being ones.
    row("Kelvin sign", QString::fromUtf8("a,\u212Aelvin\n").toUtf8(), {QStringLiteral("kelvin")}, byFamily,
        Expect::Read);
    row("dotted capital I", QString::fromUtf8("a,\u0130nch\n").toUtf8(), {QStringLiteral("inch")}, byFamily,
        Expect::Read);

    // Damage the reader names stays named when no cell holds a keyword.
    row("runaway quote, absent", "a,\"b\nc,d\n", quetzal, byFamily, Expect::SettledButMeasured);
    row("runaway quote, found", "a,\"b\nquetzal\n", quetzal, byFamily, Expect::Read);
    row("closing quote at the very end", "a,\"b\"", quetzal, byFamily, Expect::Settled);

    // Quotes on both sides of the check's 256 KiB pieces.
    const QByteArray filler = QByteArray(256 * 1024 - 5, 'x') + ",";
    row("closing quote ends a piece", filler + "\"que\"tzal\n", quetzal, byFamily, Expect::Read);
    row("doubled quote across pieces", filler + "\"qu\"\"etzal\"\n", quetzal, byFamily, Expect::Settled);
    row("keyword across pieces", QByteArray(256 * 1024 - 3, 'x') + ",quetzal\n", quetzal, byFamily, Expect::Read);

    // A field longer than the reader searches whole is named as cut.
    row("long field", "a," + QByteArray((16 << 20) + 10, 'y') + "\n", quetzal, byFamily,
        Expect::SettledButMeasured);
    row("long quoted field of short pieces", "a,\"" + QByteArray("y,\n").repeated((16 << 20) / 3 + 10) + "\"\n",
        quetzal, byFamily, Expect::SettledButMeasured);
    row("long file of short fields", QByteArray("ab,\"c\"\"d\",e\r\n").repeated((17 << 20) / 14), quetzal, byFamily,
        Expect::Settled);
}

void TestCsvPrefilter::sameAsCellByCell()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keywords);
    QFETCH(keywordsearch::CaseRule, caseRule);
    QFETCH(int, expect);
    const QString path = m_dir.filePath(QStringLiteral("case.csv"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
    out.close();

    const std::atomic<bool> never{false};
    for (const bool every : {false, true}) {
        keywordsearch::MatchOptions options;
        options.keywords = keywords;
        options.caseRule = caseRule;
        options.wantCounts = every;
        options.wantLocations = every;

        QCOMPARE(filesearch::CsvPrefilter::fits(options), Expect(expect) != Expect::NotUsed);
        if (Expect(expect) != Expect::NotUsed) {
            filesearch::CsvPrefilter prefilter(options);
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            const filesearch::CsvPrefilter::Verdict verdict = prefilter.check(fd, never);
            ::close(fd);
            QCOMPARE(verdict.cellsMayMatch, Expect(expect) == Expect::Read);
            if (!verdict.cellsMayMatch)
                QCOMPARE(verdict.damagePossible, Expect(expect) == Expect::SettledButMeasured);
        }

        filesearch::FileOutcome searched, cellByCell;
        QString error;
        QVERIFY2(searchBothWays(path, options, searched, cellByCell, error), qPrintable(error));
        QCOMPARE(describe(searched), describe(cellByCell));
        if (Expect(expect) == Expect::SettledButMeasured)
            QVERIFY(!searched.partFailures.isEmpty());
    }
}

// Short files of the bytes that matter to quoting and letter case, with
// short keywords of the same letters: the check may settle a file only when
// reading it cell by cell finds nothing either.
void TestCsvPrefilter::randomFilesSameAsCellByCell()
{
    std::mt19937 random(20270103);
    const QByteArray alphabet("abAB\",\n\r \xE9", 11);
    const QString path = m_dir.filePath(QStringLiteral("random.csv"));
    const std::atomic<bool> never{false};
    int settled = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray content;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i)
            content.append(alphabet.at(int(random() % (random() % 4 == 0 ? alphabet.size() : 9))));
        if (random() % 5 == 0) {
            // The same as UTF-16 with its mark (the bytes as Latin-1 characters).
            content = utf16(QString::fromLatin1(content), random() % 2 == 0);
        }
        QStringList keywords;
        for (int k = 0, count = 1 + int(random() % 2); k < count; ++k) {
            QString keyword;
            for (int i = 0, size = 1 + int(random() % 3); i < size; ++i)
                keyword.append(QLatin1Char("abAB"[random() % 4]));
            keywords.append(keyword);
        }
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(content);
        out.close();

        keywordsearch::MatchOptions options;
        options.keywords = keywords;
        options.caseRule = random() % 2 == 0 ? keywordsearch::CaseRule::ByFamily : keywordsearch::CaseRule::Sensitive;
        options.wantCounts = options.wantLocations = random() % 2 == 0;
        options.wholeWord = random() % 4 == 0;
        QVERIFY(filesearch::CsvPrefilter::fits(options));
        filesearch::CsvPrefilter prefilter(options);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const bool cellsMayMatch = prefilter.check(fd, never).cellsMayMatch;
        ::close(fd);

        filesearch::FileOutcome searched, cellByCell;
        QString error;
        QVERIFY2(searchBothWays(path, options, searched, cellByCell, error), qPrintable(error));
        const QString context = QStringLiteral("%1 with %2").arg(QString::fromLatin1(content.toHex()),
                                                                 keywords.join(QLatin1Char('|')));
        QVERIFY2(describe(searched) == describe(cellByCell), qPrintable(context));
        if (!cellsMayMatch) {
            QVERIFY2(cellByCell.found.isEmpty(), qPrintable(context));
            ++settled;
        }
    }
    // The check did settle files, not only pass them all to the reader.
    QVERIFY(settled > 300);
}

QTEST_GUILESS_MAIN(TestCsvPrefilter)
#include "tst_csvprefilter.moc"
