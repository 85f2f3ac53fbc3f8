/*
 * Checks walk::GlobSet with two tables: globs with a path and the expected verdict, and malformed
 * globs with the exact message they must give. Each row builds a fresh set, so rows share no
 * state, and adds its globs in the order listed, which matters because the last matching glob
 * decides. The verdict tells whether the path is passed over, so true stands for a path left out
 * and false for one that is taken or entered.
 */
#include "engine/globset.h"

#include <QtTest>

Q_DECLARE_METATYPE(QByteArrayList)

class GlobSetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decidesWhatIsPassedOver_data()
    {
        QTest::addColumn<QByteArrayList>("globs");
        QTest::addColumn<QByteArray>("path"); // below the root
        QTest::addColumn<bool>("isDirectory");
        QTest::addColumn<bool>("passedOver");
        // Lets the rows give the path as a plain literal and the globs as a braced list.
        const auto row = [](const char* name, QByteArrayList globs, const char* path, bool isDirectory,
                            bool passedOver) {
            QTest::newRow(name) << globs << QByteArray(path) << isDirectory << passedOver;
        };
        row("a name at any depth", {"*.txt"}, "a/b/c.txt", false, false);
        // One glob without "!" is enough to pass over each file that matches none.
        row("another extension", {"*.txt"}, "a/c.csv", false, true);
        // The folder matches no glob either, but passing over it would lose the .txt files below
        // it.
        row("folders are entered", {"*.txt"}, "a", true, false);
        row("negated", {"!*.txt"}, "a/c.txt", false, true);
        // With negated globs alone, a file that matches none is taken, the opposite of the row
        // with "*.txt" alone.
        row("negated only: the rest is taken", {"!*.txt"}, "a/c.csv", false, false);
        row("alternatives", {"*.{txt,docx}"}, "x.docx", false, false);
        row("no alternative", {"*.{txt,docx}"}, "x.doc", false, true);
        row("* stays in its folder", {"notes/*.txt"}, "notes/deep/a.txt", false, true);
        row("a / anchors below the root", {"notes/*.txt"}, "x/notes/a.txt", false, true);
        row("in the folder", {"notes/*.txt"}, "notes/a.txt", false, false);
        row("**/ at any depth", {"**/notes/*.txt"}, "x/y/notes/a.txt", false, false);
        row("**/ for no folder", {"**/notes/*.txt"}, "notes/a.txt", false, false);
        row("/**/ for no folder", {"a/**/b.txt"}, "a/b.txt", false, false);
        row("/**/ for folders", {"a/**/b.txt"}, "a/x/y/b.txt", false, false);
        row("/** inside", {"notes/**"}, "notes/deep/a.txt", false, false);
        row("/** not the folder itself", {"notes/**"}, "notes", false, true);
        row("folders only", {"!notes/"}, "x/notes", true, true);
        row("folders only, not a file", {"!notes/"}, "x/notes", false, false);
        row("class", {"[ab].txt"}, "b.txt", false, false);
        row("not in the class", {"[ab].txt"}, "c.txt", false, true);
        row("negated class", {"[!ab].txt"}, "c.txt", false, false);
        row("range", {"[0-9][0-9].txt"}, "42.txt", false, false);
        // The "e" is written \x65 because a plain one would be read as a further digit of \xa9.
        // The two bytes of "é" must count as one member of the class.
        row("a character of the class in UTF-8", {"caf[\xc3\xa9\x65].txt"}, "caf\xc3\xa9.txt", false, false);
        row("? is one character", {"?.txt"}, "\xc3\xa9.txt", false, false);
        row("? is not two", {"?.txt"}, "ab.txt", false, true);
        row("? is not /", {"a?b.txt"}, "a/b.txt", false, true);
        row("the last glob decides", {"*.txt", "!secret.txt"}, "secret.txt", false, true);
        // The same two globs as in the row above, in the other order, with the opposite verdict.
        row("the last glob decides again", {"!secret.txt", "*.txt"}, "secret.txt", false, false);
        row("a leading / anchors a name", {"/top.txt"}, "sub/top.txt", false, true);
        row("anchored at the root", {"/top.txt"}, "top.txt", false, false);
        // The C++ literal doubles the backslash; the glob itself is a\*b.txt.
        row("an escaped *", {"a\\*b.txt"}, "axb.txt", false, true);
        row("an escaped * itself", {"a\\*b.txt"}, "a*b.txt", false, false);
        row("** inside a name is *", {"a**b.txt"}, "a/x/b.txt", false, true);
    }

    void decidesWhatIsPassedOver()
    {
        QFETCH(QByteArrayList, globs);
        QFETCH(QByteArray, path);
        QFETCH(bool, isDirectory);
        QFETCH(bool, passedOver);
        walk::GlobSet set;
        for (const QByteArray& glob : globs) {
            QString error;
            // A glob refused by mistake fails the row with the set's own message, before any
            // verdict is compared.
            QVERIFY2(set.add(glob, error), qPrintable(error));
        }
        QCOMPARE(set.passesOver(path, isDirectory), passedOver);
    }

    void refusesWhatIsNotAGlob_data()
    {
        QTest::addColumn<QByteArray>("glob");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unclosed group") << QByteArray("*.{txt") << "unclosed alternate group; missing '}'";
        QTest::newRow("nested groups") << QByteArray("{a,{b,c}}") << "nested alternate groups are not allowed";
        QTest::newRow("unclosed class") << QByteArray("[ab.txt") << "unclosed character class; missing ']'";
        // A "]" directly after "[" is a member of the class and does not close it, so the message
        // is that of an unclosed class.
        QTest::newRow("empty class") << QByteArray("[]") << "unclosed character class; missing ']'";
        QTest::newRow("a range downwards") << QByteArray("[z-a].txt") << "invalid range; 'z' > 'a'";
        QTest::newRow("dangling escape") << QByteArray("a\\") << "dangling '\\'";
    }

    void refusesWhatIsNotAGlob()
    {
        QFETCH(QByteArray, glob);
        QFETCH(QString, reason);
        walk::GlobSet set;
        QString error;
        QVERIFY(!set.add(glob, error));
        QCOMPARE(error, reason);
        // A refused glob must leave nothing behind in the set, or it would go on to affect later
        // verdicts.
        QVERIFY(set.isEmpty());
    }
};

QTEST_GUILESS_MAIN(GlobSetTest)
#include "tst_globset.moc"
