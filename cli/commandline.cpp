#include "cli/commandline.h"

#include "formats/common/readbudget.h"
#include "formats/formatregistry.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstring>
#include <QFile>

namespace cli {

namespace {

// --index=DB, or --index followed by a name that can only be an index (an
// .sqlite or .db file, a postgresql:// address), becomes --index with the database noted: the
// option's value is optional, which the parser does not know.
void takeIndexDatabase(QStringList& arguments, CommandLine::IndexUse& index)
{
    const auto looksLikeDatabase = [](const QString& name) {
        return name.endsWith(QLatin1String(".sqlite"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".sqlite3"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)
            || name.startsWith(QLatin1String("postgresql://")) || name.startsWith(QLatin1String("postgres://"));
    };
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            return;
        if (argument.startsWith(QLatin1String("--index="))) {
            index.use = true;
            index.database = argument.mid(int(std::strlen("--index=")));
            arguments[i] = QStringLiteral("--index");
        } else if (argument == QLatin1String("--index") && i + 1 < arguments.size()
                   && looksLikeDatabase(arguments.at(i + 1))) {
            index.use = true;
            index.database = arguments.takeAt(i + 1);
        }
    }
}

const QString kAllFamilies = QStringLiteral("all");

// The family names the command line takes, in the format table's order.
QStringList knownFamilies()
{
    QStringList names;
    for (const formats::Family& family : formats::families())
        names.append(QLatin1String(family.name));
    return names;
}

QStringList formFamilies()
{
    QStringList names;
    for (const formats::Family& family : formats::families()) {
        if (family.onForm)
            names.append(QLatin1String(family.name));
    }
    return names;
}

// The families named in LIST ("all" for every one); false and the offending
// name when one of them is not a family. Empty pieces are ignored, so
// "--types ''" asks for no family at all.
bool parseFamilies(const QString& list, QStringList& families, QString& unknown)
{
    families.clear();
    const QStringList known = knownFamilies();
    const QStringList names = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& rawName : names) {
        const QString name = rawName.trimmed().toLower();
        if (name.isEmpty())
            continue;
        if (name == kAllFamilies) {
            families = known;
        } else if (known.contains(name)) {
            if (!families.contains(name))
                families.append(name);
        } else {
            unknown = rawName.trimmed();
            return false;
        }
    }
    return true;
}

bool parseCount(const QString& text, int minimum, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < minimum)
        return false;
    value = parsed;
    return true;
}

QByteArrayList encodedAll(const QStringList& texts)
{
    QByteArrayList list;
    for (const QString& text : texts)
        list.append(QFile::encodeName(text));
    return list;
}

const char* const kDescription =
    "Lists the documents that hold the keywords: spreadsheets, word-processor\n"
    "documents and text files below each PATH (the current folder when none is\n"
    "given), and the files among the PATHs themselves.\n"
    "\n"
    "KEYWORDS is one text of keywords separated by commas, split as the search\n"
    "form splits it (pieces are kept as typed, blanks included; a warning names\n"
    "empty pieces and pieces that begin or end with a blank). With -e or -f the\n"
    "keywords come from those options and every argument is a PATH.\n"
    "\n"
    "Each match is printed as its path, a tab and the keywords found in it, in\n"
    "the order the walk finds the files, whatever the number of jobs.\n"
    "A match inside an archive or mail (--types archive,mail) is printed as\n"
    "the container's path and the member's path joined by \"//\", once per\n"
    "level of nesting: bundle.zip//inner.7z//contracts/supply.docx; a message\n"
    "of a mailbox is named by its position and subject: box.mbox//#2 Re: prices.\n"
    "--json gives the container as \"path\" and the names inside it as the\n"
    "array \"member\".\n"
    "Spreadsheets and word-processor documents are matched in any letter case,\n"
    "text and rich-text files in the case as typed, unless -i or\n"
    "--case-sensitive says otherwise. Folders and files that cannot be read are\n"
    "named on standard error with the reason. Put -- before arguments that\n"
    "begin with a dash.\n"
    "\n"
    "Exit status: 0 when a file was listed, 1 when none was, 2 when an error\n"
    "occurred (a usage error, a path, folder or file that could not be read;\n"
    "also when files were listed), 130 when interrupted by SIGINT (Ctrl-C),\n"
    "143 when ended by SIGTERM.";

} // namespace

QStringList commaListWarnings(const QStringList& pieces)
{
    QStringList warnings;
    for (int i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces.at(i);
        if (piece.isEmpty())
            warnings.append(QStringLiteral("keyword %1 of the comma list is empty and matches every "
                                           "file that is read")
                                .arg(i + 1));
        else if (piece.at(0).isSpace() || piece.at(piece.size() - 1).isSpace())
            warnings.append(QStringLiteral("keyword %1 of the comma list, '%2', begins or ends "
                                           "with a blank, which must then be in the text too "
                                           "(use -e to give keywords one by one)")
                                .arg(i + 1)
                                .arg(piece));
    }
    return warnings;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;
    result.families = formFamilies();
    result.arguments = arguments;

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows this help and exits."));
    const QCommandLineOption versionOption({QStringLiteral("V"), QStringLiteral("version")},
                                           QStringLiteral("Shows the version and exits."));
    const QCommandLineOption keywordOption(
        {QStringLiteral("e"), QStringLiteral("keyword")},
        QStringLiteral("A keyword, taken exactly as given (commas included); repeatable."),
        QStringLiteral("KEYWORD"));
    const QCommandLineOption keywordFileOption(
        {QStringLiteral("f"), QStringLiteral("keyword-file")},
        QStringLiteral("Keywords from FILE, one per line, UTF-8 (empty lines are passed over; "
                       "- is standard input); repeatable."),
        QStringLiteral("FILE"));
    const QCommandLineOption typesOption(
        {QStringLiteral("t"), QStringLiteral("types")},
        QStringLiteral("Document families to search, comma-separated: %1, or all "
                       "(default: %2).")
            .arg(knownFamilies().join(QStringLiteral(", ")), formFamilies().join(QStringLiteral(", "))),
        QStringLiteral("LIST"));
    const QCommandLineOption ignoreCaseOption(
        {QStringLiteral("i"), QStringLiteral("ignore-case")},
        QStringLiteral("Match in any letter case in every family."));
    const QCommandLineOption caseSensitiveOption(
        QStringLiteral("case-sensitive"),
        QStringLiteral("Match in the case as given in every family."));
    const QCommandLineOption wordOption(
        {QStringLiteral("w"), QStringLiteral("word")},
        QStringLiteral("Match whole words only: a match may not touch a letter, digit or '_'."));
    const QCommandLineOption allOption(
        QStringLiteral("all"), QStringLiteral("List a file only when it holds every keyword."));
    const QCommandLineOption missingOption(
        QStringLiteral("missing"),
        QStringLiteral("List each file that lacks a keyword, with the keywords it lacks."));
    const QCommandLineOption countOption(
        QStringLiteral("count"),
        QStringLiteral("Give the number of occurrences of each keyword found (keyword=N)."));
    const QCommandLineOption locationsOption(
        QStringLiteral("locations"),
        QStringLiteral("Give where each keyword stands, one line per place: line:column in text "
                       "files, Sheet!B7 in spreadsheets, the story and paragraph in word-processor "
                       "documents (\"footnote, paragraph 2\"; the paragraph alone where the format "
                       "keeps no stories apart), the page or slide in PDF documents and "
                       "presentations, with a snippet of the text around it."));
    const QCommandLineOption contextOption(
        QStringLiteral("context"),
        QStringLiteral("Characters of text on each side of a location's snippet (default 30)."),
        QStringLiteral("N"));
    const QCommandLineOption jsonOption(
        QStringLiteral("json"),
        QStringLiteral("Print each file as one JSON object per line: {\"path\": ..., "
                       "\"keywords\": [...], \"counts\": [...], \"locations\": [[...], ...]}; "
                       "a path that is not valid UTF-8 is given as \"path_base64\", its bytes "
                       "in base64."));
    const QCommandLineOption nullOption(
        {QStringLiteral("0"), QStringLiteral("null")},
        QStringLiteral("End the path with a NUL byte instead of a tab, and each record with a "
                       "NUL byte instead of a newline."));
    const QCommandLineOption lineBufferedOption(
        QStringLiteral("line-buffered"),
        QStringLiteral("Write out each record at once (always so on a terminal)."));
    const QCommandLineOption statsOption(
        QStringLiteral("stats"),
        QStringLiteral("At the end, write on standard error the entries visited, files selected, "
                       "searched, matched and unreadable, the bytes read and the time taken."));
    const QCommandLineOption noMessagesOption(
        {QStringLiteral("s"), QStringLiteral("no-messages")},
        QStringLiteral("Do not name unreadable folders and files (the exit status still "
                       "counts them)."));
    const QCommandLineOption jobsOption(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Files read at once (default: the number of cores). The output is the "
                       "same for every N."),
        QStringLiteral("N"));
    const QCommandLineOption globOption(
        {QStringLiteral("g"), QStringLiteral("glob")},
        QStringLiteral("Search only files that match GLOB (a glob with a / is matched against "
                       "the path below the PATH, one without against the name); repeatable."),
        QStringLiteral("GLOB"));
    const QCommandLineOption excludeOption(
        QStringLiteral("exclude"),
        QStringLiteral("Pass over files and folders that match GLOB; repeatable."),
        QStringLiteral("GLOB"));
    const QCommandLineOption followOption(
        {QStringLiteral("L"), QStringLiteral("follow")},
        QStringLiteral("Follow symbolic links to files and folders (not followed by default)."));
    const QCommandLineOption limitOption(
        QStringLiteral("limit"),
        QStringLiteral("Raises (or lowers) a limit of the work one file may cost; may be repeated. "
                       "A file past a limit is reported and the search goes on. Limits and "
                       "defaults: %1.")
            .arg(formats::describeReadLimits(formats::ReadLimits())),
        QStringLiteral("NAME=VALUE"));
    const QCommandLineOption reportOption(
        QStringLiteral("report"),
        QStringLiteral("Also write a report: FILE.html, a page with the search, its figures and "
                       "a table of the results; FILE.csv, the same table for a spreadsheet."),
        QStringLiteral("FILE"));

    const QCommandLineOption indexOption(
        QStringLiteral("index"),
        QStringLiteral("Search through an index, brought up to date first: a file unchanged since it "
                       "was stored is not read again. --index=DB names the index: an SQLite file, or "
                       "a PostgreSQL server's postgresql:// address; without it, "
                       "dorvale/index.sqlite below $XDG_CACHE_HOME. The output is that of the same "
                       "search without the index."));
    const QCommandLineOption indexOnlyOption(
        QStringLiteral("index-only"),
        QStringLiteral("Bring the index up to date and search nothing (no keywords needed)."));
    const QCommandLineOption noUpdateOption(
        QStringLiteral("no-update"),
        QStringLiteral("Answer from the index as it is, walking and reading nothing; says how old "
                       "it is."));
    const QCommandLineOption rebuildOption(
        QStringLiteral("rebuild"),
        QStringLiteral("Make the index anew, reading every file."));

    parser.addOptions({indexOption, indexOnlyOption, noUpdateOption, rebuildOption});
    parser.addOptions({helpOption, versionOption, keywordOption, keywordFileOption, typesOption,
                       ignoreCaseOption, caseSensitiveOption, wordOption, allOption, missingOption,
                       countOption, locationsOption, contextOption, jsonOption, nullOption,
                       lineBufferedOption, statsOption, noMessagesOption, jobsOption, globOption,
                       excludeOption, followOption, reportOption, limitOption});
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("Folders to search with every folder below them, and files to search "
                       "(default: the current folder)."),
        QStringLiteral("[PATH...]"));
    parser.addPositionalArgument(
        QStringLiteral("KEYWORDS"),
        QStringLiteral("Keywords separated by commas, as typed into the search form; "
                       "absent with -e or -f."));

    result.helpText = parser.helpText();
    const int firstLineEnd = result.helpText.indexOf(QLatin1Char('\n'));
    result.helpText.replace(0, firstLineEnd,
                            QStringLiteral("Usage: dorvale-search [OPTIONS] [PATH...] KEYWORDS\n"
                                           "       dorvale-search [OPTIONS] -e KEYWORD... [PATH...]\n"
                                           "       dorvale-search [OPTIONS] -f FILE [PATH...]"));

    QStringList givenArguments = arguments;
    takeIndexDatabase(givenArguments, result.index);
    if (!parser.parse(givenArguments)) {
        result.error = parser.errorText();
        return result;
    }
    if (parser.isSet(helpOption)) {
        result.action = CommandLine::Action::ShowHelp;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = CommandLine::Action::ShowVersion;
        return result;
    }

    if (parser.isSet(typesOption)) {
        QString unknown;
        if (!parseFamilies(parser.value(typesOption), result.families, unknown)) {
            result.error = QStringLiteral("unknown file type '%1' (expected %2 or all)")
                               .arg(unknown, knownFamilies().join(QStringLiteral(", ")));
            return result;
        }
    }
    if (parser.isSet(ignoreCaseOption) && parser.isSet(caseSensitiveOption)) {
        result.error = QStringLiteral("-i and --case-sensitive cannot be given together");
        return result;
    }
    if (parser.isSet(ignoreCaseOption))
        result.caseRule = keywordsearch::CaseRule::Insensitive;
    if (parser.isSet(caseSensitiveOption))
        result.caseRule = keywordsearch::CaseRule::Sensitive;
    if (parser.isSet(allOption) && parser.isSet(missingOption)) {
        result.error = QStringLiteral("--all and --missing cannot be given together");
        return result;
    }
    if (parser.isSet(allOption))
        result.listing = CommandLine::Listing::AllKeywords;
    if (parser.isSet(missingOption))
        result.listing = CommandLine::Listing::Missing;
    if (parser.isSet(jobsOption) && !parseCount(parser.value(jobsOption), 1, result.jobs)) {
        result.error = QStringLiteral("-j needs a number of jobs of 1 or more, not '%1'")
                           .arg(parser.value(jobsOption));
        return result;
    }
    if (parser.isSet(contextOption)
        && !parseCount(parser.value(contextOption), 0, result.contextCharacters)) {
        result.error = QStringLiteral("--context needs a number of characters, not '%1'")
                           .arg(parser.value(contextOption));
        return result;
    }

    result.wholeWord = parser.isSet(wordOption);
    result.counts = parser.isSet(countOption);
    result.locations = parser.isSet(locationsOption);
    result.json = parser.isSet(jsonOption);
    result.nullSeparated = parser.isSet(nullOption);
    result.lineBuffered = parser.isSet(lineBufferedOption);
    result.stats = parser.isSet(statsOption);
    result.noMessages = parser.isSet(noMessagesOption);
    result.followLinks = parser.isSet(followOption);
    result.includeGlobs = encodedAll(parser.values(globOption));
    result.excludeGlobs = encodedAll(parser.values(excludeOption));
    result.reportPath = parser.value(reportOption);
    if (!result.reportPath.isEmpty() && !result.reportPath.endsWith(QLatin1String(".html"), Qt::CaseInsensitive)
        && !result.reportPath.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
        && !result.reportPath.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        result.error = QStringLiteral("--report needs a file ending in .html or .csv, not '%1'")
                           .arg(result.reportPath);
        return result;
    }

    for (const QString& limit : parser.values(limitOption)) {
        if (!formats::setReadLimit(result.readLimits, limit, result.error))
            return result;
    }

    result.index.indexOnly = parser.isSet(indexOnlyOption);
    result.index.noUpdate = parser.isSet(noUpdateOption);
    result.index.rebuild = parser.isSet(rebuildOption);
    result.index.use = result.index.use || parser.isSet(indexOption) || result.index.indexOnly
                       || result.index.noUpdate || result.index.rebuild;
    if (result.index.noUpdate && (result.index.rebuild || result.index.indexOnly)) {
        result.error = QStringLiteral("--no-update cannot be given with --rebuild or --index-only");
        return result;
    }

    result.optionKeywords = parser.values(keywordOption);
    result.keywordFiles = parser.values(keywordFileOption);
    result.keywordsFromOptions = parser.isSet(keywordOption) || parser.isSet(keywordFileOption);

    QStringList positional = parser.positionalArguments();
    // An update alone takes no keywords: every positional is a path.
    if (!result.keywordsFromOptions && !result.index.indexOnly && !positional.isEmpty())
        result.input.keywordText = positional.takeLast();
    result.pathGiven = !positional.isEmpty();
    result.paths = positional.isEmpty() ? QStringList{QStringLiteral(".")} : positional;
    // The form's directory check: an empty path is no path.
    result.input.directory = result.paths.contains(QString()) ? QString() : result.paths.first();
    result.action = CommandLine::Action::Search;
    return result;
}

} // namespace cli
