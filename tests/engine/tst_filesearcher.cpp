// The command line's direct path through the format readers against the
// window's path through the automation objects: over every fixture, the same
// found lists (in the same order) and the same unreadable files.
#include "engine/filesearcher.h"
#include "formats/formatregistry.h"
#include "searchfilesthread.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <map>
#include <set>

namespace {

using FoundLists = std::map<QString, QStringList>;

// Words of a fixture's text, as keywords: a spread of them, one in capitals.
QStringList wordsOf(const QString& text)
{
    // The pattern has no Unicode option, so \w covers only ASCII letters, digits and the
    // underscore, and an accented letter cuts a word: "Straße" gives "Stra" and "e".
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral("[^\\w]+")), Qt::SkipEmptyParts);
    QStringList picked;
    // The step spreads the picks over the text: 60 words give a step of 10 and places 0, 10, 20 up
    // to 50. Under 12 words the step is 1; qMax keeps it from being 0, which would loop forever on
    // a short word.
    for (int i = 0; i < words.size() && picked.size() < 6; i += qMax(1, words.size() / 6)) {
        // A word too short is passed over without trying its neighbour, so a text may yield fewer
        // than six words, or none.
        if (words.at(i).size() >= 3)
            picked.append(words.at(i));
    }
    // The capitals make a keyword whose letter case usually differs from the text, so exact and
    // lowered comparison can give different answers. The check comes first because first() must
    // not be called on an empty list.
    if (!picked.isEmpty())
        picked.append(picked.first().toUpper());
    return picked;
}

// Gets the text with the same kind of reader the search uses, so that the keywords picked from it
// can occur in what is searched. The error is dropped: a fixture that can't be read merely adds
// few words or none, and the tests compare unreadable files themselves.
QString textOf(const QString& path, formats::Reader reader)
{
    using namespace formats;
    QString error;
    if (reader == formats::Reader::WordProcessor) {
        DocumentText document;
        readDocumentText(path, document, error);
        return document.text;
    }
    if (reader == formats::Reader::Spreadsheet) {
        QString text;
        const std::unique_ptr<WorkbookSource> workbook = openWorkbook(path, error);
        // The workbook is tested in the loop condition, so a null one, from a file that did not
        // open, gives an empty text instead of a crash.
        for (int sheet = 0; workbook && sheet < workbook->sheetCount(); ++sheet) {
            const std::unique_ptr<SheetStream> cells = workbook->openSheet(sheet, error);
            SheetCell cell;
            // A sheet that did not open is skipped the same way. The blank after each value keeps
            // neighbouring cells apart; without it "net" and "total" would become the single word
            // "nettotal", which neither cell holds.
            while (cells && cells->next(cell))
                text += cell.value + QLatin1Char(' ');
        }
        return text;
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    // The first 65,536 bytes are enough to pick words from. The bytes are taken as UTF-8 whatever
    // the file's encoding, so only the words that survive this decoding become keywords.
    return QString::fromUtf8(file.read(1 << 16));
}

// The window's worker, with the native adapter, over the whole fixture tree:
// each file's found list, and the files it named unreadable.
FoundLists foundByTheWorker(const QStringList& keywords, std::set<QString>& unreadable)
{
    FoundLists found;
    searchFilesThread worker(automation::platformApplicationFactory());
    // The worker object belongs to the thread that created it, which blocks in wait() below. An
    // automatic connection would queue the calls for an event loop that isn't running, and found
    // would stay empty. A direct one runs the lambda on the emitting thread, and needs no lock
    // while this thread only waits.
    QObject::connect(&worker, &searchFilesThread::signalKeywordFoundInFile, &worker,
                     [&](const QString& path, const QStringList& keywordsFound) { found[path] = keywordsFound; },
                     Qt::DirectConnection);
    QObject::connect(&worker, &searchFilesThread::signalFileNotReadable, &worker,
                     [&](const QString& path, const QString&) { unreadable.insert(path); }, Qt::DirectConnection);
    // A file with an unreadable part counts as unreadable as a whole, as it does in foundDirectly.
    // The set keeps one entry for a file with several such parts.
    QObject::connect(&worker, &searchFilesThread::signalPartNotReadable, &worker,
                     [&](const QString& path, const QString&, const QString&) { unreadable.insert(path); },
                     Qt::DirectConnection);
    // The three flags are those initTestCase uses to collect m_files, so both paths cover the same
    // kinds of file.
    worker.setSearchParameters(QStringLiteral(DORVALE_TEST_DATA),
                               fileextension::requestedExtensions(true, true, true), keywords,
                               QStringLiteral("OR"));
    worker.start();
    if (!worker.wait(120000))
        return {};
    return found;
}

// The command line's searcher over the same files, one by one, with the
// options; the hits of each file that has any go into hits when asked.
FoundLists foundDirectly(const QStringList& files, const keywordsearch::MatchOptions& options,
                         std::set<QString>& unreadable,
                         std::map<QString, QVector<keywordsearch::KeywordHits>>* hits = nullptr)
{
    // One searcher serves all the files in turn, so anything it wrongly carried over from one file
    // to the next would show up as a difference in the lists.
    filesearch::FileSearcher searcher(options);
    // The stop flag that search() takes; it stays false, so no search here is cut short.
    const std::atomic<bool> never{false};
    FoundLists found;
    for (const QString& path : files) {
        filesearch::FileToSearch file;
        // The searcher takes the path as bytes in the file system's encoding, while the maps keep
        // the QString, the key the worker's signals use as well.
        file.path = QFile::encodeName(path);
        file.extension = fileextension::extensionOf(QFileInfo(path).fileName());
        file.reader = formats::readerOfExtension(file.extension);
        const filesearch::FileOutcome outcome = searcher.search(file, never);
        // A file without a hit gets no entry at all, so the size of the map is the number of files
        // with hits, which the tests compare.
        if (!outcome.found.isEmpty()) {
            found[path] = outcome.found;
            if (hits)
                (*hits)[path] = outcome.hits;
        }
        // Independent of the hits above: a file with a failed part can have a found list and be
        // named unreadable too.
        if (!outcome.error.isEmpty() || !outcome.partFailures.isEmpty())
            unreadable.insert(path);
    }
    return found;
}

} // namespace

// QtTest runs initTestCase before the tests, and each function ending in _data before its
// namesake, once per table. The two tests against the automation path use the fixture lists
// gathered there; the others write a temporary file or build a document in memory, so they don't
// depend on the fixtures.
class TestFileSearcher : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsTheAutomationPath_data();
    void sameAsTheAutomationPath();
    void optionsAgainstTheAutomationPath_data();
    void optionsAgainstTheAutomationPath();
    void textInAnyCase_data();
    void textInAnyCase();
    void legacyTextUnderEveryOption_data();
    void legacyTextUnderEveryOption();
    void richTextCountedInItsShownText_data();
    void richTextCountedInItsShownText();
    void longDocumentLoweredInPieces_data();
    void longDocumentLoweredInPieces();
    void longPagedDocumentLoweredByPages();

private:
    // Paths of the fixtures with a searched extension, in the order the directory iterator gave
    // them. That order is not fixed, which does no harm as results are keyed by path.
    QStringList m_files;
    // Keywords drawn from the fixtures, without duplicates. optionsAgainstTheAutomationPath relies
    // on that: it turns a keyword back into its index with indexOf, which would return the first
    // of two equal ones.
    QStringList m_words;
};

void TestFileSearcher::initTestCase()
{
    const QStringList extensions = fileextension::requestedExtensions(true, true, true);
    QDirIterator iterator(QStringLiteral(DORVALE_TEST_DATA), QDir::Files, QDirIterator::Subdirectories);
    while (iterator.hasNext()) {
        const QString path = iterator.next();
        const QString extension = fileextension::extensionOf(iterator.fileName());
        // Only the comparison is lowered. The reader is chosen from the extension as spelt in the
        // file name, as foundDirectly does.
        if (!extensions.contains(extension.toLower()))
            continue;
        m_files.append(path);
        for (const QString& word : wordsOf(textOf(path, formats::readerOfExtension(extension)))) {
            if (!m_words.contains(word))
                m_words.append(word);
        }
    }
    // Guards against a wrong or nearly empty data folder, with which the comparisons below would
    // pass while testing next to nothing.
    QVERIFY(m_files.size() > 50);
    QVERIFY(m_words.size() > 100);
}

void TestFileSearcher::sameAsTheAutomationPath_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::newRow("words of the fixtures") << m_words;
    // Blanks at either end belong to the keyword, and the empty keyword takes a place in the list.
    // Both paths must treat these alike; 40 ordinary words go along so that the list stays mixed.
    QTest::newRow("with the empty keyword and blanks")
        << (QStringList{QStringLiteral(" the"), QString(), QStringLiteral("e ")} + m_words.mid(0, 40));
    QTest::newRow("one letter") << QStringList{QStringLiteral("a"), QStringLiteral("E")};
}

void TestFileSearcher::sameAsTheAutomationPath()
{
    QFETCH(QStringList, keywords);

    std::set<QString> unreadableByAutomation;
    const FoundLists byAutomation = foundByTheWorker(keywords, unreadableByAutomation);
    // With an empty map the loop below would compare nothing.
    QVERIFY(!byAutomation.empty());

    // The direct path, file by file.
    keywordsearch::MatchOptions options;
    // The other options keep their defaults, the setting under which both paths must agree
    // exactly.
    options.keywords = keywords;
    std::set<QString> unreadableDirectly;
    const FoundLists direct = foundDirectly(m_files, options, unreadableDirectly);

    QVERIFY(direct.size() >= 10);
    // A file missing on the direct side stands as an empty list, so the comparison fails with a
    // message where at() would throw. The lists are compared in order, not as sets.
    for (const auto& entry : byAutomation)
        QCOMPARE(direct.count(entry.first) ? direct.at(entry.first) : QStringList(), entry.second);
    // The loop only walks the worker's files. Equal sizes rule out further files that the direct
    // path alone found.
    QCOMPARE(direct.size(), byAutomation.size());
    QCOMPARE(unreadableDirectly, unreadableByAutomation);
}

// Under the command line's options, against the window's worker with the
// same keywords: counting or locating changes no found list and gives every
// keyword found at least one occurrence; whole words find a part of what the
// worker finds; any letter case everywhere finds all of it and more.
void TestFileSearcher::optionsAgainstTheAutomationPath_data()
{
    QTest::addColumn<QString>("option");
    // The row name is also the option's value. Each row switches on one setting and leaves the
    // others at their defaults.
    for (const char* option : {"--count", "--locations", "-w", "-i"})
        QTest::newRow(option) << QString::fromLatin1(option);
}

void TestFileSearcher::optionsAgainstTheAutomationPath()
{
    QFETCH(QString, option);
    std::set<QString> unreadableByAutomation;
    const FoundLists byAutomation = foundByTheWorker(m_words, unreadableByAutomation);
    QVERIFY(!byAutomation.empty());

    keywordsearch::MatchOptions options;
    options.keywords = m_words;
    options.wantCounts = option == QLatin1String("--count");
    options.wantLocations = option == QLatin1String("--locations");
    options.wholeWord = option == QLatin1String("-w");
    if (option == QLatin1String("-i"))
        options.caseRule = keywordsearch::CaseRule::Insensitive;
    std::set<QString> unreadableDirectly;
    std::map<QString, QVector<keywordsearch::KeywordHits>> hits;
    const FoundLists direct = foundDirectly(m_files, options, unreadableDirectly, &hits);
    // An option may change what is found but not which files can be read, so this holds for every
    // row.
    QCOMPARE(unreadableDirectly, unreadableByAutomation);
    QVERIFY(direct.size() >= 10);

    // Tests for a subset and ignores the order; an empty part is in any list.
    const auto contains = [](const QStringList& whole, const QStringList& part) {
        for (const QString& keyword : part) {
            if (!whole.contains(keyword))
                return false;
        }
        return true;
    };
    if (options.wantCounts || options.wantLocations) {
        QCOMPARE(direct, byAutomation);
        for (const auto& entry : direct) {
            // foundDirectly fills hits in the same branch as the found list, so at() has an entry
            // for each file in direct.
            const QVector<keywordsearch::KeywordHits>& fileHits = hits.at(entry.first);
            for (const QString& keyword : entry.second) {
                // The hits are indexed by the keyword's place in options.keywords, which here is
                // m_words.
                const keywordsearch::KeywordHits& keywordHits = fileHits.at(m_words.indexOf(keyword));
                QVERIFY2(keywordHits.count > 0, qPrintable(entry.first + QLatin1String(": ") + keyword));
                if (options.wantLocations)
                    QVERIFY2(!keywordHits.locations.isEmpty(), qPrintable(entry.first + QLatin1String(": ") + keyword));
            }
        }
    } else if (options.wholeWord) {
        // Walks the direct result, since whole words can only narrow it: each file and keyword
        // must be among the worker's, but the worker may have more.
        for (const auto& entry : direct) {
            QVERIFY2(byAutomation.count(entry.first), qPrintable(entry.first));
            QVERIFY2(contains(byAutomation.at(entry.first), entry.second), qPrintable(entry.first));
        }
    } else {
        // The other way round: nothing the worker finds may be lost when letter case is ignored.
        for (const auto& entry : byAutomation) {
            QVERIFY2(direct.count(entry.first), qPrintable(entry.first));
            QVERIFY2(contains(direct.at(entry.first), entry.second), qPrintable(entry.first));
        }
        // The subset test alone would also pass if the option had no effect. The words in capitals
        // taken from the fixtures give it something more to find.
        QVERIFY(direct != byAutomation);
    }
}

// -i on text files: found as lower-casing both sides finds, by the byte
// scanner for ASCII keywords, line by line where a file holds a character
// that lower-cases to an ASCII letter (U+212A KELVIN SIGN, U+0130) or a
// keyword is not ASCII.
void TestFileSearcher::textInAnyCase_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("ASCII") << QByteArray("The BUDGET\n") << QStringList{"budget", "the"}
                           << QStringList{"budget", "the"};
    // The literal is split after \xaa because a hex escape takes in every hex digit that follows,
    // and the "e" of "elvin" is one.
    QTest::newRow("Kelvin sign") << QByteArray("\xe2\x84\xaa" "elvin\n") << QStringList{"kelvin"}
                                 << QStringList{"kelvin"};
    // A byte order mark, U+212A and "ey" in UTF-16, low byte first. The length of 8 is given
    // because the text holds zero bytes, at which a plain C string would end.
    QTest::newRow("UTF-16 Kelvin sign") << QByteArray("\xff\xfe\x2a\x21" "e\0y\0", 8) << QStringList{"key"}
                                        << QStringList{"key"};
    // U+0130 lowers to "i" and a combining dot above, so the text reads "xi", the dot, "stanbul".
    // "xi" is found, but the dot stands between "i" and "s" and "istanbul" is not.
    QTest::newRow("dotted capital I") << QByteArray("X\xc4\xb0stanbul") << QStringList{"xi", "istanbul"}
                                      << QStringList{"xi"};
    // The file is named .txt, yet its content is rich text: the word is cut by the end of the bold
    // group and found only in the text shown.
    QTest::newRow("rich text shown") << QByteArray("{\\rtf1 {\\b BUD}GET}") << QStringList{"budget"}
                                     << QStringList{"budget"};
    QTest::newRow("keyword not ASCII") << QByteArray("GR\xc3\x9cSSE") << QStringList{QString::fromUtf8("Grüsse")}
                                       << QStringList{QString::fromUtf8("Grüsse")};
}

void TestFileSearcher::textInAnyCase()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keywords);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("case.txt")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    // Closing writes out the buffered bytes; the searcher opens the file by its path and must see
    // all of them.
    out.close();
    keywordsearch::MatchOptions options;
    options.keywords = keywords;
    options.caseRule = keywordsearch::CaseRule::Insensitive;
    filesearch::FileSearcher searcher(options);
    filesearch::FileToSearch file;
    file.path = QFile::encodeName(out.fileName());
    file.extension = QStringLiteral(".txt");
    file.reader = formats::Reader::Text;
    const std::atomic<bool> never{false};
    const filesearch::FileOutcome outcome = searcher.search(file, never);
    QCOMPARE(outcome.error, QString());
    // The found list holds the keywords as typed, not lowered: "Grüsse" comes back with its
    // capital G.
    QCOMPARE(outcome.found, expected);
}

// A text file in a legacy encoding reads the same under every option: the
// byte search (default), the line reader (-w, -i) and the counts. The
// Romanian text is Windows-1250, which uchardet takes for ISO-8859-16: its
// s and t with cedilla are found through the close relative, those with comma
// below through the guess.
void TestFileSearcher::legacyTextUnderEveryOption_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QString>("option");
    const QString russian = QString::fromUtf8(
        "Привет, мир! Это простой текст о мире и о людях. Мир большой.\n"
        "Вторая строка про мир и войну, и ещё немного слов для детектора.\n");
    const QString romanian = QString::fromUtf8(
        "Aceasta este o scrisoare despre ţară şi oraşe. Învăţământul în România\n"
        "şi ştiinţa sunt importante pentru ţară. Pâine şi brânză.\n");
    const struct {
        const char* encoding;
        QString text;
        QStringList keywords;
    } files[] = {
        {"KOI8-R", russian, {QString::fromUtf8("мир")}},
        {"windows-1251", russian, {QString::fromUtf8("мир")}},
        {"UTF-8", russian, {QString::fromUtf8("мир")}},
        {"windows-1250", romanian, {QString::fromUtf8("ţară"), QString::fromUtf8("țară"), QString::fromUtf8("Pâine")}},
    };
    for (const auto& file : files) {
        // "default" matches none of the comparisons in the test and so leaves all options as they
        // are. Four files under four options make 16 rows.
        for (const char* option : {"default", "-w", "-i", "--count"})
            QTest::addRow("%s %s", file.encoding, option)
                << QByteArray(file.encoding) << file.text << file.keywords << QString::fromLatin1(option);
    }
}

void TestFileSearcher::legacyTextUnderEveryOption()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QString, text);
    QFETCH(QStringList, keywords);
    QFETCH(QString, option);
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("legacy.txt")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    QTextCodec* codec = QTextCodec::codecForName(encoding);
    // codecForName returns null for an encoding this Qt build doesn't know, so the row fails here
    // and not in the call below.
    QVERIFY(codec);
    out.write(codec->fromUnicode(text));
    out.close();

    keywordsearch::MatchOptions options;
    options.keywords = keywords;
    options.wholeWord = option == QLatin1String("-w");
    if (option == QLatin1String("-i"))
        options.caseRule = keywordsearch::CaseRule::Insensitive;
    options.wantCounts = option == QLatin1String("--count");
    filesearch::FileSearcher searcher(options);
    filesearch::FileToSearch file;
    file.path = QFile::encodeName(out.fileName());
    file.extension = QStringLiteral(".txt");
    file.reader = formats::Reader::Text;
    const std::atomic<bool> never{false};
    const filesearch::FileOutcome outcome = searcher.search(file, never);
    QCOMPARE(outcome.error, QString());
    // Both lists are sorted since this test asks whether each keyword is found, not in what order.
    QStringList found = outcome.found;
    found.sort();
    QStringList expected = keywords;
    expected.sort();
    QCOMPARE(found, expected);
    if (options.wantCounts) {
        // Both spellings of the Romanian letters read from the same bytes.
        QString seen = text;
        // Cedilla letters (U+0163, U+015F) are turned into those with comma below (U+021B,
        // U+0219), in the text and in the keyword. So both spellings of the word for "country" are
        // expected twice, though the text as typed holds only the cedilla one. The Russian keyword
        // is expected 3 times: "мире" counts, the capitalised "Мир" doesn't.
        seen.replace(QChar(0x0163), QChar(0x021b)).replace(QChar(0x015f), QChar(0x0219));
        for (int k = 0; k < keywords.size(); ++k) {
            QString keyword = keywords.at(k);
            keyword.replace(QChar(0x0163), QChar(0x021b)).replace(QChar(0x015f), QChar(0x0219));
            QCOMPARE(outcome.hits.at(k).count, qint64(seen.count(keyword)));
        }
    }
}

// Counts, locations and snippets of rich text come from the text it shows
// (its lines), a word cut by markup and an escaped letter included; a keyword
// that only the markup holds is counted in the source.
void TestFileSearcher::richTextCountedInItsShownText_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QVector<qint64>>("counts");
    QTest::addColumn<QStringList>("firstPlaces"); // "where|snippet" of each keyword's first location
    const QStringList keywords{QStringLiteral("invoice"), QString::fromUtf8("Müller"), QStringLiteral("fonttbl")};
    // Line and column count from 1. "please find the " has 16 characters, so "invoice" stands at
    // 2:17 of the text shown. "fonttbl" is not in that text; its place is in the source, after the
    // 25 characters up to and including its backslash, hence 1:26.
    const QStringList places{QStringLiteral("2:17|please find the invoice attached."),
                             QString::fromUtf8("1:9|Dear Mr Müller,"),
                             QStringLiteral("1:26|{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 Dear Mr M\\'fc")};
    QTest::newRow("default") << QString() << keywords << QVector<qint64>{2, 1, 1} << places;
    QTest::newRow("-w") << QStringLiteral("-w") << keywords << QVector<qint64>{2, 1, 1} << places;
    // The keywords are in capitals, so only a search in any letter case can find them. The markup
    // keyword is left out, and the places are cut to the first two to keep the lists in step.
    QTest::newRow("-i") << QStringLiteral("-i") << QStringList{QStringLiteral("INVOICE"), QString::fromUtf8("MÜLLER")}
                        << QVector<qint64>{2, 1} << QStringList(places.mid(0, 2));
}

void TestFileSearcher::richTextCountedInItsShownText()
{
    QFETCH(QString, option);
    QFETCH(QStringList, keywords);
    QFETCH(QVector<qint64>, counts);
    QFETCH(QStringList, firstPlaces);
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("memo.rtf")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}\\f0 Dear Mr M\\'fcller,\\par please find the "
              "{\\b invo}ice attached.\\par Another invoice line\\par}");
    out.close();
    keywordsearch::MatchOptions options;
    options.keywords = keywords;
    options.wholeWord = option == QLatin1String("-w");
    if (option == QLatin1String("-i"))
        options.caseRule = keywordsearch::CaseRule::Insensitive;
    options.wantCounts = true;
    options.wantLocations = true;
    filesearch::FileSearcher searcher(options);
    filesearch::FileToSearch file;
    file.path = QFile::encodeName(out.fileName());
    file.extension = QStringLiteral(".rtf");
    file.reader = formats::Reader::Text;
    const std::atomic<bool> never{false};
    const filesearch::FileOutcome outcome = searcher.search(file, never);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.found.size(), keywords.size());
    for (int k = 0; k < keywords.size(); ++k) {
        QCOMPARE(outcome.hits.at(k).count, counts.at(k));
        // Checked before first() is called, which must not happen on an empty list.
        QVERIFY(!outcome.hits.at(k).locations.isEmpty());
        const keywordsearch::Location& first = outcome.hits.at(k).locations.first();
        QCOMPARE(first.where + QLatin1Char('|') + first.snippet, firstPlaces.at(k));
    }
}

// A long document searched in any letter case is lowered a piece at a time:
// counts, places and the found list as from the whole text, also where a
// match stands at the start or end of a piece.
void TestFileSearcher::longDocumentLoweredInPieces_data()
{
    QTest::addColumn<bool>("wholeWord");
    // Whether counts and locations are asked for. Without them only the found list is checked, as
    // a search may then stop at a keyword's first occurrence.
    QTest::addColumn<bool>("every");
    QTest::newRow("counts") << false << true;
    QTest::newRow("whole words, counts") << true << true;
    QTest::newRow("found list only") << false << false;
}

void TestFileSearcher::longDocumentLoweredInPieces()
{
    QFETCH(bool, wholeWord);
    QFETCH(bool, every);
    // 60,000 paragraphs of 29 characters (a paragraph end included): a text
    // of many pieces, whose edges fall inside paragraphs.
    QByteArray rtf("{\\rtf1\\ansi ");
    QVector<int> zetaParagraphs;
    for (int p = 1; p <= 60000; ++p) {
        // 997 has 60 multiples up to 60,000, and the two extra paragraphs make 62. With 29
        // characters each, the "zetas" of paragraph 36158 begins at character 36157 * 29 + 23 =
        // 1,048,576, counted from 0, and paragraph 36159 starts six characters later.
        if (p % 997 == 0 || p == 36158 || p == 36159) {
            rtf += "ZETA paragraph and the zetas\\par\n";
            zetaParagraphs.append(p);
        } else {
            // \par ends the paragraph; the line break after it is only layout of the source and
            // adds no character to the text.
            rtf += "plain words and alpha filler\\par\n";
        }
    }
    rtf += "}";
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("long.doc"))); // rich text by its content
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(rtf);
    out.close();
    keywordsearch::MatchOptions options;
    options.keywords = QStringList{QStringLiteral("zeta"), QStringLiteral("Alpha"), QStringLiteral("absent")};
    options.caseRule = keywordsearch::CaseRule::Insensitive;
    options.wholeWord = wholeWord;
    options.wantCounts = every;
    options.wantLocations = every;
    // Far above the 124 places of "zeta", so the list compared below is complete.
    options.maxLocationsPerKeyword = 100000;
    filesearch::FileSearcher searcher(options);
    filesearch::FileToSearch file;
    file.path = QFile::encodeName(out.fileName());
    file.extension = QStringLiteral(".doc");
    file.reader = formats::Reader::WordProcessor;
    const std::atomic<bool> never{false};
    const filesearch::FileOutcome outcome = searcher.search(file, never);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.found, (QStringList{QStringLiteral("zeta"), QStringLiteral("Alpha")}));
    if (!every)
        return;
    // "ZETA" and "zetas" both hold the keyword, but only the first is a whole word: 62 hits with
    // whole words, 124 without.
    const qint64 zetas = zetaParagraphs.size() * (wholeWord ? 1 : 2);
    QCOMPARE(outcome.hits.at(0).count, zetas);
    // Each of the other 59,938 paragraphs holds "alpha" once.
    QCOMPARE(outcome.hits.at(1).count, qint64(60000 - zetaParagraphs.size()));
    QCOMPARE(outcome.hits.at(2).count, qint64(0));
    QStringList places;
    // Without whole words a paragraph has two hits with the same place, so each place is kept
    // once, in order of appearance.
    for (const keywordsearch::Location& location : outcome.hits.at(0).locations)
        if (!places.contains(location.where))
            places.append(location.where);
    QStringList expected;
    for (const int p : zetaParagraphs)
        expected.append(QStringLiteral("paragraph %1").arg(p));
    QCOMPARE(places, expected);
}

// A long document of pages without paragraph ends (a PDF's text) is lowered
// in pieces: the pages are found and named as from the whole text.
void TestFileSearcher::longPagedDocumentLoweredByPages()
{
    // 3,000 pages of 500 characters (the form feed included), in many pieces.
    const QString plain = QStringLiteral("plain words\n").repeated(41).leftJustified(499, QLatin1Char(' '));
    const QString zeta = QStringLiteral("ZETA on this page\n").leftJustified(499, QLatin1Char('.'));
    // The first and last page, and two neighbours in the middle: page 2098 begins at character
    // 2097 * 500 = 1,048,500, counted from 0, page 2099 at 1,049,000.
    const QVector<int> zetaPages{1, 2098, 2099, 3000};
    formats::DocumentText document;
    document.pageName = QStringLiteral("page");
    for (int page = 1; page <= 3000; ++page)
        document.text += (zetaPages.contains(page) ? zeta : plain) + QLatin1Char('\f');
    // The positions rest on pages of exactly 500 characters; a change to either page text that
    // broke this would fail here.
    QCOMPARE(document.text.size(), 3000 * 500);
    keywordsearch::MatchOptions options;
    options.keywords = QStringList{QStringLiteral("zeta"), QStringLiteral("Plain")};
    options.caseRule = keywordsearch::CaseRule::Insensitive;
    options.wantCounts = true;
    options.wantLocations = true;
    options.maxLocationsPerKeyword = 100000;
    filesearch::FileSearcher searcher(options);
    const std::atomic<bool> never{false};
    // The document is handed over already read, so this covers the search alone and needs no PDF
    // file.
    const filesearch::FileOutcome outcome = searcher.searchReadDocument(document, never);
    QCOMPARE(outcome.found, (QStringList{QStringLiteral("zeta"), QStringLiteral("Plain")}));
    QCOMPARE(outcome.hits.at(0).count, qint64(zetaPages.size()));
    // 41 * 2996 = 122,836 hits, more than the 100,000 locations allowed per keyword: the limit
    // must not cap the count.
    QCOMPARE(outcome.hits.at(1).count, qint64(41 * (3000 - zetaPages.size())));
    QStringList places;
    // Each of these pages holds the keyword once, so the places need no weeding out of repeats.
    for (const keywordsearch::Location& location : outcome.hits.at(0).locations)
        places.append(location.where);
    QCOMPARE(places, (QStringList{QStringLiteral("page 1"), QStringLiteral("page 2098"),
                                  QStringLiteral("page 2099"), QStringLiteral("page 3000")}));
}

QTEST_GUILESS_MAIN(TestFileSearcher)
#include "tst_filesearcher.moc"
