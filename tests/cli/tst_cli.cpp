// dorvale-search from the outside (the built program over small trees) and
// from the inside (the command with a scripted automation adapter).
#include "platform/automation/automationobject.h"
#include "cli/searchcommand.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <sys/stat.h>

namespace {

// An automation object that answers every query with another object of the
// same script: every collection holds `count` items, every cell and word has
// `text`. A "missing" script answers the first query with null, as COM does
// when the application is not installed.
struct Script
{
    bool missing = false;
    QString text;
    int count = 1;
    int valueDelayMs = 0; // makes each cell or word slow to read
};

class ScriptedObject : public automation::AutomationObject
{
public:
    ScriptedObject(const Script& script, QObject* parent)
        : automation::AutomationObject(parent)
        , m_script(script)
    {
    }

    AutomationObject* querySubObject(const char*, const QVariant&, const QVariant&) override
    {
        if (m_script.missing)
            return nullptr;
        return new ScriptedObject(m_script, this);
    }

    QVariant dynamicCall(const char* function) override
    {
        const QByteArray name(function);
        if (name == "Count()")
            return m_script.count;
        if (name == "Text()")
            return value();
        return QVariant();
    }

    QVariant readProperty(const char* name) override
    {
        const QByteArray property(name);
        if (property == "Count")
            return m_script.count;
        if (property == "Row" || property == "Column")
            return 1;
        if (property == "Value")
            return value();
        return QVariant();
    }

    bool writeProperty(const char*, const QVariant&) override { return true; }

private:
    QVariant value() const
    {
        if (m_script.valueDelayMs > 0)
            QThread::msleep(static_cast<unsigned long>(m_script.valueDelayMs));
        return m_script.text;
    }

    Script m_script;
};

// Hands out one application per file, following the scripts in order; the
// last script serves every file after it.
class ScriptedOffice : public automation::ApplicationFactory
{
public:
    explicit ScriptedOffice(QVector<Script> scripts)
        : m_scripts(std::move(scripts))
    {
    }

    std::unique_ptr<automation::AutomationObject> createApplication(const QString&) override
    {
        const int index = qMin(m_created.fetch_add(1), m_scripts.size() - 1);
        return std::make_unique<ScriptedObject>(m_scripts.at(index), nullptr);
    }

    int created() const { return m_created.load(); }

private:
    QVector<Script> m_scripts;
    std::atomic<int> m_created{0};
};

struct ProgramResult
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    QStringList outLines() const
    {
        QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    QStringList errLines() const
    {
        return QString::fromUtf8(err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

ProgramResult runProgram(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), arguments);
    ProgramResult result;
    if (!process.waitForStarted(10000))
        return result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();

    void matchLines_data();
    void matchLines();
    void jsonLines();
    void unreadableFilesAreReported();
    void mixedTreeOfFixtures();
    void damagedSheetIsNamedAndTheOthersSearched();
    void emptySheetsHoldOneEmptyCell_data();
    void macroSheetsAreReadLikeWorksheets_data();
    void macroSheetsAreReadLikeWorksheets();
    void emptySheetsHoldOneEmptyCell();
    void interruptPrintsWhatWasFound_data();
    void interruptPrintsWhatWasFound();

    void missingApplicationEndsTheSearch_data();
    void missingApplicationEndsTheSearch();
    void statusLineOnTerminalOnly();

private:
    // Runs the command in-process with the scripted adapter.
    int runCommand(ScriptedOffice& office, const QStringList& arguments, QByteArray& out,
                   QByteArray& err, bool errIsTerminal = false, int interruptAfterMs = -1);

    QTemporaryDir m_tree;
};

void TestCli::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(DORVALE_SEARCH_PROGRAM)));
    QVERIFY(m_tree.isValid());
    const QString root = m_tree.path();
    QVERIFY(writeFile(root + "/a.txt", "alpha and beta\n"));
    QVERIFY(writeFile(root + "/sub/deep/b.txt", "Gamma gamma\n"));
    QVERIFY(writeFile(root + "/.hidden/c.rtf", "{\\rtf1 beta}\n"));
    QVERIFY(writeFile(root + "/d.txt", "nothing to see\n"));
    QVERIFY(writeFile(root + "/f f.txt", "alphabet\n"));
    QVERIFY(writeFile(root + "/notes.md", "alpha\n"));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("absent");

    const QString root = m_tree.path();
    const QString types = QStringLiteral("Please select atleast one file type to search");
    const QString directory = QStringLiteral("Please select a directory to search");
    const QString keyword = QStringLiteral("Please enter a valid keyword to search");

    // The form's checks, first failing one only.
    QTest::newRow("no family, no directory, no keyword")
        << QStringList{"--types", "", "", ""} << types << QStringList{directory, keyword};
    QTest::newRow("no directory, no keyword") << QStringList{"", "  "} << directory
                                              << QStringList{types, keyword};
    QTest::newRow("nothing at all") << QStringList{} << directory << QStringList{types, keyword};
    QTest::newRow("blank keywords") << QStringList{root, " \t "} << keyword
                                    << QStringList{types, directory};
    // Arguments the form cannot be given.
    QTest::newRow("unknown family")
        << QStringList{"--types", "excel,pdf", root, "alpha"} << QString("unknown file type 'pdf'")
        << QStringList{};
    QTest::newRow("unknown option") << QStringList{"--fast", root, "alpha"}
                                    << QString("Unknown option 'fast'") << QStringList{};
    QTest::newRow("too many arguments") << QStringList{root, "alpha", "beta"}
                                        << QString("too many arguments") << QStringList{};
    QTest::newRow("missing directory")
        << QStringList{root + "/nowhere", "alpha"} << QString(root + "/nowhere: no such directory")
        << QStringList{};
    QTest::newRow("file for a directory")
        << QStringList{root + "/a.txt", "alpha"} << QString(root + "/a.txt: not a directory")
        << QStringList{};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(QStringList, absent);

    const ProgramResult result = runProgram(arguments);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    const QString err = QString::fromUtf8(result.err);
    QVERIFY2(err.startsWith(QStringLiteral("dorvale-search: ")), qPrintable(err));
    QVERIFY2(err.contains(expected), qPrintable(err));
    for (const QString& text : absent)
        QVERIFY2(!err.contains(text), qPrintable(err));
}

void TestCli::helpAndVersion()
{
    const ProgramResult help = runProgram({"--help"});
    QCOMPARE(help.exitCode, 0);
    const QString helpText = QString::fromUtf8(help.out);
    for (const char* part : {"Usage:", "--types <LIST>", "--json", "DIRECTORY", "KEYWORDS", "--version"})
        QVERIFY2(helpText.contains(QLatin1String(part)), part);

    const ProgramResult version = runProgram({"--version"});
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("dorvale-search " DORVALE_VERSION "\n"));
    QVERIFY(version.err.isEmpty());
}

void TestCli::matchLines_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QStringList>("expected"); // relative paths, a tab, the keywords
    QTest::addColumn<int>("exitCode");

    // " beta" keeps its blank, as typed: found after a blank only.
    QTest::newRow("every family")
        << QStringList{} << QString(" alpha, beta,gamma ")
        << QStringList{"a.txt\talpha, beta", "sub/deep/b.txt\tgamma", ".hidden/c.rtf\t beta",
                       "f f.txt\talpha"}
        << 0;
    QTest::newRow("text family, case as typed")
        << QStringList{"--types", "text"} << QString("Gamma") << QStringList{"sub/deep/b.txt\tGamma"}
        << 0;
    QTest::newRow("keyword found twice, reported once")
        << QStringList{"--types", "word, TEXT"} << QString("beta,beta")
        << QStringList{"a.txt\tbeta", ".hidden/c.rtf\tbeta"} << 0;
    QTest::newRow("nothing matches") << QStringList{} << QString("zeta") << QStringList{} << 1;
    QTest::newRow("family without files")
        << QStringList{"--types", "word"} << QString("alpha") << QStringList{} << 1;
}

void TestCli::matchLines()
{
    QFETCH(QStringList, options);
    QFETCH(QString, keywords);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    const ProgramResult result = runProgram(options + QStringList{m_tree.path(), keywords});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);

    QStringList expectedLines;
    for (const QString& line : expected)
        expectedLines.append(m_tree.path() + QLatin1Char('/') + line);
    expectedLines.sort();
    QCOMPARE(result.outLines(), expectedLines);
}

void TestCli::jsonLines()
{
    const ProgramResult result = runProgram({"--json", m_tree.path(), "alpha, beta"});
    QCOMPARE(result.exitCode, 0);

    QMap<QString, QStringList> found;
    for (const QByteArray& line : result.out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        QVERIFY(document.isObject());
        const QJsonObject object = document.object();
        QCOMPARE(object.keys(), (QStringList{"keywords", "path"}));
        QVERIFY(object.value("keywords").isArray());
        QStringList keywords;
        for (const QJsonValue& value : object.value("keywords").toArray())
            keywords.append(value.toString());
        found.insert(object.value("path").toString(), keywords);
    }
    const QString root = m_tree.path() + QLatin1Char('/');
    const QMap<QString, QStringList> expected{{root + "a.txt", {"alpha", " beta"}},
                                              {root + ".hidden/c.rtf", {" beta"}},
                                              {root + "f f.txt", {"alpha"}}};
    QCOMPARE(found, expected);
}

void TestCli::unreadableFilesAreReported()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
    QVERIFY(writeFile(root + "/good.txt", "keyword\n"));
    // Not a zip package at all, and a package cut short.
    QVERIFY(writeFile(root + "/broken.docx", "this is no document\n"));
    QVERIFY(writeFile(root + "/cut.xlsx", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8)));
    // A FIFO must never be opened: nobody writes to it, so a read would block.
    const QString fifo = root + "/x.txt";
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);

    const ProgramResult result = runProgram({root, "keyword"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.outLines(), QStringList{root + "/good.txt\tkeyword"});

    // One line per unreadable file, naming it and why; nothing else.
    QMap<QString, QString> reasons;
    for (const QString& line : result.errLines()) {
        const QString prefix = QStringLiteral("dorvale-search: ") + root + QLatin1Char('/');
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        const int separator = line.indexOf(QStringLiteral(": "), prefix.size());
        QVERIFY2(separator > 0, qPrintable(line));
        const QString name = line.mid(prefix.size(), separator - prefix.size());
        QVERIFY2(!reasons.contains(name), qPrintable(line));
        reasons.insert(name, line.mid(separator + 2));
    }
    // The walk passes over entries that are neither files nor directories;
    // a FIFO that reaches the reader is named as such.
    if (reasons.contains("x.txt"))
        QCOMPARE(reasons.take("x.txt"), QStringLiteral("not a regular file"));
    QCOMPARE(reasons.keys(), (QStringList{"broken.docx", "cut.xlsx"}));
    QVERIFY(!reasons.value("broken.docx").trimmed().isEmpty());
    QVERIFY(!reasons.value("cut.xlsx").trimmed().isEmpty());
}

void TestCli::mixedTreeOfFixtures()
{
    // One fixture of each kind, with the words their making scripts put in
    // them: a page header and a footnote (lowriter.*), a cell of the third
    // worksheet, a table cell of a Word 97 document, a csv field; a deleted
    // revision that must not be found; an encrypted and a truncated file.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString root = tree.path();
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
    QCOMPARE(result.exitCode, 0);
    QStringList expected{root + "/lowriter.docx\tharbourlight,footnotemoss",
                         root + "/lowriter.odt\tharbourlight,footnotemoss",
                         root + "/openpyxl-mixed.xlsx\tthirdsheet",
                         root + "/parts.doc\tquokkacell",
                         root + "/libreoffice-export.csv\tboldrun",
                         root + "/notes/plain.txt\tplainword"};
    expected.sort();
    QCOMPARE(result.outLines(), expected);

    QStringList unreadable;
    for (const QString& line : result.errLines())
        unreadable.append(line.section(QStringLiteral(": "), 1, 1));
    unreadable.sort();
    QCOMPARE(unreadable, (QStringList{root + "/encrypted.doc", root + "/truncated.xlsx"}));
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

    const ProgramResult result = runProgram({root, "alpha,offset,thirdsheet"});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.outLines(), QStringList{root + "/book.xlsx\talpha,offset,thirdsheet"});
    const QStringList errors = result.errLines();
    QCOMPARE(errors.size(), 1);
    const QString prefix = QStringLiteral("dorvale-search: ") + root + "/book.xlsx: sheet 2: ";
    QVERIFY2(errors.first().startsWith(prefix), qPrintable(errors.first()));
    QVERIFY2(errors.first().size() > prefix.size(), qPrintable(errors.first()));
}

void TestCli::emptySheetsHoldOneEmptyCell_data()
{
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<QStringList>("expected"); // the keyword part of the match line
    QTest::addColumn<int>("exitCode");

    // Each empty worksheet's used range is A1, one empty cell, as Excel
    // answers: the empty keyword after a trailing comma occurs in it.
    QTest::newRow("trailing comma") << QString("zebra,") << QStringList{"\t"} << 0;
    QTest::newRow("no empty keyword") << QString("zebra") << QStringList{} << 1;
}

void TestCli::emptySheetsHoldOneEmptyCell()
{
    QFETCH(QString, keywords);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString book = tree.path() + "/blank.xlsx";
    QVERIFY(QFile::copy(QStringLiteral(DORVALE_TEST_DATA "/xlsx/openpyxl-empty-sheets.xlsx"), book));
    const ProgramResult result = runProgram({"--types", "excel", tree.path(), keywords});
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.err.isEmpty(), result.err.constData());
    QCOMPARE(result.exitCode, exitCode);
    QStringList lines;
    for (const QString& keywordPart : expected)
        lines.append(book + keywordPart);
    QCOMPARE(result.outLines(), lines);
}

void TestCli::macroSheetsAreReadLikeWorksheets_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("keyword"); // in the macro sheet only

    // scripts/make-macrosheet-fixtures.py turned the third worksheet of each
    // into an Excel 4.0 macro sheet.
    QTest::newRow(".xlsm") << "xlsx/macrosheet.xlsm" << "thirdsheet libre";
    QTest::newRow(".xlsb") << "xlsb/macrosheet.xlsb" << "quartermaster";
    QTest::newRow(".xls") << "xls/macrosheet.xls" << "quartermaster";
}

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

void TestCli::interruptPrintsWhatWasFound_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestCli::interruptPrintsWhatWasFound()
{
    QFETCH(int, signalNumber);

    // A sparse text file far too large to read in the test's time, with the
    // keyword in its first bytes.
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QString path = tree.path() + "/huge.txt";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write("keyword "), qint64(8));
        QVERIFY(file.resize(qint64(64) << 30));
    }

    QProcess process;
    process.start(QStringLiteral(DORVALE_SEARCH_PROGRAM), {tree.path(), "keyword"});
    QVERIFY(process.waitForStarted());
    // The program is well inside the file by now.
    QTest::qWait(700);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
    const bool finished = process.waitForFinished(20000);
    if (!finished)
        process.kill();
    QVERIFY(finished);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 130);
    QCOMPARE(process.readAllStandardOutput(), (QFile::encodeName(path) + "\tkeyword\n"));
}

int TestCli::runCommand(ScriptedOffice& office, const QStringList& arguments, QByteArray& out,
                        QByteArray& err, bool errIsTerminal, int interruptAfterMs)
{
    QBuffer outBuffer(&out);
    QBuffer errBuffer(&err);
    outBuffer.open(QIODevice::WriteOnly);
    errBuffer.open(QIODevice::WriteOnly);
    cli::CommandStreams streams;
    streams.out = &outBuffer;
    streams.err = &errBuffer;
    streams.errIsTerminal = errIsTerminal;
    streams.errColumns = [] { return 60; };

    // The office is the test's; the command gets a non-owning handle.
    std::shared_ptr<automation::ApplicationFactory> factory(&office, [](auto*) {});
    cli::SearchCommand command(factory, streams);
    if (interruptAfterMs >= 0)
        QTimer::singleShot(interruptAfterMs, &command, &cli::SearchCommand::interrupt);
    return command.run(QStringList{"dorvale-search"} + arguments);
}

void TestCli::missingApplicationEndsTheSearch_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("message");
    QTest::newRow("spreadsheets")
        << "excel" << ".xlsx"
        << "MS-Excel is not installed on your system. Please install to process excel files.";
    QTest::newRow("word-processor documents")
        << "word" << ".docx"
        << "MS-Word is not installed on your system. Please install to process word files.";
}

void TestCli::missingApplicationEndsTheSearch()
{
    QFETCH(QString, family);
    QFETCH(QString, extension);
    QFETCH(QString, message);

    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    const QStringList files{tree.path() + "/one" + extension, tree.path() + "/two" + extension,
                            tree.path() + "/three" + extension};
    for (const QString& file : files)
        QVERIFY(writeFile(file, "served by the script\n"));

    // The first file read holds the keyword; the application is gone for the
    // second, which ends the search before the third.
    Script present;
    present.text = QStringLiteral("a Keyword here");
    Script missing;
    missing.missing = true;
    ScriptedOffice office({present, missing});

    QByteArray out;
    QByteArray err;
    const int status = runCommand(office, {"--types", family, tree.path(), "keyword"}, out, err);
    QCOMPARE(status, 2);
    QCOMPARE(office.created(), 2);
    QCOMPARE(err, ("dorvale-search: " + message + "\n").toUtf8());
    const QList<QByteArray> lines = out.split('\n');
    QCOMPARE(lines.size(), 2); // one line and the empty rest
    QVERIFY(lines.last().isEmpty());
    const QList<QByteArray> fields = lines.first().split('\t');
    QCOMPARE(fields.size(), 2);
    QVERIFY2(files.contains(QFile::decodeName(fields.at(0))), lines.first().constData());
    QCOMPARE(fields.at(1), QByteArray("keyword"));
}

void TestCli::statusLineOnTerminalOnly()
{
    QTemporaryDir tree;
    QVERIFY(tree.isValid());
    QVERIFY(writeFile(tree.path() + "/a-rather-long-name-of-a-big-workbook-to-be-cut-short.xlsx",
                      "served by the script\n"));

    // A workbook of endless slow cells: only the interrupt ends its reading.
    Script endless;
    endless.text = QStringLiteral("keyword");
    endless.count = 1000000;
    endless.valueDelayMs = 1;

    for (const bool terminal : {true, false}) {
        ScriptedOffice office({endless});
        QByteArray out;
        QByteArray err;
        const int status =
            runCommand(office, {"--types", "excel", tree.path(), "keyword"}, out, err, terminal, 450);
        QCOMPARE(status, 130);
        // What was found before the interrupt is printed.
        QCOMPARE(out.count('\n'), 1);
        QVERIFY(out.endsWith("\tkeyword\n"));

        if (!terminal) {
            QVERIFY2(err.isEmpty(), err.constData());
            continue;
        }
        // Redrawn in place, cut to the width, and erased at the end.
        const QByteArray erase("\r\033[K");
        QVERIFY(err.startsWith(erase));
        QVERIFY(err.endsWith(erase));
        const QList<QByteArray> frames = err.split('\r');
        QVERIFY2(frames.size() >= 3, err.constData());
        QVERIFY(!err.contains('\n'));
        const QString frame = QString::fromUtf8(frames.at(1).mid(3));
        QVERIFY2(frame.startsWith(QStringLiteral("1 seen, 1 selected, ")), qPrintable(frame));
        QVERIFY2(frame.contains(QStringLiteral(": a-rather-long-name")), qPrintable(frame));
        QVERIFY2(frame.size() <= 59, qPrintable(frame));
        QVERIFY(frame.endsWith(QChar(0x2026)));
    }
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
