// dorvale-search from the outside (the built program over small trees) and
// from the inside (the command run in-process, for the status line).
#include "cli/searchcommand.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <sys/stat.h>

namespace {

// The initial values stand for a run that went wrong: a program that did not start, or was killed
// for taking too long, keeps exit code -1 and CrashExit, so the comparisons of exit code and
// status in the tests fail without a check of their own. Output stays in bytes because paths in it
// need not be valid UTF-8.
struct ProgramResult
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    // Sorted, so the expected list must be sorted too before it is compared. Decoding as UTF-8
    // damages Latin-1 names; tests whose output holds such names use sortedLines() on the bytes
    // instead.
    QStringList outLines() const
    {
        QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    // Kept in the order of printing, unlike outLines(): commandLines() compares the messages in
    // sequence, and tooManyJobsAreCapped() takes the first line apart from the rest.
    QStringList errLines() const
    {
        return QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Blocks until the program ends. An empty workingDirectory leaves the program in the test's own
// folder. Arguments pass through QString, so one that is not valid UTF-8 has to be made by a
// shell, as latin1FolderAsPath() does.
ProgramResult runProgram(const QStringList& arguments, const QString& workingDirectory = QString())
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // No shell stands between: the list reaches the program as it is, so that "", " \t " and
    // "*.txt" arrive unsplit and unexpanded.
    process.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments);
    ProgramResult result;
    if (!process.waitForStarted(10000))
        return result;
    // While it waits, QProcess also drains both pipes into its buffers. A program that prints more
    // than a pipe holds therefore does not block, and the output can be read after the end.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Collects the killed child before QProcess is destroyed; destroying it while still
        // running would print a warning of its own.
        process.waitForFinished();
        return result;
    }
    // The exit code means something only with NormalExit, so both are handed back.
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Byte counterpart of outLines(), for output with names that are not UTF-8. A final newline leaves
// an empty last piece, which is removed: "b\na\n" splits into "b", "a", "" and comes back as "a",
// "b". Blank lines in the output are dropped the same way and go unnoticed by the callers.
QByteArrayList sortedLines(const QByteArray& out)
{
    QByteArrayList lines = out.split('\n');
    lines.removeAll(QByteArray());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Makes the missing parent folders, so "/sub/deep/b.txt" needs no preparation; if they cannot be
// made, the open fails and the result is false. An existing file is overwritten. The content is a
// QByteArray so that it can hold NUL and Latin-1 bytes.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The comparison catches a short write. The file is closed, and its buffer flushed, when it
    // goes out of scope on return, so a program started afterwards sees the whole content.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// QtTest runs the private slots in the order of declaration, and pairs each name_data() with
// name() wherever the two stand. Tests share m_tree and only read it; those that need other files,
// permissions or sizes build a folder of their own. A file added to m_tree can change the expected
// output of many rows.
class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Run once before the first test. If a check in it fails, QtTest does not go on to the tests,
    // which would otherwise fail one by one on a half-built tree.
    void initTestCase();
    // Run once after the last test, while m_tree still exists.
    void cleanupTestCase();

    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void shellCompletions();

    void commandLines_data();
    void commandLines();
    void latin1FolderAsPath();
    void keywordsThatAreNotUtf8AreRefused_data();
    void keywordsThatAreNotUtf8AreRefused();
    void statsNameWhatWasPassedOver();
    void nullSeparatedRecords();
    void jsonLines();
    void locationsInEachFamily();
    void commandLineFamilies();
    void unreadableFolderIsNamed();
    void unreadableFilesAreReported();
    void outputFileIsNotSearched();
    void mixedTreeOfFixtures();
    void filesReadByWhatTheyHold();
    void damagedSheetIsNamedAndTheOthersSearched();
    void emptySheetsHoldOneEmptyCell_data();
    void macroSheetsAreReadLikeWorksheets_data();
    void defaultPasswordWorkbooksAreRead_data();
    void defaultPasswordWorkbooksAreRead();
    void macroSheetsAreReadLikeWorksheets();
    void emptySheetsHoldOneEmptyCell();
    void everyJobCountPrintsTheSameBytes_data();
    void everyJobCountPrintsTheSameBytes();
    void reports();
    void interruptPrintsWhatWasFound_data();
    void interruptPrintsWhatWasFound();
    void reportsSurviveAClosedPipeAndSpreadsheets();
    void statusLineOnTerminalOnly();
    void tooManyJobsAreCapped();
    void manyFoldersUnderFewDescriptors();
    void globsTakeWhatRgTakes_data();
    void globsTakeWhatRgTakes();

private:
    // The tree most rows search, filled by initTestCase(). Its folder is removed when the test
    // object is destroyed, after cleanupTestCase().
    QTemporaryDir m_tree;
    // Holds the target of m_tree's link.txt. It lies in a folder of its own so that the word
    // "outsider" can be reached from the tree only by following the link.
    QTemporaryDir m_outside;
};

// Builds the shared tree. The words and their positions are relied on by number further down:
// "beta" at 1:11 in jsonLines(), "Gamma" at 2:1 and 3:1 in reports(), and the counts in
// commandLines_data(). Change a line here and those must change with it.
void TestCli::initTestCase()
{
    // Without this check a program that was not built would show up as exit code -1 in test after
    // test.
    QVERIFY(QFileInfo::exists(QStringLiteral(DORVALE_SEARCH_PROGRAM)));
    QVERIFY(m_tree.isValid());
    QVERIFY(m_outside.isValid());
    const QString root = m_tree.path();
    // "Gamma, delta" serves twice: as a keyword that holds a comma, and as a snippet that a CSV
    // cell must quote.
    QVERIFY(writeFile(root + "/a.txt", "alpha and beta\nGamma, delta\n"));
    // One "Gamma" and one "gamma": one occurrence in the case given, two with -i.
    QVERIFY(writeFile(root + "/sub/deep/b.txt", "Gamma gamma\n"));
    // Lies in a hidden folder, which the walk enters. The expected rows have it found by "beta"
    // without any option for hidden files.
    QVERIFY(writeFile(root + "/.hidden/c.rtf", "{\\rtf1 beta}\n"));
    // Holds none of the keywords the rows use, so it is listed only by --missing and
    // --files-without-match.
    QVERIFY(writeFile(root + "/d.txt", "nothing to see\n"));
    // "alphabet" contains "alpha" but not as a whole word, which is what the -w row turns on; the
    // blank in the name tests completion and null-separated output.
    QVERIFY(writeFile(root + "/f f.txt", "alphabet\n"));
    // An extension without a reader of its own: read by the text family, left out by txt, and an
    // error when named as a path with only excel and txt chosen.
    QVERIFY(writeFile(root + "/notes.md", "alpha\n"));
    // Searched like the other files and also given to -f. As a keyword file its blank line must
    // not become an empty keyword, and the carriage return must not become part of "Gamma".
    QVERIFY(writeFile(root + "/keywords.lst", "alpha\n\nGamma\r\n"));
    QVERIFY(writeFile(root + "/README", "alpha\n"));
    // The length is given because the literal has a NUL in it: 11 letters and blanks, then three
    // control bytes, make 14. Built without it, the array would end at the NUL, and the file would
    // be plain text that matches "alpha".
    QVERIFY(writeFile(root + "/blob.bin", QByteArray("alpha Gamma\0\x01\x02", 14)));
    // The one file of this tree in which the rows find "harbourlight", and the one document that
    // is not text.
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/docx/lowriter.docx"), root + "/report.docx"));
    // Names in Latin-1, not valid UTF-8: a file and a folder.
    const QByteArray rootBytes = QFile::encodeName(root);
    {
        // The hex escape ends at the first character that is not a hex digit, here 's' and '.'. A
        // letter from a to f straight after it would be swallowed into the escape.
        const QByteArray resume = rootBytes + "/r\xe9sum\xe9.txt";
        // The POSIX calls take the name as bytes. A QFile would take it as a QString, which cannot
        // carry a lone 0xE9 byte.
        const int fd = ::open(resume.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // QCOMPARE wants the same type on both sides, hence the cast to what write() returns.
        QCOMPARE(::write(fd, "alpha\n", 6), ssize_t(6));
        ::close(fd);
        const QByteArray cafe = rootBytes + "/caf\xe9";
        QCOMPARE(::mkdir(cafe.constData(), 0755), 0);
        const int fd2 = ::open((cafe + "/e.txt").constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        QVERIFY(fd2 >= 0);
        QCOMPARE(::write(fd2, "beta\n", 5), ssize_t(5));
        ::close(fd2);
    }
    // A link to a file out of the tree.
    QVERIFY(writeFile(m_outside.path() + "/outside.txt", "outsider\n"));
    // link.txt has the extension of a text file, so it is left out of a search because it is a
    // link and not because of its type.
    QCOMPARE(::symlink(QFile::encodeName(m_outside.path() + "/outside.txt").constData(),
                       QFile::encodeName(root + "/link.txt").constData()),
             0);
}

// Runs before m_tree is destroyed, so that the automatic removal meets only names it can handle.
// The file goes before its folder, since rmdir() takes only an empty one.
void TestCli::cleanupTestCase()
{
    // QDir cannot name what is not valid UTF-8: those go by their bytes.
    const QByteArray root = QFile::encodeName(m_tree.path());
    ::unlink((root + "/r\xe9sum\xe9.txt").constData());
    ::unlink((root + "/caf\xe9/e.txt").constData());
    ::rmdir((root + "/caf\xe9").constData());
}

// The tree's path can be used in the rows because initTestCase() has run by the time QtTest asks
// for them.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A part of the message, not the whole of it; the program's name before it is checked
    // separately.
    QTest::addColumn<QString>("expected");
    // Texts that must not appear. They show that the checks stop at the first failure instead of
    // listing each one.
    QTest::addColumn<QStringList>("absent");

    const QString root = m_tree.path();
    // Compared letter for letter with what the program prints, "atleast" included. A change of
    // spelling here alone makes the rows fail.
    const QString types = QStringLiteral("Please select atleast one file type to search");
    const QString directory = QStringLiteral("Please select a directory to search");
    const QString keyword = QStringLiteral("Please enter a valid keyword to search");

    // The form's checks, first failing one only.
    QTest::newRow("no family, no directory, no keyword")
        << QStringList{"--types", "", "", ""} << types << QStringList{directory, keyword};
    // The families are left at their default here, so the empty path is the first thing to fail,
    // ahead of the blank keywords.
    QTest::newRow("no directory, no keyword") << QStringList{"", "  "} << directory
                                              << QStringList{types, keyword};
    // With no arguments the path falls back to the current folder, as in the row "current folder
    // by default", so what is missing is the keyword and not the directory.
    QTest::newRow("nothing at all") << QStringList{} << keyword << QStringList{types, directory};
    QTest::newRow("blank keywords") << QStringList{root, " \t "} << keyword
                                    << QStringList{types, directory};
    // /dev/null opens and reads as empty, which parts this case from a keyword file that is not
    // there.
    QTest::newRow("keyword file without keywords")
        << QStringList{"-f", "/dev/null", root} << keyword << QStringList{types, directory};
    // Each piece is blank once trimmed, so no keyword remains and the run is refused. As long as
    // one real piece remains, the empty ones only give a warning, as a row of commandLines_data()
    // shows.
    QTest::newRow("nothing but commas") << QStringList{root, " , ,"} << keyword
                                        << QStringList{types, directory};
    // Arguments the form cannot be given.
    QTest::newRow("keywords before the path, as grep has them")
        << QStringList{"alpha", "."} << QString("'alpha' is no path and '.' is: KEYWORDS come last")
        << QStringList{};
    QTest::newRow("unknown family")
        << QStringList{"--types", "excel,slides", root, "alpha"} << QString("unknown file type 'slides'")
        << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--fast", root, "alpha"}
                                    << QString("Unknown option 'fast'") << QStringList{};
    QTest::newRow("no jobs") << QStringList{"-j", "0", root, "alpha"}
                             << QString("-j needs a number of jobs") << QStringList{};
    QTest::newRow("two case rules") << QStringList{"-i", "--case-sensitive", root, "alpha"}
                                    << QString("cannot be given together") << QStringList{};
    QTest::newRow("paths only, with counts") << QStringList{"-l", "--count", root, "alpha"}
                                             << QString("-l and --count cannot be given together")
                                             << QStringList{};
    QTest::newRow("report of no known kind") << QStringList{"--report", "out.pdf", root, "alpha"}
                                             << QString("--report needs a file ending in .html or .csv")
                                             << QStringList{};
    // The file is named as it was given, followed by the system's text for the error.
    QTest::newRow("missing keyword file")
        << QStringList{"-f", root + "/nowhere.lst", root}
        << QString(root + "/nowhere.lst: No such file or directory") << QStringList{};
}

// Usage errors share one shape: exit code 2, nothing on standard output, and a message that begins
// with the program's name. A script that reads standard output can thus not mistake an error for a
// match.
void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(QStringList, absent);

    const ProgramResult result = runProgram(arguments, m_tree.path());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // 2 is kept apart from 1, which means that the search ran and found nothing.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    const QString err = QString::fromUtf8(result.err);
    QVERIFY2(err.startsWith(QStringLiteral("dorvale-search: ")), qPrintable(err));
    QVERIFY2(err.contains(expected), qPrintable(err));
    for (const QString& text : absent)
        QVERIFY2(!err.contains(text), qPrintable(err));
}

// Help that was asked for is no error: it goes to standard output with exit code 0, unlike the
// messages of usageErrors().
void TestCli::helpAndVersion()
{
    const ProgramResult help = runProgram({"--help"});
    QCOMPARE(help.exitCode, 0);
    const QString helpText = QString::fromUtf8(help.out);
    // "130" and "143" are the exit codes after SIGINT and SIGTERM, 128 plus 2 and 128 plus 15. The
    // help has to name them, and interruptPrintsWhatWasFound() checks that they are used.
    for (const char* part :
         {"Usage:", "--types <LIST>", "--json", "PATH", "KEYWORDS", "--version", "-e, --keyword",
          "-f, --keyword-file", "-i, --ignore-case", "--case-sensitive", "-w, --word", "--all",
          "--missing", "--count", "--locations", "--context <N>", "-0, --null", "--line-buffered",
          "--stats", "-s, --no-messages", "-j, --jobs <N>", "-g, --glob <GLOB>", "--exclude <GLOB>",
          "-L, --follow", "--report <FILE>", "130", "143"})
        QVERIFY2(helpText.contains(QLatin1String(part)), part);
    // QCommandLineParser offers --help-all along with its own help option; the program's help text
    // must not show it.
    QVERIFY(!helpText.contains(QLatin1String("--help-all")));

    // Compared whole, newline included, since scripts read this line. DORVALE_VERSION is a string
    // literal that the compiler joins to its neighbours.
    for (const char* option : {"--version", "-V"}) {
        const ProgramResult version = runProgram({option});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out, QByteArray("dorvale-search " DORVALE_VERSION "\n"));
        QVERIFY(version.err.isEmpty());
    }
}

// Reads the option names out of --help and asks bash for each, so an option added to the program
// without its completion fails here, with its name in the message.
void TestCli::shellCompletions()
{
    const QString bash = QStringLiteral(DORVALE_COMPLETIONS_DIR "/dorvale-search.bash");
    const QString zsh = QStringLiteral(DORVALE_COMPLETIONS_DIR "/_dorvale-search");
    QVERIFY(QFileInfo::exists(bash));
    QVERIFY(QFileInfo::exists(zsh));

    // What bash offers after a word, with the completion loaded.
    const auto offered = [&bash, this](const QStringList& words) {
        // Each call starts a fresh bash in the shared tree, where file names are completed from
        // the files of that tree.
        QProcess shell;
        shell.setWorkingDirectory(m_tree.path());
        // Sets the variables bash itself sets before it calls a completion function. Word 0 is the
        // program, so the index of the last word equals words.size(): {"--types", "excel,w"} gives
        // index 2. With {"--types", ""} the array ends at index 1 and index 2 reads as empty, as
        // when the cursor stands after a blank. The words go in unquoted, so one with blanks would
        // be split by the shell.
        shell.start(QStringLiteral("bash"),
                    {"-c", QStringLiteral("source '%1'; COMP_WORDS=(dorvale-search %2); COMP_CWORD=%3; "
                                          "_dorvale_search; printf '%s\\n' \"${COMPREPLY[@]}\"")
                               .arg(bash, words.join(QLatin1Char(' ')))
                               .arg(words.size())});
        shell.waitForFinished(10000);
        // Without any reply printf still prints one empty line; skipping empty parts turns that
        // into an empty list.
        return QString::fromUtf8(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QString help = QString::fromUtf8(runProgram({"--help"}).out);
    const QStringList everyOption = offered({"-"});
    // Takes the lines of the help that begin with two blanks and an option. "  -e, --keyword"
    // gives "-e" and "--keyword"; "  --json" gives an empty first capture. The multiline option
    // lets ^ match at each line and not just at the start of the text.
    QRegularExpression optionName(QStringLiteral("^  (?:(-\\w), )?(--[\\w-]+)"),
                                  QRegularExpression::MultilineOption);
    int options = 0;
    // next() in the body moves the iterator on; the loop's own step only counts the options seen.
    for (auto match = optionName.globalMatch(help); match.hasNext(); ++options) {
        const QRegularExpressionMatch option = match.next();
        QVERIFY2(everyOption.contains(option.captured(2)), qPrintable(option.captured(2)));
        if (!option.captured(1).isEmpty())
            QVERIFY2(everyOption.contains(option.captured(1)), qPrintable(option.captured(1)));
    }
    // If the layout of the help changed and the expression matched nothing, the loop would pass
    // without checking anything. This count prevents that.
    QVERIFY(options > 20);
    QCOMPARE(offered({"--loc"}), QStringList{"--locations"});
    // Only the piece after the last comma is completed, and the reply carries the pieces before
    // it, since bash replaces the whole word.
    QCOMPARE(offered({"--types", "excel,w"}), QStringList{"excel,word"});
    // Sorted because the order in which the families are offered is not what is tested.
    QStringList families = offered({"--types", ""});
    families.sort();
    QCOMPARE(families, (QStringList{"all", "archive", "excel", "mail", "opendocument", "pdf", "presentation", "text",
                                    "txt", "word"}));
    // The reply ends in "=", ready for the value that follows it.
    QCOMPARE(offered({"--limit", "xml-d"}), QStringList{"xml-depth="});
    // A name with a blank is one word.
    QCOMPARE(offered({"f"}), QStringList{"f f.txt"});

    QProcess zshCheck;
    // -n makes zsh parse the file without running it, so this finds syntax errors only. Where zsh
    // cannot be started the check is passed over and the test still passes.
    zshCheck.start(QStringLiteral("zsh"), {"-n", zsh});
    if (zshCheck.waitForStarted(5000)) {
        QVERIFY(zshCheck.waitForFinished(10000));
        QCOMPARE(zshCheck.exitCode(), 0);
    }
}

// Each row is one run in m_tree. Without a path argument the printed paths are relative, "a.txt";
// with "." they keep that prefix, "./a.txt". The expected lines are bytes because two of the names
// are not valid UTF-8.
void TestCli::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in the tree
    QTest::addColumn<QByteArrayList>("expected"); // lines of standard output, in any order
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages"); // lines of standard error, each after the program's name

    const QByteArray resume("r\xe9sum\xe9.txt");
    const QByteArray cafe("caf\xe9/e.txt");
    // Six files hold "alpha" in this case. blob.bin does too, but is passed over as binary, and
    // link.txt is not followed.
    QTest::newRow("current folder by default")
        << QStringList{"alpha"}
        << QByteArrayList{"a.txt\talpha", "f f.txt\talpha", resume + "\talpha", "notes.md\talpha",
                          "keywords.lst\talpha", "README\talpha"}
        << 0 << QStringList{};
    // Text by content: names of no known extension, binary ones passed over.
    QTest::newRow("text takes every file whose content is text")
        << QStringList{"--types", "text", "-e", "alpha", "-e", "Gamma"}
        << QByteArrayList{"a.txt\talpha,Gamma", "f f.txt\talpha", resume + "\talpha", "notes.md\talpha",
                          "keywords.lst\talpha,Gamma", "sub/deep/b.txt\tGamma", "README\talpha"}
        << 0 << QStringList{};
    // notes.md, README and keywords.lst hold the keywords as well, but txt goes by the extension
    // and leaves them out without a message.
    QTest::newRow("txt takes .txt and .rtf only")
        << QStringList{"--types", "txt", "-e", "alpha", "-e", "Gamma"}
        << QByteArrayList{"a.txt\talpha,Gamma", "f f.txt\talpha", resume + "\talpha", "sub/deep/b.txt\tGamma"}
        << 0 << QStringList{};
    // The blanks around each piece are trimmed; empty pieces are left out
    // with a warning, as they would match every file.
    QTest::newRow("comma list of the form, trimmed")
        << QStringList{".", " alpha, beta,gamma "}
        << QByteArrayList{"./a.txt\talpha,beta", "./.hidden/c.rtf\tbeta", "./caf\xe9/e.txt\tbeta",
                          "./sub/deep/b.txt\tgamma", "./f f.txt\talpha", "./" + resume + "\talpha",
                          "./notes.md\talpha", "./keywords.lst\talpha", "./README\talpha"}
        << 0 << QStringList{};
    // The list splits into four pieces, "harbourlight", "", " " and "". Pieces are counted from 1,
    // so the warnings name 2, 3 and 4. A warning leaves the exit code at 0.
    QTest::newRow("empty pieces are left out")
        << QStringList{"--types", "word", "harbourlight,, ,"}
        << QByteArrayList{"report.docx\tharbourlight"} << 0
        << QStringList{"warning: keyword 2 of the comma list is empty and is left out",
                       "warning: keyword 3 of the comma list is empty and is left out",
                       "warning: keyword 4 of the comma list is empty and is left out"};
    // The blank before "bet" must match too: caf\xe9/e.txt begins with "beta" and is not listed.
    // In c.rtf the blank is the one that ends the \rtf1 control word, so the match shows that the
    // file is searched as it is written and not as formatted text.
    QTest::newRow("-e keeps its blanks")
        << QStringList{"-e", " bet", "--types", "txt"} << QByteArrayList{"a.txt\t bet", ".hidden/c.rtf\t bet"} << 0
        << QStringList{};
    // Only the positional list is split at commas; what follows -e is one keyword.
    QTest::newRow("a keyword with a comma") << QStringList{"-e", "Gamma, delta"}
                                            << QByteArrayList{"a.txt\tGamma, delta"} << 0 << QStringList{};
    // The found lists read "alpha,Gamma", without a carriage return, though the second keyword's
    // line in the file ends in \r\n.
    QTest::newRow("keywords from a file, in file order")
        << QStringList{"-f", "keywords.lst", "--types", "txt"}
        << QByteArrayList{"a.txt\talpha,Gamma", "f f.txt\talpha", resume + "\talpha",
                          "sub/deep/b.txt\tGamma"}
        << 0 << QStringList{};
    // The output spells the keyword as it was given, GAMMA, and not as it stands in the file.
    QTest::newRow("text in any case") << QStringList{"-i", "-e", "GAMMA", "--types", "txt"}
                                      << QByteArrayList{"a.txt\tGAMMA", "sub/deep/b.txt\tGAMMA"} << 0
                                      << QStringList{};
    // The same word in two spellings: only the one that stands in the document is listed.
    QTest::newRow("documents in the case given")
        << QStringList{"--case-sensitive", "-e", "HARBOURLIGHT", "-e", "harbourlight"}
        << QByteArrayList{"report.docx\tharbourlight"} << 0 << QStringList{};
    // "f f.txt" holds "alphabet" and so drops out, while a.txt and the Latin-1 name stay.
    QTest::newRow("whole words") << QStringList{"-w", "-e", "alpha", "--types", "txt"}
                                 << QByteArrayList{"a.txt\talpha", resume + "\talpha"} << 0 << QStringList{};
    // a.txt is the only file with both words; files with just one of them are not listed.
    QTest::newRow("every keyword") << QStringList{"--all", "-e", "alpha", "-e", "beta"}
                                   << QByteArrayList{"a.txt\talpha,beta"} << 0 << QStringList{};
    // A file is listed if it lacks at least one keyword, with the ones it lacks. a.txt holds both
    // and does not appear; d.txt holds neither and is listed with both.
    QTest::newRow("missing keywords")
        << QStringList{"--missing", "-e", "alpha", "-e", "beta", "--types", "txt"}
        << QByteArrayList{"d.txt\talpha,beta", "f f.txt\tbeta", resume + "\tbeta",
                          "sub/deep/b.txt\talpha,beta", ".hidden/c.rtf\talpha", cafe + "\talpha"}
        << 0 << QStringList{};
    QTest::newRow("paths only") << QStringList{"-l", "-e", "Gamma"}
                                << QByteArrayList{"a.txt", "sub/deep/b.txt", "keywords.lst"} << 0 << QStringList{};
    // The same six files as in the row "missing keywords", here without their keywords.
    QTest::newRow("paths of files that lack a keyword")
        << QStringList{"--files-without-match", "-e", "alpha", "-e", "beta", "--types", "txt"}
        << QByteArrayList{"d.txt", "f f.txt", resume, "sub/deep/b.txt", ".hidden/c.rtf", cafe} << 0
        << QStringList{};
    // Occurrences are counted, not lines: "Gamma gamma" is one line and counts 2.
    QTest::newRow("counts") << QStringList{"--count", "-i", "-e", "gamma", "--types", "txt"}
                            << QByteArrayList{"a.txt\tgamma=1", "sub/deep/b.txt\tgamma=2"} << 0
                            << QStringList{};
    QTest::newRow("glob") << QStringList{"-g", "*.rtf", "-e", "beta"}
                          << QByteArrayList{".hidden/c.rtf\tbeta"} << 0 << QStringList{};
    // ** reaches through "deep" to b.txt, which the * of the next row does not.
    QTest::newRow("glob with a folder") << QStringList{"-g", "sub/**", "-e", "Gamma"}
                                        << QByteArrayList{"sub/deep/b.txt\tGamma"} << 0 << QStringList{};
    QTest::newRow("a glob's * stays in its folder") << QStringList{"-g", "sub/*", "-e", "Gamma"}
                                                    << QByteArrayList{} << 1 << QStringList{};
    // A malformed glob is refused with 2. Taken as a glob that matches nothing, it would end with
    // 1 and look like an ordinary empty result.
    QTest::newRow("a glob that is not one")
        << QStringList{"-g", "*.{txt", "-e", "Gamma"} << QByteArrayList{} << 2
        << QStringList{"error parsing glob '*.{txt': unclosed alternate group; missing '}'"};
    QTest::newRow("excluded folder") << QStringList{"--exclude", "sub", "-e", "Gamma"}
                                     << QByteArrayList{"a.txt\tGamma", "keywords.lst\tGamma"} << 0 << QStringList{};
    // Paths may be files as well as folders. d.txt is read and has no match, which is no error.
    QTest::newRow("files and folders as paths")
        << QStringList{"-e", "Gamma", "a.txt", "sub", "d.txt"}
        << QByteArrayList{"a.txt\tGamma", "sub/deep/b.txt\tGamma"} << 0 << QStringList{};
    // The word stands only behind link.txt, so the search ends with 1.
    QTest::newRow("links not followed") << QStringList{"-e", "outsider"} << QByteArrayList{} << 1
                                        << QStringList{};
    QTest::newRow("links followed") << QStringList{"--follow", "-e", "outsider"}
                                    << QByteArrayList{"link.txt\toutsider"} << 0 << QStringList{};
    QTest::newRow("nothing matches") << QStringList{"zeta"} << QByteArrayList{} << 1 << QStringList{};
    // The missing path does not stop the others from being searched, and the error decides the
    // exit code: 2, although there was a match.
    QTest::newRow("a path that is not there, the others searched")
        << QStringList{"-e", "Gamma", "nowhere", "a.txt"} << QByteArrayList{"a.txt\tGamma"} << 2
        << QStringList{"nowhere: No such file or directory"};
    // -s takes away the message but not the 2, so a script can still tell that something was not
    // searched.
    QTest::newRow("messages silenced, the status kept")
        << QStringList{"-s", "-e", "Gamma", "nowhere", "a.txt"} << QByteArrayList{"a.txt\tGamma"} << 2
        << QStringList{};
    QTest::newRow("a file of no known extension as a path, read as text")
        << QStringList{"-e", "alpha", "notes.md"} << QByteArrayList{"notes.md\talpha"} << 0 << QStringList{};
    // The same file as in the row above, but neither family chosen here reads it. Named as a path
    // that is an error; met in a walk, such a file is passed over in silence.
    QTest::newRow("a file of no family as a path")
        << QStringList{"--types", "excel,txt", "-e", "alpha", "notes.md"} << QByteArrayList{} << 2
        << QStringList{"notes.md: not a document type that is read (no reader for '.md')"};
}

// Checks standard error first, then the output, then the exit code, so that an unexpected message
// is the first thing a failure shows. The messages must match exactly and in order, which makes
// any additional line on standard error a failure.
void TestCli::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, expected);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);

    const ProgramResult result = runProgram(arguments, m_tree.path());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // The rows give the messages without the program's name, which is put in front of each here.
    QStringList expectedErr;
    for (const QString& message : messages)
        expectedErr.append(QStringLiteral("dorvale-search: ") + message);
    QCOMPARE(result.errLines(), expectedErr);
    // Both sides are sorted by bytes, so the rows may list the files in any order. That the order
    // does not change with the number of jobs is tested by everyJobCountPrintsTheSameBytes().
    std::sort(expected.begin(), expected.end());
    QCOMPARE(sortedLines(result.out), expected);
    QCOMPARE(result.exitCode, exitCode);
}

void TestCli::latin1FolderAsPath()
{
    // A name that is not valid UTF-8 cannot pass through a QString: the
    // shell makes it.
    QProcess shell;
    shell.setWorkingDirectory(m_tree.path());
    // The doubled backslash leaves \351 for printf to decode: octal 351 is 233, the byte 0xE9. The
    // double quotes keep the result one argument.
    shell.start(QStringLiteral("/bin/sh"),
                {"-c", QStringLiteral("'%1' -e beta \"$(printf 'caf\\351')\"").arg(DORVALE_SEARCH_PROGRAM)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QCOMPARE(shell.exitCode(), 0);
    // The folder's bytes come back unchanged, with neither a replacement character nor an escape
    // in their place.
    QCOMPARE(shell.readAllStandardOutput(), QByteArray("caf\xe9/e.txt\tbeta\n"));
}

// One row for each way a keyword can come in: -e, the comma list, and a keyword file.
void TestCli::keywordsThatAreNotUtf8AreRefused_data()
{
    QTest::addColumn<QString>("arguments"); // for the shell, with $latin1 the bytes "M\xfcller"
    QTest::newRow("-e") << "-e \"$latin1\" .";
    QTest::newRow("comma list") << ". \"alpha,$latin1\"";
    QTest::newRow("-f") << "-f latin1.lst .";
}

// Searching for a keyword that was changed in decoding could quietly find nothing, so the program
// refuses it: exit code 2 and no output, even where "alpha", a good keyword that does occur, is
// given with it.
void TestCli::keywordsThatAreNotUtf8AreRefused()
{
    QFETCH(QString, arguments);
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath("latin1.lst"), "alpha\nM\xfcller\n"));
    // Holds both "alpha" and the very bytes of the refused keyword, so a search that went ahead
    // would have something to print.
    QVERIFY(writeFile(folder.filePath("a.txt"), "M\xfcller alpha\n"));
    QProcess shell;
    shell.setWorkingDirectory(folder.path());
    // Octal 374 is 252, the byte 0xFC. The arguments of the row are put in as shell text, so that
    // "$latin1" in them is expanded here.
    shell.start(QStringLiteral("/bin/sh"),
                {"-c", QStringLiteral("latin1=$(printf 'M\\374ller'); '%1' %2").arg(DORVALE_SEARCH_PROGRAM, arguments)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 2);
    QCOMPARE(shell.readAllStandardOutput(), QByteArray());
    const QByteArray err = shell.readAllStandardError();
    // The byte is shown as \xFC, which keeps the message itself readable on a UTF-8 terminal. Only
    // the start is compared; more may follow on later lines.
    QVERIFY2(err.startsWith("dorvale-search: the keyword 'M\\xFCller' is not valid UTF-8\n"), err.constData());
}

// The lines of --stats go to standard error without the program's name before them, and are
// compared as whole lines.
void TestCli::statsNameWhatWasPassedOver()
{
    const ProgramResult result = runProgram({"--stats", "--exclude", "sub", "-e", "alpha"}, m_tree.path());
    QCOMPARE(result.exitCode, 0);
    const QStringList err = result.errLines();
    QVERIFY2(err.contains("1 passed over: binary"), result.err.constData()); // blob.bin
    // An excluded folder counts once, as a folder; the files in it are not visited and not
    // counted.
    QVERIFY2(err.contains("1 passed over: excluded"), result.err.constData()); // sub/
    // Zero because the default families include text by content, which takes notes.md and README
    // too. The run with only word below shows the count going up.
    QVERIFY2(err.contains("0 passed over: not selected"), result.err.constData());
    const ProgramResult word = runProgram({"--stats", "--types", "word", "-e", "alpha", "sub"}, m_tree.path());
    QVERIFY2(word.errLines().contains("1 passed over: not selected"), word.err.constData()); // b.txt
}

// With -0 a NUL ends both the path and the keyword list, and there is no newline. The length is
// given since the literal holds NULs: 15 and 6 bytes for the first record, 6 and 6 for the second,
// 33 in all. The records follow the order of the paths on the command line.
void TestCli::nullSeparatedRecords()
{
    const ProgramResult result =
        runProgram({"-0", "-e", "Gamma", "--types", "txt", "sub", "a.txt"}, m_tree.path());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QByteArray("sub/deep/b.txt\0Gamma\0a.txt\0Gamma\0", 33));

    // Paths only, for xargs -0: a name with a blank stays one.
    const ProgramResult paths =
        runProgram({"-l", "-0", "-e", "alpha", "--types", "txt", "sub", "f f.txt", "a.txt"}, m_tree.path());
    QCOMPARE(paths.exitCode, 0);
    // Eight bytes for "f f.txt" and six for "a.txt", each with its NUL. "sub" holds no "alpha" and
    // adds nothing.
    QCOMPARE(paths.out, QByteArray("f f.txt\0a.txt\0", 14));
}

// Each line of --json has to be a complete JSON object by itself. They are gathered in a map by
// path, so the order of the lines plays no part in this test.
void TestCli::jsonLines()
{
    const ProgramResult result =
        runProgram({"--json", "--types", "txt", "--context", "3", "alpha, beta"}, m_tree.path());
    QCOMPARE(result.exitCode, 0);

    QMap<QString, QJsonObject> found;
    for (const QByteArray& line : result.out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        QVERIFY(document.isObject());
        QJsonObject object = document.object();
        // A path that is not valid UTF-8 cannot stand in a JSON string and comes as base64 under
        // another name. It is decoded with decodeName(), as are the names expected below, so the
        // two compare equal whatever QString makes of the bytes.
        const QString path = object.contains("path")
            ? object.take("path").toString()
            : QFile::decodeName(QByteArray::fromBase64(object.take("path_base64").toString().toLatin1()));
        found.insert(path, object);
    }
    // The map's keys come out sorted. A file is listed if it holds either word, which makes five
    // of the txt family's files.
    QCOMPARE(found.keys(), (QStringList{".hidden/c.rtf", "a.txt", QFile::decodeName("caf\xe9/e.txt"), "f f.txt",
                                        QFile::decodeName("r\xe9sum\xe9.txt")}));
    const QJsonObject a = found.value("a.txt");
    QCOMPARE(a.value("keywords").toArray(), (QJsonArray{"alpha", "beta"}));
    // Runs parallel to "keywords": the first number belongs to "alpha", the second to "beta".
    QCOMPARE(a.value("counts").toArray(), (QJsonArray{1, 1}));
    // One inner list for each keyword, in the same order, with one object for each place. at(1) is
    // therefore "beta" and at(0) in it the first place.
    const QJsonArray locations = a.value("locations").toArray();
    QCOMPARE(locations.size(), 2);
    QCOMPARE(locations.at(1).toArray().at(0).toObject(),
             (QJsonObject{{"where", "1:11"}, {"snippet", "nd beta"}, {"match_start", 3}, {"match_length", 4}}));
}

// The files are named on the command line and printed in that order, which lets the lines be
// checked by their index.
void TestCli::locationsInEachFamily()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    QVERIFY(writeFile(root + "/notes.txt", "first line\nthe quokka here\n"));
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/xlsx/openpyxl-mixed.xlsx"), root + "/book.xlsx"));
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/docx/lowriter.docx"), root + "/letter.docx"));

    const ProgramResult result = runProgram(
        {"--locations", "--context", "4", "-e", "quokka", "-e", "thirdsheet", "-e", "footnotemoss", "notes.txt",
         "book.xlsx", "letter.docx"},
        root);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    // lines.value(n) gives an empty array past the end, so missing output fails the comparison and
    // does not stop the program with an index error.
    const QByteArrayList lines = result.out.split('\n');
    QCOMPARE(lines.value(0), QByteArray("notes.txt\tquokka"));
    QCOMPARE(lines.value(1), QByteArray("\tquokka\t2:5\tthe quokka her"));
    QCOMPARE(lines.value(2), QByteArray("book.xlsx\tthirdsheet"));
    // For a workbook the place is the sheet's name, "!" and the cell.
    QVERIFY2(lines.value(3).startsWith("\tthirdsheet\tThird!B3\t"), lines.value(3).constData());
    QCOMPARE(lines.value(4), QByteArray("letter.docx\tfootnotemoss"));
    // A document's story and the paragraph within it.
    QVERIFY2(lines.value(5).startsWith("\tfootnotemoss\tfootnote, paragraph 1\t"), lines.value(5).constData());
    QVERIFY2(lines.value(5).contains("footnotemoss"), lines.value(5).constData());

    // A binary workbook names its sheets too.
    const QByteArray xls =
        runProgram({"--locations", "--context", "0", "-e", "Amount",
                    QStringLiteral(DORVALE_TEST_DATA "/xls/sample.xls")})
            .out;
    // Only the end is compared because the first line carries the fixture's full path. With a
    // context of 0 the snippet is the match alone.
    QVERIFY2(xls.endsWith("\n\tAmount\tPrices!B1\tAmount\n"), xls.constData());
}

// The families beyond the form's: searched by default (not with the form's
// three), and their locations name the page, the slide and the sheet's cell.
void TestCli::commandLineFamilies()
{
    // The four fixtures are copied to their plain names; the two called lowriter differ in
    // extension and do not collide.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    for (const char* fixture : {"pdf/lowriter.pdf", "pptx/pptxgenjs.pptx", "odp/lowriter.odp", "ods/libreoffice.ods"})
        QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/") + QLatin1String(fixture),
                            root + QLatin1Char('/') + QFileInfo(QLatin1String(fixture)).fileName()));
    const QStringList keywords{"-e", "pdfbravo", "-e", "notesmarten", "-e", "odsnotesheron"};

    // The same files and keywords twice: 1 when only the form's three families are searched, 0 by
    // default. That shows that the default takes in more than those three.
    QCOMPARE(runProgram(QStringList{"--types", "excel,word,txt"} + keywords + QStringList{root}).exitCode, 1);
    QCOMPARE(runProgram(keywords + QStringList{root}).exitCode, 0);
    const ProgramResult result =
        runProgram(QStringList{"--types", "all", "--locations"} + keywords + QStringList{"."}, root);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    // Each file's line with its location lines, in the walk's order.
    QStringList records;
    // A line that begins with a tab belongs to the file above it and is joined to that record.
    // Sorting the single lines would tear the places away from their files.
    for (const QString& line : QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('\t')) && !records.isEmpty())
            records.last() += QLatin1Char('\n') + line;
        else
            records.append(line);
    }
    records.sort();
    QCOMPARE(records, QStringList({"./libreoffice.ods\todsnotesheron\n\todsnotesheron\tNotes!A1\todsnotesheron",
                                   "./lowriter.odp\tnotesmarten\n\tnotesmarten\tslide 2\tSpeaker notes with notesmarten.",
                                   "./lowriter.pdf\tpdfbravo\n\tpdfbravo\tpage 2\tThis page holds the word pdfbravo in "
                                   "its text.  ",
                                   "./pptxgenjs.pptx\tnotesmarten\n\tnotesmarten\tslide 2\tSpeaker notes with "
                                   "notesmarten."}));
    // The presentations hold "notesmarten" but are not of the pdf family, so they must not be
    // listed.
    const ProgramResult pdfOnly = runProgram({"--types", "pdf", "-e", "pdfbravo", "-e", "notesmarten", root});
    QCOMPARE(pdfOnly.outLines(), QStringList{root + "/lowriter.pdf\tpdfbravo"});
}

// A folder and a file without permissions are each named once, and the rest of the tree is still
// searched.
void TestCli::unreadableFolderIsNamed()
{
    // Permissions do not keep root out: as root the program runs as nobody.
    QStringList command{QStringLiteral(DORVALE_SEARCH_PROGRAM)};
    // Changes to user and group 65534 and drops root's additional groups, which might still give
    // access.
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv: permissions keep no one out");
        command = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
        // The build folder may be closed to that user. A trial run tells this apart from a failure
        // of the search.
        QProcess probe;
        probe.start(command.first(), command.mid(1) + QStringList{"--version"});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            QSKIP("nobody cannot run the program from where it was built");
    }
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    QVERIFY(writeFile(root + "/open/a.txt", "keyword\n"));
    QVERIFY(writeFile(root + "/locked/b.txt", "keyword\n"));
    QVERIFY(writeFile(root + "/secret.docx", "keyword\n"));
    // Empty permissions are mode 000. The file is closed by itself, while in "locked" it is the
    // folder that cannot be listed.
    QVERIFY(QFile::setPermissions(root + "/secret.docx", QFileDevice::Permissions()));
    QVERIFY(QFile::setPermissions(root + "/locked", QFileDevice::Permissions()));
    // QTemporaryDir makes its folder for the owner alone; without this the other user could not
    // enter the tree at all.
    QCOMPARE(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    QProcess process;
    process.setWorkingDirectory(root);
    // command is the program alone, or setpriv with its options and then the program, so the first
    // entry is started and the others go before the keyword.
    process.start(command.first(), command.mid(1) + QStringList{"keyword"});
    QVERIFY(process.waitForFinished(60000));
    // Given back before the comparisons, since a failing one returns at once and the folder could
    // then not be emptied. secret.docx needs nothing: removing a file takes rights on its folder
    // only.
    QFile::setPermissions(root + "/locked", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(process.exitCode(), 2);
    // b.txt cannot be seen, so it is neither found nor named; the message is about its folder.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("open/a.txt\tkeyword\n"));
    QStringList errors = QString::fromUtf8(process.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    errors.sort();
    QCOMPARE(errors, (QStringList{"dorvale-search: locked: Permission denied",
                                  "dorvale-search: secret.docx: Permission denied"}));
}

// A file that cannot be read gives one line with its name and a reason, and turns the exit code to
// 2, while good.txt is still found.
void TestCli::unreadableFilesAreReported()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    QVERIFY(writeFile(root + "/good.txt", "keyword\n"));
    // Not a zip package at all, and a package cut short.
    QVERIFY(writeFile(root + "/broken.docx", "this is no document\n"));
    // The first eight bytes of a zip entry's header and nothing after them. The length is given
    // because of the NULs.
    QVERIFY(writeFile(root + "/cut.xlsx", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8)));
    // A FIFO must never be opened: nobody writes to it, so a read would block.
    const QString fifo = root + "/x.txt";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    const ProgramResult result = runProgram({root, "keyword"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(result.outLines(), QStringList{root + "/good.txt\tkeyword"});

    // One line per unreadable file, naming it and why; nothing else. The
    // walk passes over entries that are neither files nor folders.
    QMap<QString, QString> reasons;
    // Cuts "dorvale-search: <root>/broken.docx: reason" into the name and the reason. The search
    // for ": " starts after the prefix, which contains one itself.
    for (const QString& line : result.errLines()) {
        const QString prefix = QStringLiteral("dorvale-search: ") + root + QLatin1Char('/');
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        const int separator = line.indexOf(QStringLiteral(": "), prefix.size());
        QVERIFY2(separator > 0, qPrintable(line));
        const QString name = line.mid(prefix.size(), separator - prefix.size());
        // A second line about the same file would silently replace the first in the map; this
        // makes it a failure.
        QVERIFY2(!reasons.contains(name), qPrintable(line));
        reasons.insert(name, line.mid(separator + 2));
    }
    // That x.txt is missing here shows that the FIFO was passed over without a message. The keys
    // of a QMap come out sorted.
    QCOMPARE(reasons.keys(), (QStringList{"broken.docx", "cut.xlsx"}));
    // The wording of the reason is left open; it only has to be there.
    QVERIFY(!reasons.value("broken.docx").trimmed().isEmpty());
    QVERIFY(!reasons.value("cut.xlsx").trimmed().isEmpty());
}

// The shell empties found.txt before the program starts, so the earlier content cannot be found.
// What could be found is the program's own output: once "a.txt\tkeyword" is written there, a
// search of found.txt would match it and add a second line.
void TestCli::outputFileIsNotSearched()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(writeFile(tree.path() + "/a.txt", "keyword\n"));
    QVERIFY(writeFile(tree.path() + "/found.txt", "keyword from an earlier run\n"));
    QProcess shell;
    shell.setWorkingDirectory(tree.path());
    shell.start(QStringLiteral("/bin/sh"),
                {"-c", QStringLiteral("'%1' -j4 keyword > found.txt").arg(DORVALE_SEARCH_PROGRAM)});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitCode(), 0);
    QFile found(tree.path() + "/found.txt");
    QVERIFY(found.open(QIODevice::ReadOnly));
    QCOMPARE(found.readAll(), QByteArray("a.txt\tkeyword\n"));
}

void TestCli::mixedTreeOfFixtures()
{
    // One fixture of each kind, with the words their making scripts put in
    // them: a page header and a footnote (lowriter.*), a cell of the third
    // worksheet, a table cell of a Word 97 document, a csv field; a deleted
    // revision, found as the text it was; an encrypted and a truncated file.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    // Copied by file name into one folder, so no two fixtures in this list may share a name with
    // its extension.
    for (const char* fixture : {"docx/lowriter.docx", "odt/lowriter.odt", "xlsx/openpyxl-mixed.xlsx",
                                "doc/parts.doc", "csv/libreoffice-export.csv", "doc/encrypted.doc",
                                "xlsx/truncated.xlsx"}) {
        const QString source = QStringLiteral(DORVALE_TEST_DATA "/") + QLatin1String(fixture);
        QVERIFY2(QFile::copy(source, root + QLatin1Char('/') + QFileInfo(source).fileName()),
                 fixture);
    }
    QVERIFY(writeFile(root + "/notes/plain.txt", "a plainword here\n"));

    const ProgramResult result = runProgram(
        {root, "harbourlight,footnotemoss,thirdsheet,quokkacell,boldrun,plainword,deletedgull"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2); // two files could not be read
    // Within a line the keywords stand in the order of the command line, not in that of the
    // document.
    QStringList expected{root + "/lowriter.docx\tharbourlight,footnotemoss,deletedgull",
                         root + "/lowriter.odt\tharbourlight,footnotemoss,deletedgull",
                         root + "/openpyxl-mixed.xlsx\tthirdsheet",
                         root + "/parts.doc\tquokkacell",
                         root + "/libreoffice-export.csv\tboldrun",
                         root + "/notes/plain.txt\tplainword"};
    expected.sort();
    QCOMPARE(result.outLines(), expected);

    QStringList unreadable;
    // The message splits at ": " into program, path and reason; field 1 is the path. This holds as
    // long as the temporary path has no ": " in it.
    for (const QString& line : result.errLines())
        unreadable.append(line.section(QStringLiteral(": "), 1, 1));
    unreadable.sort();
    QCOMPARE(unreadable, (QStringList{root + "/encrypted.doc", root + "/truncated.xlsx"}));
}

// Files named as one format that hold another (scripts/make-by-content-
// fixtures.sh): each is read by what it holds, its cells or shown text
// searched; a keyword that stands only across two cells, or in tags, is not
// found.
void TestCli::filesReadByWhatTheyHold()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    const QString data = QStringLiteral(DORVALE_TEST_DATA "/bycontent/");
    // Takes in whatever lies in the fixture folder with these extensions. A fixture added there is
    // searched at once and needs its line in the expected list if it holds one of the keywords.
    for (const QString& name : QDir(data).entryList({"*.xls", "*.xlsx", "*.doc"}, QDir::Files))
        QVERIFY2(QFile::copy(data + name, root + QLatin1Char('/') + name), qPrintable(name));

    // "cellbeta" and "align" are asked for but expected in no file; they are the two that must not
    // be found.
    const ProgramResult result = runProgram(
        {"--types", "excel,word", root, QString::fromUtf8("crème,cellbeta,splitfinch,quartermaster,boldrun,align")});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QStringList expected{root + QString::fromUtf8("/calc-html-table.xls\tcrème"),
                         root + QString::fromUtf8("/calc-tab-separated.xls\tcrème"),
                         root + QString::fromUtf8("/calc-comma-separated.xls\tcrème"),
                         root + "/package-named.xls\tboldrun",
                         root + QString::fromUtf8("/compound-named.xlsx\tcrème,quartermaster"),
                         root + "/package-named.doc\tsplitfinch",
                         root + "/writer-html.doc\tsplitfinch",
                         root + "/writer-rich-text.doc\tsplitfinch",
                         root + "/writer-text.doc\tsplitfinch"};
    expected.sort();
    QStringList lines = result.outLines();
    lines.sort();
    QCOMPARE(lines, expected);
    // A name that does not fit the content is no error: no message, and exit code 0 above.
    QVERIFY(result.errLines().isEmpty());
}

void TestCli::damagedSheetIsNamedAndTheOthersSearched()
{
    // Three worksheets, the second with broken XML: the words of the first
    // and third are found, and those of the second before the break; the
    // second is named on stderr.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    const QString source = QStringLiteral(DORVALE_TEST_DATA "/xlsx/bad-second-sheet.xlsx");
    QVERIFY(QFile::copy(source, root + "/book.xlsx"));

    // All three words are expected although the second sheet breaks off, so a damaged part costs
    // neither the other sheets nor what was read before the break.
    const ProgramResult result = runProgram({root, "alpha,offset,thirdsheet"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2); // matches, and an error
    QCOMPARE(result.outLines(), QStringList{root + "/book.xlsx\talpha,offset,thirdsheet"});
    const QStringList errors = result.errLines();
    QCOMPARE(errors.size(), 1);
    // The part is named between the file and the reason, so that the message does not read as if
    // the whole workbook were lost.
    const QString prefix = QStringLiteral("dorvale-search: ") + root + "/book.xlsx: sheet 2: ";
    QVERIFY2(errors.first().startsWith(prefix), qPrintable(errors.first()));
    QVERIFY2(errors.first().size() > prefix.size(), qPrintable(errors.first()));

    // The report names the part and its reason as the message does.
    const QString named = errors.first().mid(prefix.size() - QStringLiteral("sheet 2: ").size());
    // The reports go to a folder outside the searched tree.
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString csv = out.path() + "/report.csv";
    const QString html = out.path() + "/report.html";
    for (const QString& report : {csv, html})
        QCOMPARE(runProgram({"--report", report, root, "alpha"}).exitCode, 2);
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QString rows = QString::fromUtf8(csvFile.readAll());
    // The problem is the last of six columns, so five commas follow the path and the four columns
    // between stay empty. The text is expected without quotes, which fits only a reason that has
    // no comma or quote in it.
    QVERIFY2(rows.contains(root + "/book.xlsx,,,,," + named + "\r\n"), qPrintable(rows));
    QFile htmlFile(html);
    QVERIFY(htmlFile.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(htmlFile.readAll());
    // Escaped the way the page has to do it, since a reason may quote markup from the sheet.
    QVERIFY2(page.contains("<td>" + named.toHtmlEscaped() + "</td>"), qPrintable(page));
}

void TestCli::emptySheetsHoldOneEmptyCell_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QStringList>("expected"); // the keyword part of the match line
    QTest::addColumn<int>("exitCode");

    // Each empty worksheet's used range is A1, one empty cell, as Excel
    // answers: the empty keyword occurs in it.
    QTest::newRow("empty keyword") << QStringList{"-e", "zebra", "-e", ""} << QStringList{"\t"} << 0;
    QTest::newRow("no empty keyword") << QStringList{"-e", "zebra"} << QStringList{} << 1;
}

void TestCli::emptySheetsHoldOneEmptyCell()
{
    QFETCH(QStringList, keywords);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString book = tree.path() + "/blank.xlsx";
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/xlsx/openpyxl-empty-sheets.xlsx"), book));
    // An empty keyword is accepted when it is given with -e, whereas an empty piece of a comma
    // list is left out with a warning.
    const ProgramResult result = runProgram(QStringList{"--types", "excel", tree.path()} + keywords);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    QStringList lines;
    for (const QString& keywordPart : expected)
        lines.append(book + keywordPart);
    // The workbook is printed once, although it has several sheets in which the empty keyword
    // occurs.
    QCOMPARE(result.outLines(), lines);
}

// Three kinds of output, each of which has to come out in the same order whatever the number of
// readers.
void TestCli::everyJobCountPrintsTheSameBytes_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("found lists") << QStringList{};
    QTest::newRow("json with locations") << QStringList{"--json"};
    QTest::newRow("missing, counted") << QStringList{"--missing", "--count", "-i"};
}

void TestCli::everyJobCountPrintsTheSameBytes()
{
    QFETCH(QStringList, options);
    // Every fixture of every format, and the small tree, with keywords that
    // occur in many of them.
    const QStringList arguments = options
        + QStringList{"-e", "a", "-e", "the", "-e", "harbourlight", "-e", "1", "-e", "zzz-none",
                      QStringLiteral(DORVALE_TEST_DATA), m_tree.path()};
    // The run with one job is the measure for the others. Some fixtures are encrypted or cut
    // short, so 2 is a normal result here.
    const ProgramResult one = runProgram(QStringList{"-j1"} + arguments);
    QVERIFY(one.exitCode == 0 || one.exitCode == 2);
    // Guards against two empty outputs being found equal.
    QVERIFY(one.out.count('\n') > 20);
    for (const char* jobs : {"-j8", "-j3"}) {
        const ProgramResult many = runProgram(QStringList{jobs} + arguments);
        QCOMPARE(many.exitCode, one.exitCode);
        // Not sorted, unlike in the other tests: the order of the lines is exactly what could
        // change when several readers finish at different times. Standard error is held to the
        // same.
        QCOMPARE(many.out, one.out);
        QCOMPARE(many.err, one.err);
    }
}

// The path "nowhere" is given on purpose: the report must be written in spite of the error, and
// must list it.
void TestCli::reports()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString html = out.path() + "/report.html";
    const QString csv = out.path() + "/report.csv";
    for (const QString& report : {html, csv}) {
        const ProgramResult result =
            runProgram({"--report", report, "--locations", "-e", "Gamma", "-e", "harbourlight", ".", "nowhere"},
                       m_tree.path());
        QCOMPARE(result.exitCode, 2);
    }
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    // The rows end in \r\n, which is changed to \n so that sortedLines() can split them. No
    // snippet here holds a line break, so each line is one row.
    const QByteArrayList rows = sortedLines(csvFile.readAll().replace("\r\n", "\n"));
    // The header, one row each for a.txt, sub/deep/b.txt, keywords.lst and report.docx, and one
    // for the missing path.
    QCOMPARE(rows.size(), 6);
    QVERIFY(rows.contains("./keywords.lst,Gamma,1,3:1,Gamma ,"));
    // The comma in the snippet forces the quotes; without them the row would have a column too
    // many.
    QVERIFY(rows.contains("./a.txt,Gamma,1,2:1,\"Gamma, delta\","));
    QVERIFY(rows.contains("./report.docx,harbourlight,1,\"header, paragraph 1\",Page header harbourlight,"));
    QVERIFY(rows.contains("path,keyword,count,where,snippet,problem"));
    QVERIFY(rows.contains("nowhere,,,,,No such file or directory"));

    QFile htmlFile(html);
    QVERIFY(htmlFile.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(htmlFile.readAll());
    // The search was given ".", but the link needs an absolute address to open from anywhere, so
    // it holds the whole path in percent encoding, with the slashes kept. The visible text stays
    // the path as it is printed.
    const QString link = QStringLiteral("<a href=\"file://%1/a.txt\">./a.txt</a>")
                             .arg(QString::fromLatin1(QFile::encodeName(m_tree.path()).toPercentEncoding("/")));
    QVERIFY2(page.contains(link), qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("<mark>Gamma</mark>")));
    QVERIFY(page.contains(QStringLiteral("No such file or directory")));

    // Rendered by a real browser when one is installed: the table has a row
    // per listed file, each with its link.
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    // A skip ends the test here; the checks on both files above have been made by then.
    if (chromium.isEmpty())
        QSKIP("chromium is not installed");
    QProcess browser;
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
                             QUrl::fromLocalFile(html).toString()});
    QVERIFY(browser.waitForFinished(60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    // Four files have matches. The row of the missing path has no link and is not counted.
    QCOMPARE(dom.count(QStringLiteral("<tr><td><a href=\"file:///")), 4);
    QVERIFY2(dom.contains(link), qPrintable(dom));
}

void TestCli::macroSheetsAreReadLikeWorksheets_data()
{
    // Relative to the test data; only the file name is kept for the copy.
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("keyword"); // in the macro sheet only

    // scripts/make-macrosheet-fixtures.py turned the third worksheet of each
    // into an Excel 4.0 macro sheet.
    QTest::newRow(".xlsm") << "xlsx/macrosheet.xlsm" << "thirdsheet libre";
    QTest::newRow(".xlsb") << "xlsb/macrosheet.xlsb" << "quartermaster";
    QTest::newRow(".xls") << "xls/macrosheet.xls" << "quartermaster";
}

// The keyword stands only in the macro sheet, so finding it shows that this sheet was read.
// "absentgnu" is in none of them and must not be listed beside it.
void TestCli::macroSheetsAreReadLikeWorksheets()
{
    QFETCH(QString, fixture);
    QFETCH(QString, keyword);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString book = tree.path() + QLatin1Char('/') + QFileInfo(fixture).fileName();
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/") + fixture, book));
    const ProgramResult result = runProgram({"--types", "excel", tree.path(), keyword + ",absentgnu"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.outLines(), QStringList{book + QLatin1Char('\t') + keyword});
}

// For each fixture either "found" or "reason" is filled, the other is empty.
void TestCli::defaultPasswordWorkbooksAreRead_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("found");  // empty: the file is not listed
    QTest::addColumn<QString>("reason"); // on standard error; empty: none

    // Excel's own default password opens the first two; the others have
    // passwords of their own (tests/data/xls/SOURCES.md).
    QTest::newRow("RC4, default password") << "poi-default-password-rc4.xls" << "test cell value" << "";
    QTest::newRow("XOR, default password") << "poi-default-password-xor.xls" << "attenuator" << "";
    QTest::newRow("RC4, own password") << "poi-password-rc4.xls" << "" << "the file is encrypted";
    QTest::newRow("RC4 CryptoAPI, own password") << "poi-password-cryptoapi.xls" << "" << "the file is encrypted";
    QTest::newRow("XOR, own password") << "poi-password-xor.xls" << "" << "the file is encrypted";
}

// All the words are asked for in each run, so an encrypted file that was read after all would be
// listed and fail the row.
void TestCli::defaultPasswordWorkbooksAreRead()
{
    QFETCH(QString, fixture);
    QFETCH(QString, found);
    QFETCH(QString, reason);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString book = tree.path() + QLatin1Char('/') + fixture;
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/xls/") + fixture, book));
    // Every fixture holds one of the words once deciphered.
    const ProgramResult result =
        runProgram({"--types", "excel", tree.path(), "test cell value,attenuator,hello there,absentgnu"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // An empty "found" means that no line at all is expected, not a line without keywords.
    QCOMPARE(result.outLines(), found.isEmpty() ? QStringList() : QStringList{book + QLatin1Char('\t') + found});
    QCOMPARE(result.errLines(), reason.isEmpty() ? QStringList()
                                                 : QStringList{"dorvale-search: " + book + ": " + reason});
}

void TestCli::interruptPrintsWhatWasFound_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("jobs");
    QTest::addColumn<int>("exitCode");
    // The exit code is 128 plus the signal's number: 2 for SIGINT gives 130, 15 for SIGTERM gives
    // 143.
    QTest::newRow("SIGINT, one job") << int(SIGINT) << "-j1" << 130;
    QTest::newRow("SIGTERM, one job") << int(SIGTERM) << "-j1" << 143;
    QTest::newRow("SIGINT, eight jobs") << int(SIGINT) << "-j8" << 130;
}

// A stopped search must still print its matches, write its report and end with the signal's own
// exit code.
void TestCli::interruptPrintsWhatWasFound()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, jobs);
    QFETCH(int, exitCode);

    // A sparse text file far too large to read in the test's time, with the
    // keyword in its first bytes, and a small file walked before it.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString path = tree.path() + "/huge.txt";
    QVERIFY(writeFile(tree.path() + "/a/small.txt", "keyword\n"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("keyword "), qint64(8));
        // Growing the file without writing leaves a hole that takes no disk space: 64 << 30 is 64
        // GiB. The cast comes before the shift, since the result does not fit an int.
        QVERIFY(file.resize(qint64(64) << 30));
    }

    // Apart from the tree, so that the report is not among the files searched.
    QTemporaryDir reportFolder;
    const QString report = reportFolder.filePath("partial.html");
    QProcess process;
    process.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), {jobs, "--report", report, tree.path(), "keyword"});
    QVERIFY(process.waitForStarted());
    // The program is well inside the file by now.
    QTest::qWait(700);
    // If the program had already finished, the signal would test nothing. The wait above handles
    // events, so the state is up to date.
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    // The result is kept and checked only after the kill, since a failing QVERIFY returns at once
    // and would leave the program running.
    const bool finished = process.waitForFinished(20000);
    if (!finished)
        process.kill();
    QVERIFY(finished);
    // The program has to handle the signal and exit by itself. Ended by the signal, it would
    // report CrashExit here.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // The file read when the stop came is listed with what it had shown;
    // with more jobs the small file walked after it may have been read too.
    const QByteArray hugeLine = QFile::encodeName(path) + "\tkeyword\n";
    const QByteArray smallLine = QFile::encodeName(tree.path()) + "/a/small.txt\tkeyword\n";
    const QByteArray out = process.readAllStandardOutput();
    // With one job only the huge file's line is accepted. With more jobs the small file's line may
    // follow, and has to come second.
    QVERIFY2(out == hugeLine || (jobs != "-j1" && out == hugeLine + smallLine), out.constData());
    // The report is written, and says it is partial.
    QFile page(report);
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The numbers depend on how far the walk and the readers had come, so the expression allows
    // one or two selected files and any digit for those searched.
    QVERIFY(QRegularExpression(QStringLiteral("<p class=\"partial\" id=\"partial\">Partial: the search was "
                                              "interrupted after \\d of [12] files selected were searched.</p>"))
                .match(QString::fromUtf8(page.readAll()))
                .hasMatch());
}

// The reader of the output goes away after one line, yet the search and its report must be
// completed. Then the CSV form is checked with names that a spreadsheet might take for formulas.
void TestCli::reportsSurviveAClosedPipeAndSpreadsheets()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // More records than a pipe holds, so that the printing meets a closed pipe.
    for (int i = 0; i < 6000; ++i)
        QVERIFY(writeFile(tree.filePath(QStringLiteral("many/f%1.txt").arg(i)), "invoice\n"));
    // "=" and "-" at the start of a cell are what makes a spreadsheet read it as a formula.
    QVERIFY(writeFile(tree.filePath("=1+2.txt"), "invoice\n"));
    QVERIFY(writeFile(tree.filePath("-x.txt"), "invoice\n"));
    // One byte that is not UTF-8 and one real backslash, so that the escape for the first cannot
    // be confused with the second.
    const QByteArray latin1 = QFile::encodeName(tree.path()) + "/caf\xe9\\.txt";
    const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // QTemporaryDir cannot remove a name that is not valid UTF-8.
    const auto removeLatin1 = qScopeGuard([&latin1] { ::unlink(latin1.constData()); });
    QCOMPARE(::write(fd, "invoice\n", 8), ssize_t(8));
    ::close(fd);

    QTemporaryDir out;
    const QString html = out.filePath("r.html");
    QProcess shell;
    shell.setWorkingDirectory(tree.path());
    // A pipeline's exit status is that of head, so the program's own is written to a file from
    // within the braces. About 6000 records of some 23 bytes come to over 130 kB, while a Linux
    // pipe holds 64 kB by default; head is gone long before they are written.
    shell.start(QStringLiteral("/bin/sh"),
                {"-c", QStringLiteral("{ '%1' --report '%2' -g '*.txt' -e invoice; echo $? > '%3'; } | head -1")
                           .arg(DORVALE_SEARCH_PROGRAM, html, out.filePath("status"))});
    QVERIFY(shell.waitForFinished(60000));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.readAllStandardOutput().count('\n'), 1);
    // Losing the reader is not reported as an error.
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QFile status(out.filePath("status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    QCOMPARE(status.readAll(), QByteArray("0\n"));
    QFile page(html);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    // The 6000 numbered files and the three with odd names: the report is whole although only one
    // line was printed.
    QCOMPARE(text.count(QStringLiteral("<tr><td><a href=")), 6003);
    // The command is shown so that it can be pasted into a shell, hence the quotes around *.txt.
    QVERIFY(text.contains(QStringLiteral("<code>dorvale-search --report %1 -g '*.txt' -e invoice</code>").arg(html)));
    QVERIFY(!text.contains(QStringLiteral("id=\"partial\"")));

    // A place where the report cannot be written fails before the search.
    const ProgramResult nowhere = runProgram({"--report", "/nonexistent/x.html", "-e", "invoice"}, tree.path());
    QCOMPARE(nowhere.exitCode, 2);
    // No output, although the tree is full of matches: the report's path was tried before any file
    // was searched.
    QVERIFY(nowhere.out.isEmpty());
    QCOMPARE(nowhere.err, QByteArray("dorvale-search: /nonexistent/x.html: No such file or directory\n"));

    // CSV: cells that would be formulas stay text; a name not in UTF-8
    // keeps its byte as \xE9 and its backslash as \\.
    const QString csv = out.filePath("r.csv");
    // Leaves out the 6000 files, so that just the three odd names are in the sheet.
    QCOMPARE(runProgram({"--report", csv, "--exclude", "many", "-e", "invoice"}, tree.path()).exitCode, 0);
    QFile csvFile(csv);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QByteArray rows = csvFile.readAll();
    // The line break before the name pins the apostrophe to the start of the row's first cell.
    QVERIFY2(rows.contains("\r\n'=1+2.txt,invoice,"), rows.constData());
    QVERIFY2(rows.contains("\r\n'-x.txt,invoice,"), rows.constData());
    QVERIFY2(rows.contains("\r\ncaf\\xE9\\\\.txt,invoice,"), rows.constData());
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");
    QProcess office;
    // LibreOffice writes its profile below HOME; this keeps it in the temporary folder and away
    // from the user's own.
    office.setEnvironment(QProcess::systemEnvironment() << QStringLiteral("HOME=") + out.path());
    // fods is the flat XML form of a spreadsheet, one file that can be searched as text without
    // unpacking.
    office.start(soffice, {"--headless", "--convert-to", "fods", "--outdir", out.path(), csv});
    QVERIFY(office.waitForFinished(120000));
    QFile sheet(out.filePath("r.fods"));
    QVERIFY(sheet.open(QIODevice::ReadOnly));
    const QByteArray xml = sheet.readAll();
    QVERIFY(xml.contains("<text:p>&apos;=1+2.txt</text:p>"));
    // No cell of the whole sheet was taken as a formula.
    QVERIFY(!xml.contains("table:formula"));
}

// Runs the command within the test, with buffers for the streams, because a program started
// through QProcess has a pipe and no terminal on standard error.
void TestCli::statusLineOnTerminalOnly()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    // A sparse file that takes far longer to read than the test waits.
    const QString path = tree.path() + "/a-rather-long-name-of-a-big-text-file-to-be-cut-short.txt";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("keyword "), qint64(8));
        QVERIFY(file.resize(qint64(64) << 30));
    }

    // The same search twice: with a terminal the status line is drawn, without one standard error
    // must stay empty.
    for (const bool terminal : {true, false}) {
        QByteArray out;
        QByteArray err;
        QBuffer outBuffer(&out);
        QBuffer errBuffer(&err);
        outBuffer.open(QIODevice::WriteOnly);
        errBuffer.open(QIODevice::WriteOnly);
        cli::CommandStreams streams;
        streams.out = &outBuffer;
        streams.err = &errBuffer;
        streams.errIsTerminal = terminal;
        // Asked for as a function, so the width is what the command is told when it calls. 60
        // columns are too few for the long file name above.
        streams.errColumns = [] { return 60; };
        cli::SearchCommand command(streams);
        // The command lives on this thread, so the timer fires only because run() handles events
        // while it searches. Having the command as context, it is dropped if the command is gone
        // before its time.
        QTimer::singleShot(450, &command, [&command] { command.interrupt(SIGINT); });
        // The first entry is the program's name, as in argv.
        const int status = command.run({"dorvale-search", "-j2", tree.path(), "keyword"});
        QCOMPARE(status, 130);
        // What was found before the interrupt is printed.
        QCOMPARE(out, QFile::encodeName(path) + "\tkeyword\n");

        if (!terminal) {
            QVERIFY2(err.isEmpty(), err.constData());
            continue;
        }
        // Redrawn in place, cut to the width, and erased at the end.
        const QByteArray erase("\r\033[K");
        QVERIFY(err.startsWith(erase));
        QVERIFY(err.endsWith(erase));
        const QList<QByteArray> frames = err.split('\r');
        // The text before the first return, which is empty, at least one status line, and the
        // final erase.
        QVERIFY2(frames.size() >= 3, err.constData());
        QVERIFY(!err.contains('\n'));
        // After the split each piece still begins with ESC [ K; mid(3) takes off those three
        // bytes.
        const QString frame = QString::fromUtf8(frames.at(1).mid(3));
        QVERIFY2(frame.startsWith(QStringLiteral("1 seen, 1 selected, ")), qPrintable(frame));
        // One column less than the 60 of the terminal.
        QVERIFY2(frame.size() <= 59, qPrintable(frame));
        // The ellipsis shows that the name was cut; it is the last character within the width.
        QVERIFY(frame.endsWith(QChar(0x2026)));
    }
}

// Too large a number is a warning and not a usage error: the search runs with fewer readers and
// gives the same result as one job.
void TestCli::tooManyJobsAreCapped()
{
    const ProgramResult one = runProgram({"-j", "1", "-e", "Gamma", "-e", "alpha"}, m_tree.path());
    const ProgramResult many = runProgram({"-j", "50000", "-e", "Gamma", "-e", "alpha"}, m_tree.path());
    QCOMPARE(many.exitStatus, QProcess::NormalExit);
    QCOMPARE(many.exitCode, one.exitCode);
    QCOMPARE(many.out, one.out);
    const QRegularExpression capped(QStringLiteral(
        "^dorvale-search: warning: -j 50000 is more readers than this machine can use; reading with ([0-9]+)$"));
    const QRegularExpressionMatch match = capped.match(many.errLines().value(0));
    QVERIFY2(match.hasMatch(), many.err.constData());
    // The number depends on the machine, so only its range is checked.
    QVERIFY(match.captured(1).toInt() >= 1 && match.captured(1).toInt() < 50000);
    // Apart from the warning, both runs must print the same messages.
    QCOMPARE(many.errLines().mid(1), one.errLines());
}

void TestCli::manyFoldersUnderFewDescriptors()
{
    // Files handed to the readers keep their folders open: the walk waits
    // rather than run out of descriptors.
    QTemporaryDir tree;
    QByteArrayList expected;
    // 1000 folders with one file each, about four times the 256 descriptors allowed below.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray path = "d" + QByteArray::number(i) + "/a.txt";
        QVERIFY(writeFile(tree.filePath(QString::fromLatin1(path)), "kw\n"));
        expected << path + "\tkw";
    }
    std::sort(expected.begin(), expected.end());
    QProcess shell;
    shell.setWorkingDirectory(tree.path());
    // The limit is set in the shell and inherited through exec, so it holds for the program and
    // not for the test itself.
    shell.start(QStringLiteral("/bin/sh"),
                {"-c", QStringLiteral("ulimit -n 256 && exec '%1' -j4 -e kw").arg(DORVALE_SEARCH_PROGRAM)});
    QVERIFY(shell.waitForFinished(60000));
    // Running out of descriptors would show here as errors about files that could not be opened.
    QCOMPARE(shell.readAllStandardError(), QByteArray());
    QCOMPARE(shell.exitCode(), 0);
    QCOMPARE(sortedLines(shell.readAllStandardOutput()), expected);
}

// No expected lists are kept: rg itself is asked for each set of globs. The name of a row is its
// globs, joined by blanks.
void TestCli::globsTakeWhatRgTakes_data()
{
    QTest::addColumn<QStringList>("globs");
    for (const QStringList& globs : QList<QStringList>{
             {"*.txt"}, {"!*.txt"}, {"*.{txt,csv}"}, {"notes/*.txt"}, {"**/notes/*.txt"},
             {"notes/**"}, {"notes/**/*.txt"}, {"!notes/"}, {"!notes"}, {"notes/"}, {"[ab].txt"},
             {"[!ab].txt"}, {"*[!x]b.txt"}, {"?.txt"}, {"??.txt"}, {"/top.txt"}, {"x/**"}, {"**"},
             {"a**b.txt"}, {".hid/*"}, {"sp ace/*"}, {"*.txt", "!sub/**"}, {"!sub/", "*.txt"},
             {"*.txt", "!a.txt"}, {"!a.txt", "*.txt"}, {"[0-9]*.txt", "*.csv"}, {"a/**/b.txt"}})
        QTest::newRow(qPrintable(globs.join(QLatin1Char(' ')))) << globs;
}

// Each file holds "kw", so the files the program finds are just those its globs select, and can be
// set against the files rg lists.
void TestCli::globsTakeWhatRgTakes()
{
    QFETCH(QStringList, globs);
    if (QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty())
        QSKIP("rg is not installed (scripts/setup.sh installs it)");
    QTemporaryDir tree;
    for (const char* name : {"a.txt", "b.csv", "top.txt", "ab.txt", "42.txt", "c.rtf", "notes/a.txt",
                             "notes/b.csv", "notes/deep/d.txt", "x/notes/e.txt", "x/f.txt", "x/a/b.txt",
                             "sub/g.txt", "sub/inner/h.txt", ".hid/i.txt", "sp ace/j.txt", "a/b.txt",
                             "a/x/b.txt", "a/x/y/b.txt"})
        QVERIFY(writeFile(tree.filePath(QLatin1String(name)), "kw\n"));

    // --files lists the files without searching them. The other two make rg take hidden files and
    // pay no heed to ignore files.
    QStringList rgArguments{"--files", "--hidden", "--no-ignore"};
    QStringList ourArguments{"-t", "all", "-e", "kw"};
    // Both get the globs in the same order, since the order can decide: the rows have "*.txt" with
    // "!a.txt" both ways round.
    for (const QString& glob : globs) {
        rgArguments << "-g" << glob;
        ourArguments << "-g" << glob;
    }
    QProcess rg;
    rg.setWorkingDirectory(tree.path());
    rg.start(QStringLiteral("rg"), rgArguments);
    QVERIFY(rg.waitForFinished(30000));
    // 1 only means that no file was selected, which both programs may answer; 2 would be an error.
    QVERIFY2(rg.exitCode() <= 1, rg.readAllStandardError().constData());
    const ProgramResult ours = runProgram(ourArguments, tree.path());
    QVERIFY2(ours.exitCode <= 1, ours.err.constData());
    QByteArrayList listed;
    // Leaves the path, which ends at the tab before the keyword. Neither program is given a path,
    // so both print names without "./".
    for (const QByteArray& line : sortedLines(ours.out))
        listed << line.left(line.indexOf('\t'));
    QCOMPARE(listed, sortedLines(rg.readAllStandardOutput()));
}

// Makes a main() with a QCoreApplication, so no display is needed, while the event handling that
// statusLineOnTerminalOnly() relies on is there. The moc file is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
