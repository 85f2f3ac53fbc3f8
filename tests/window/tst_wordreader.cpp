// The word-processor reader, driven through the real worker over a scripted
// automation adapter.
#include "searchfilesthread.h"
#include "support/scriptedsearch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using scripted::Document;

namespace {

// Log lines of the reader are looked up by this exact signature, so it has to follow any change to
// the function's name or parameters.
const QString kReader = QStringLiteral("bool searchFilesThread::parseAndSearchInWordFiles(QStringList&, QString)");

Document documentOf(const QStringList& items)
{
    Document document;
    document.items = items;
    return document;
}

// Builds the line the reader logs first for each file. The two spaces and the quotes belong to the
// logged text and are compared exactly.
QString pathLine(const QString& path)
{
    return QStringLiteral("File Path =  \"%1\"").arg(path);
}

// One search of this reader's files over a scripted adapter.
struct Search : ScriptedSearch {
    // Ties the shared search set-up to this reader: its log name, the two extensions to request
    // and the signal for a missing application.
    Search() : ScriptedSearch(kReader, {".docx", ".odt"}, &searchFilesThread::signalWordApplicationNotInstalled) {}
};

} // namespace

class WordReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every test runs over the scripted adapter and again through the COM
    // adapter over the ActiveQt stand-in, whose server is the same script:
    // the calls and the results must be the same.
    void initTestCase_data() { scripted::addRouteRows(); }
    // Runs before every test and every data row, so each begins on the route of the current row.
    void init() { scripted::takeRouteOfRow(); }

    void missingApplicationEndsTheSearch()
    {
        Search search;
        search.touch({"a.docx", "b.docx", "c.odt"});
        for (const QString& name : QStringList{"a.docx", "b.docx", "c.odt"})
            search.factory->addDocument(name, documentOf({"needle"}));
        search.factory->setApplicationMissing("Word.Application");

        QVERIFY(search.run({"needle"}));

        QCOMPARE(search.processing.count(), 1);
        // Which of the three files comes first depends on the directory, so the expected path is
        // built from the name that was announced.
        const QString visited = search.path(search.processing.first().at(0).toString());
        QCOMPARE(search.readerLines(),
                 QStringList({pathLine(visited), "Failed to initialise Documents pointer for Word files"}));
        QCOMPARE(search.errorLines(), 1);
        QCOMPARE(search.notInstalled.count(), 1);
        // No document was opened, so there is nothing to close, while Quit() is still called for
        // the one attempt.
        QCOMPARE(search.factory->count("Close()"), 0);
        QCOMPARE(search.factory->count("Quit()"), 1);
        QCOMPARE(search.found.count(), 0);
        QCOMPARE(search.notReadable.count(), 0);
    }

    void searchesTheJoinedItemTexts_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QList<int>>("nullItems");
        QTest::addColumn<bool>("nullWords");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("expected");

        const QList<int> none;
        // The joined text is "Hello World". "O w" matches because case is ignored and is recorded
        // as typed; "oW" fails because the space belongs to the first item.
        QTest::newRow("items joined with nothing between")
            << QStringList{"Hello ", "World"} << none << false << QStringList{"o W", "O w", "oW"}
            << QStringList{"o W", "O w"};
        QTest::newRow("keyword order, not document order")
            << QStringList{"alpha ", "and ", "beta"} << none << false << QStringList{"beta", "alpha"}
            << QStringList{"beta", "alpha"};
        // The bytes C4 B0 are the dotted capital I, which lowers to i followed by the combining
        // dot CC 87. So "i" with that dot and "stan" matches, plain "istan" does not, and "RLD i"
        // matches because it ends before the dot.
        QTest::newRow("letters beyond ASCII after an ASCII start")
            << QStringList{"HELLO ", "WÖRLD ", QString::fromUtf8("\xC4\xB0STANBUL")} << none << false
            << QStringList{"o wö", "RLD i", QString::fromUtf8("i\xCC\x87stan"), "istan"}
            << QStringList{"o wö", "RLD i", QString::fromUtf8("i\xCC\x87stan")};
        QTest::newRow("case variants both recorded")
            << QStringList{"Tax"} << none << false << QStringList{"Tax", "tax"} << QStringList{"Tax", "tax"};
        QTest::newRow("typed twice, recorded once")
            << QStringList{"x", "x"} << none << false << QStringList{"x", "y", "x"} << QStringList{"x"};
        // Items are counted from 1, so the 2 removes "XX" and the joined text is "Hello".
        QTest::newRow("an item that cannot be obtained is empty")
            << QStringList{"Hel", "XX", "lo"} << QList<int>{2} << false << QStringList{"hello", "xx"}
            << QStringList{"hello"};
        // The empty text contains the empty keyword but not "x", so a document without words can
        // still give a match.
        QTest::newRow("zero words: keywords meet the empty text")
            << QStringList() << none << false << QStringList{"", "x"} << QStringList{""};
        QTest::newRow("no word collection: the empty text")
            << QStringList{"abc"} << none << true << QStringList{"abc", ""} << QStringList{""};
    }

    void searchesTheJoinedItemTexts()
    {
        QFETCH(QStringList, items);
        QFETCH(QList<int>, nullItems);
        QFETCH(bool, nullWords);
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, expected);
        Document document = documentOf(items);
        document.nullItems = QSet<int>(nullItems.begin(), nullItems.end());
        document.nullWords = nullWords;
        Search search;
        search.touch({"letter.docx"});
        search.factory->addDocument("letter.docx", document);

        QVERIFY(search.run(keywords));

        QCOMPARE(search.foundKeywords(), expected);
        QCOMPARE(search.found.count(), expected.isEmpty() ? 0 : 1);
        QCOMPARE(search.factory->callsStartingWith("Open(const QString&) "),
                 QStringList{search.path("letter.docx")});
        // An item that cannot be obtained still counts as asked for, so the number equals all
        // items, and it is zero when there is no word collection.
        QCOMPARE(search.factory->callsStartingWith("Item(int) ").size(), nullWords ? 0 : items.size());
        QCOMPARE(search.readerLines(), QStringList{pathLine(search.path("letter.docx"))});
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 1);
        QCOMPARE(search.factory->count("write DisplayAlerts=false"), 2);
    }

    // flagCall names the adapter call during which the flags are set. Setting them in "Item(int)
    // 2" lets the second word be read and stops before the third, hence two queries.
    void flagsEndCollectingAndMatching_data()
    {
        QTest::addColumn<QString>("flagCall");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QStringList>("flagLines");
        QTest::addColumn<int>("itemsQueried");

        const QString skipping = "Skipping current file";
        const QString stopping = "Stopping thread";
        const QStringList items{"alpha ", "beta ", "gamma"};
        // Seen before the third word and again at the first keyword; the text
        // collected so far ("alpha beta ") is not searched.
        QTest::newRow("skip while collecting") << "Item(int) 2" << items << QStringList{"alpha", "beta"}
                                               << true << false << repeated(2, skipping) << 2;
        QTest::newRow("stop while collecting") << "Item(int) 2" << items << QStringList{"alpha"} << false
                                               << true << repeated(2, stopping) << 2;
        // Each check logs the stop before the skip. The pair appears twice, once from the word
        // loop and once from the first keyword.
        QTest::newRow("both while collecting") << "Item(int) 2" << items << QStringList{"alpha"} << true
                                               << true
                                               << QStringList({stopping, skipping, stopping, skipping}) << 2;
        // With no keyword to look for, the second check never happens and a single line remains.
        QTest::newRow("skip with no keywords") << "Item(int) 2" << items << QStringList() << true << false
                                               << repeated(1, skipping) << 2;
        // No word, no check in the word loop: only the first keyword sees it.
        QTest::newRow("skip with zero words") << "Count()" << QStringList() << QStringList{"", "x"} << true
                                              << false << repeated(1, skipping) << 0;
    }

    void flagsEndCollectingAndMatching()
    {
        QFETCH(QString, flagCall);
        QFETCH(QStringList, items);
        QFETCH(QStringList, keywords);
        QFETCH(bool, skip);
        QFETCH(bool, stop);
        QFETCH(QStringList, flagLines);
        QFETCH(int, itemsQueried);
        Search search;
        search.touch({"letter.docx"});
        search.factory->addDocument("letter.docx", documentOf(items));
        search.factory->onCall = [&](const QString& call) {
            // The whole call text has to be equal, so the flags are set at that one call and the
            // other calls pass through unchanged.
            if (call != flagCall)
                return;
            if (skip)
                search.worker.skipCurrentFile();
            if (stop)
                search.worker.stopThread();
        };

        QVERIFY(search.run(keywords));

        QCOMPARE(search.readerLines(), QStringList{pathLine(search.path("letter.docx"))} + flagLines);
        QCOMPARE(search.factory->callsStartingWith("Item(int) ").size(), itemsQueried);
        // "alpha" was collected before the flag was seen, yet it is not reported: a file cut short
        // gives no partial result.
        QCOMPARE(search.found.count(), 0);
        // A skip or a stop ends the reading but not the clean-up, so the document is closed and
        // the application quit as after a full read.
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 1);
    }

    void fileThatWillNotOpenIsReportedAndTheSearchGoesOn_data()
    {
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QString>("reason");
        QTest::newRow("with an exception") << "word/document.xml is missing" << "word/document.xml is missing";
        // An empty exception text stands for an open that fails without giving a reason, and the
        // reader then reports its own wording.
        QTest::newRow("without an exception") << "" << "the file could not be opened";
    }

    void fileThatWillNotOpenIsReportedAndTheSearchGoesOn()
    {
        QFETCH(QString, exception);
        QFETCH(QString, reason);
        Search search;
        search.touch({"broken.docx", "fine.odt"});
        search.factory->setUnopenable("broken.docx", exception);
        search.factory->addDocument("fine.odt", documentOf({"needle"}));

        QVERIFY(search.run({"needle"}));

        QCOMPARE(search.notReadable.count(), 1);
        QCOMPARE(search.notReadable.first().at(0).toString(), search.path("broken.docx"));
        QCOMPARE(search.notReadable.first().at(1).toString(), reason);
        // A file that will not open goes to the user through the signal alone; unlike a missing
        // application it writes no error line.
        QCOMPARE(search.errorLines(), 0);
        QCOMPARE(search.processing.count(), 2);
        QCOMPARE(search.found.count(), 1);
        QCOMPARE(search.found.first().at(0).toString(), search.path("fine.odt"));
        // Only fine.odt was opened, so there is one Close(). Quit() is called twice because each
        // file has its own application session, including the one that failed.
        QCOMPARE(search.factory->count("Close()"), 1);
        QCOMPARE(search.factory->count("Quit()"), 2);
    }

    void itemsAreReleasedOnceRead()
    {
        Search search;
        search.touch({"long.docx"});
        search.factory->addDocument("long.docx", documentOf(repeated(500, "word ")));

        // The keyword spans two items, so it is found only if their texts were joined.
        QVERIFY(search.run({"word word"}));

        QCOMPARE(search.foundKeywords(), QStringList{"word word"});
        QCOMPARE(search.factory->callsStartingWith("Item(int) ").size(), 500);
        // A peak of one means that each item is released before the next is obtained. A reader
        // that kept them until the end would reach 500 here.
        QCOMPARE(search.factory->peakAlive(scripted::Kind::Item), 1);
        // The peak says nothing about what is left over, so each kind of object is also checked to
        // be gone after the search.
        for (scripted::Kind kind : {scripted::Kind::Application, scripted::Kind::Document,
                                    scripted::Kind::Words, scripted::Kind::Item})
            QCOMPARE(search.factory->alive(kind), 0);
    }
};

QTEST_GUILESS_MAIN(WordReaderTest)
#include "tst_wordreader.moc"
