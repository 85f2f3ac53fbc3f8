// The option table of dorvale-search against what it parses and against the
// README's options table, which must name the same options.
#include "cli/commandline.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// The spellings (-x, --name) in the first column of the README's options
// table, which runs from its header row to the first line that is no row.
QSet<QString> readmeOptionSpellings(QString& problem)
{
    // DORVALE_SOURCE_DIR must expand to a quoted string literal, because it is joined to
    // "/README.md" at compile time.
    QFile file(QStringLiteral(DORVALE_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problem = file.errorString();
        return {};
    }
    // Text mode turns CRLF into LF on reading, so the whole-line comparison with the header also
    // holds for a checkout with Windows line endings.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The match is exact, so rewording or respacing the header row in the README ends in the
    // problem below until this literal is changed too.
    const int header = lines.indexOf(QStringLiteral("| option | what it does |"));
    if (header < 0) {
        problem = QStringLiteral("the README has no options table");
        return {};
    }
    QSet<QString> spellings;
    // Takes only a spelling that directly follows a backtick and stops at the first character that
    // is no word character or dash: "`-j, --jobs`" gives "-j" here.
    const QRegularExpression spelling(QStringLiteral("`(--?[\\w-]+)"));
    // The row after the header is the Markdown separator, hence the step of two.
    for (int i = header + 2; i < lines.size() && lines.at(i).startsWith(QLatin1Char('|')); ++i) {
        // A row starts with "|", so section 0 is the empty text before it and section 1 is the
        // first column.
        const QString firstColumn = lines.at(i).section(QLatin1Char('|'), 1, 1);
        for (auto match = spelling.globalMatch(firstColumn); match.hasNext();)
            spellings.insert(match.next().captured(1));
        // "-i, --ignore-case" names two spellings in one code span.
        const QRegularExpression second(QStringLiteral(", (--[\\w-]+)"));
        for (auto match = second.globalMatch(firstColumn); match.hasNext();)
            spellings.insert(match.next().captured(1));
    }
    return spellings;
}

// Option names are held without dashes, and the length alone decides the prefix: "j" becomes "-j"
// and "jobs" becomes "--jobs".
QString dashed(const QString& name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Compares in both directions, but not equally strictly: a short spelling may be absent from
    // the README, while each spelling the README does show must exist in the table. The last entry
    // of names has to be the long one, and names must not be empty.
    void readmeNamesEveryOption()
    {
        QString problem;
        const QSet<QString> readme = readmeOptionSpellings(problem);
        // Checked first, since an unreadable README also yields an empty set and would otherwise
        // be reported as a missing option.
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QSet<QString> table;
        for (const cli::OptionDescription& option : cli::optionDescriptions()) {
            for (const QString& name : option.names)
                table.insert(dashed(name));
            // The long spelling is the one the README must show.
            QVERIFY2(readme.contains(dashed(option.names.last())), qPrintable(dashed(option.names.last())));
        }
        for (const QString& spelling : readme)
            QVERIFY2(table.contains(spelling), qPrintable(spelling + " is in the README but not an option"));
    }

    void helpListsEveryOptionOfTheTable()
    {
        // The first argument is the program name, as in argv.
        const cli::CommandLine commandLine = cli::parseCommandLine({"dorvale-search", "--help"});
        QCOMPARE(commandLine.action, cli::CommandLine::Action::ShowHelp);
        for (const cli::OptionDescription& option : cli::optionDescriptions()) {
            QString spellings;
            for (const QString& name : option.names)
                spellings += (spellings.isEmpty() ? QString() : QStringLiteral(", ")) + dashed(name);
            // An option without a value name is expected without a placeholder; names "j" and
            // "jobs" with value name "n" give "-j, --jobs <n>".
            if (!option.valueName.isEmpty())
                spellings += QStringLiteral(" <%1>").arg(option.valueName);
            QVERIFY2(commandLine.helpText.contains(QStringLiteral("  ") + spellings), qPrintable(spellings));
        }
    }

    // What the table sets, spelled short and long, and the last value of a
    // single-valued option winning.
    void optionsSetWhatTheySay()
    {
        // Repeated options behave in two ways here: --jobs 5 replaces -j 3, while -g and --glob
        // add to one list in the order given. With no keyword option, the last positional argument
        // is the keyword and the one before it a path.
        const cli::CommandLine a = cli::parseCommandLine(
            {"dorvale-search", "-i", "-w", "--count", "-0", "-j", "3", "--jobs", "5", "-g", "*.txt",
             "--glob", "*.md", "--context", "7", "--report", "r.csv", "-L", "--all", "dir", "kw"});
        QCOMPARE(a.action, cli::CommandLine::Action::Search);
        QCOMPARE(a.caseRule, keywordsearch::CaseRule::Insensitive);
        QVERIFY(a.wholeWord && a.counts && a.nullSeparated && a.followLinks);
        QVERIFY(!a.json && !a.locations && !a.stats && !a.noMessages && !a.lineBuffered);
        QCOMPARE(a.jobs, 5);
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(a.includeGlobs, (QByteArrayList{"*.txt", "*.md"}));
        QCOMPARE(a.contextCharacters, 7);
        QCOMPARE(a.reportPath, QStringLiteral("r.csv"));
        QCOMPARE(a.listing, cli::CommandLine::Listing::AllKeywords);
        QCOMPARE(a.paths, QStringList{"dir"});
        QCOMPARE(a.input.keywordText, QStringLiteral("kw"));

        // Once keywords come from options, both positional arguments are paths. The comma in "x,y"
        // does not split the keyword.
        const cli::CommandLine b = cli::parseCommandLine(
            {"dorvale-search", "--keyword", "x,y", "-e", "z", "--missing", "--types", "pdf", "p1", "p2"});
        QCOMPARE(b.action, cli::CommandLine::Action::Search);
        QCOMPARE(b.optionKeywords, (QStringList{"x,y", "z"}));
        QVERIFY(b.keywordsFromOptions);
        QCOMPARE(b.listing, cli::CommandLine::Listing::Missing);
        QCOMPARE(b.families, QStringList{"pdf"});
        QCOMPARE(b.paths, (QStringList{"p1", "p2"}));
    }

    void refusedCombinations_data()
    {
        // Column names and types must match the QFETCH calls in refusedCombinations, which runs
        // once for each row.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("case rules") << QStringList{"-i", "--case-sensitive", "k"}
                                    << "-i and --case-sensitive cannot be given together";
        // The message names --all first although --missing is given first, so its wording does not
        // follow the order of the arguments.
        QTest::newRow("listings") << QStringList{"--missing", "--all", "k"}
                                  << "--all and --missing cannot be given together";
        QTest::newRow("index") << QStringList{"--no-update", "--rebuild", "k"}
                               << "--no-update and --rebuild cannot be given together";
        // An empty error marks a row that must end in the help, here even though --help comes
        // last.
        QTest::newRow("help wins") << QStringList{"--types", "nothing", "--help"} << QString();
    }

    void refusedCombinations()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const cli::CommandLine commandLine = cli::parseCommandLine(QStringList{"dorvale-search"} + arguments);
        QCOMPARE(commandLine.error, error);
        // The expected action is derived from the error text, so a row that should end in a search
        // would need a column of its own.
        QCOMPARE(commandLine.action, error.isEmpty() ? cli::CommandLine::Action::ShowHelp
                                                     : cli::CommandLine::Action::UsageError);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
