#include "cli/commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

namespace cli {

namespace {

const QString kExcel = QStringLiteral("excel");
const QString kWord = QStringLiteral("word");
const QString kText = QStringLiteral("text");

// Sets the families named in LIST; false and the offending name when one
// of them is not a family. Empty pieces are ignored, so "--types ''" asks
// for no family at all.
bool parseFamilies(const QString& list, SearchInput& input, QString& unknown)
{
    input.spreadsheets = input.wordProcessor = input.text = false;
    const QStringList names = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& rawName : names) {
        const QString name = rawName.trimmed().toLower();
        if (name.isEmpty())
            continue;
        if (name == kExcel)
            input.spreadsheets = true;
        else if (name == kWord)
            input.wordProcessor = true;
        else if (name == kText)
            input.text = true;
        else {
            unknown = rawName.trimmed();
            return false;
        }
    }
    return true;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the documents below DIRECTORY that hold at least one of KEYWORDS.\n"
        "Each match is printed as its path, a tab and the keywords found in it.\n"
        "Spreadsheets and word-processor documents are matched in any letter case,\n"
        "text and rich-text files in the case as typed. Put -- before KEYWORDS\n"
        "that begin with a dash.\n"
        "Exit status: 0 when a file matched, 1 when none did, 2 on a usage error,\n"
        "a missing directory or a missing office application, 130 when interrupted."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption typesOption(
        {QStringLiteral("t"), QStringLiteral("types")},
        QStringLiteral("Document families to search, comma-separated: excel, word, text "
                       "(default: all three)."),
        QStringLiteral("LIST"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("Print each match as one JSON object per line: "
                       "{\"path\": ..., \"keywords\": [...]}."));
    const QCommandLineOption limitOption(
        QStringLiteral("limit"),
        QStringLiteral("Raises (or lowers) a limit of the work one file may cost; may be repeated. "
                       "A file past a limit is reported and the search goes on. Limits and "
                       "defaults: %1.")
            .arg(automation::native::describeReadLimits(automation::native::ReadLimits())),
        QStringLiteral("NAME=VALUE"));
    parser.addOption(limitOption);
    parser.addOption(typesOption);
    parser.addOption(jsonOption);
    parser.addPositionalArgument(QStringLiteral("DIRECTORY"),
                                 QStringLiteral("The folder to search, with every folder below it."));
    parser.addPositionalArgument(
        QStringLiteral("KEYWORDS"),
        QStringLiteral("Keywords separated by commas, as typed into the search form; "
                       "a file matches when any one of them occurs in it."));

    // The usage line names the program, not the path it was started by.
    result.helpText = parser.helpText();
    const int firstLineEnd = result.helpText.indexOf(QLatin1Char('\n'));
    result.helpText.replace(0, firstLineEnd,
                            QStringLiteral("Usage: dorvale-search [--types LIST] [--json] "
                                           "DIRECTORY KEYWORDS"));

    if (!parser.parse(arguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 2) {
        result.error = QStringLiteral("too many arguments: expected DIRECTORY and KEYWORDS");
        return result;
    }
    if (parser.isSet(typesOption)) {
        QString unknown;
        if (!parseFamilies(parser.value(typesOption), result.input, unknown)) {
            result.error = QStringLiteral("unknown file type '%1' (expected excel, word or text)")
                               .arg(unknown);
            return result;
        }
    }
    result.input.directory = positional.value(0);
    result.input.keywordText = positional.value(1);
    result.json = parser.isSet(jsonOption);
    for (const QString& limit : parser.values(limitOption)) {
        if (!automation::native::setReadLimit(result.readLimits, limit, result.error))
            return result;
    }
    result.action = CommandLine::Action::Search;
    return result;
}

} // namespace cli
