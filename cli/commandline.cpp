/*
 * Turns the program's argument list into a CommandLine that holds either a search to run, a
 * request for help or the version, or a usage error with its text. One table of options drives it:
 * the rows are handed to QCommandLineParser, give the help text, and carry the functions that
 * write the parsed values into the result. parseCommandLine rewrites the --index forms the parser
 * cannot express, parses, applies the rows in table order, refuses contradictory pairs, and only
 * then splits the remaining arguments into paths and keywords. The action becomes Search in the
 * last step, so a return before it leaves a usage error unless help or version was asked for.
 */
#include "cli/commandline.h"

#include "formats/common/readbudget.h"
#include "formats/formatregistry.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <QFile>

#include <cstring>
#include <functional>
#include <vector>

namespace cli {

namespace {

// --index=DB, or --index followed by a name that can only be an index (an
// .sqlite or .db file, a postgresql:// address), becomes --index with the database noted: the
// option's value is optional, which the parser does not know.
void takeIndexDatabase(QStringList& arguments, CommandLine::IndexUse& index)
{
    // Used only when the name stands as an argument of its own, where it could just as well be a
    // path or a keyword; --index=NAME takes whatever follows the equals sign. File endings match
    // in any letter case, the address prefixes only in lower case.
    const auto looksLikeDatabase = [](const QString& name) {
        return name.endsWith(QLatin1String(".sqlite"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".sqlite3"), Qt::CaseInsensitive)
            || name.endsWith(QLatin1String(".db"), Qt::CaseInsensitive)
            || name.startsWith(QLatin1String("postgresql://")) || name.startsWith(QLatin1String("postgres://"));
    };
    // Index 0 is the program's name, so the scan starts at 1. The size is read again on each turn
    // because takeAt below shortens the list.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // After -- everything is a path or a keyword, even a text that reads --index=x.db, so the
        // scan must not touch it.
        if (argument == QLatin1String("--"))
            return;
        // For --index=work.sqlite the database becomes work.sqlite and the argument becomes plain
        // --index, which the parser knows as a switch. The name has to be copied out before the
        // element is overwritten, since argument refers to that same element.
        if (argument.startsWith(QLatin1String("--index="))) {
            index.use = true;
            index.database = argument.mid(int(std::strlen("--index=")));
            arguments[i] = QStringLiteral("--index");
        } else if (argument == QLatin1String("--index") && i + 1 < arguments.size()
                   && looksLikeDatabase(arguments.at(i + 1))) {
            // The name is removed from the list, or the parser would count it as a positional
            // argument: "--index work.db docs alpha" goes on as "--index docs alpha". With
            // "--index docs alpha" nothing is taken, and docs stays a path.
            index.use = true;
            index.database = arguments.takeAt(i + 1);
        }
    }
}

// Compared with names already trimmed and lowered, so it has to stay in lower case.
const QString kAllFamilies = QStringLiteral("all");

// The family names the command line takes, in the format table's order.
QStringList knownFamilies()
{
    QStringList names;
    for (const formats::Family& family : formats::families())
        names.append(QLatin1String(family.name));
    return names;
}

// The family of the command line only that takes .txt and .rtf files and
// nothing else, as the window's text box does; "text" also takes every other
// file whose content is text.
const QString kStrictTextFamily = QStringLiteral("txt");
// "txt" is stored in the family list under this name too, so the list alone cannot tell the two
// apart; anyTextFile does.
const QString kTextFamily = QStringLiteral("text");

// The families named in LIST ("all" for every one) and whether "text" takes
// any file whose content is text; false and the offending name when one of
// them is not a family. Empty pieces are ignored, so "--types ''" asks for
// no family at all.
bool parseFamilies(const QString& list, QStringList& families, bool& anyTextFile, QString& unknown)
{
    // The caller passes in the defaults (every family, any text file), so both are reset first and
    // the list given replaces them instead of adding to them.
    families.clear();
    anyTextFile = false;
    const QStringList known = knownFamilies();
    // Pieces with nothing between the commas are dropped here; a piece of blanks only survives the
    // split and is passed over after trimming.
    const QStringList names = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& rawName : names) {
        const QString name = rawName.trimmed().toLower();
        if (name.isEmpty())
            continue;
        // Replaces what was gathered so far with the whole table, and a family named afterwards is
        // found to be there already. The loop still runs on, so a wrong name after "all" is
        // refused as well.
        if (name == kAllFamilies) {
            families = known;
            anyTextFile = true;
        } else if (known.contains(name) || name == kStrictTextFamily) {
            // "txt" gives the family text with anyTextFile false, "text" gives the same family
            // with it true. For "txt,text" in either order the family is listed once and the flag
            // ends true, because the flag is only ever switched on in this loop.
            const QString family = name == kStrictTextFamily ? kTextFamily : name;
            anyTextFile = anyTextFile || name == kTextFamily;
            if (!families.contains(family))
                families.append(family);
        } else {
            // Reported trimmed but in the letter case as typed, so that the message shows the
            // user's own spelling. The families gathered before it stay in the output list, so a
            // caller must not use the list after false.
            unknown = rawName.trimmed();
            return false;
        }
    }
    return true;
}

// Accepts a whole decimal number that fits an int and is at least the minimum. On text, overflow
// or a smaller number, value keeps what it held, which lets callers pass a field that already has
// its default.
bool parseCount(const QString& text, int minimum, int& value)
{
    bool ok = false;
    const int parsed = text.toInt(&ok);
    if (!ok || parsed < minimum)
        return false;
    value = parsed;
    return true;
}

// Converts to bytes as Qt encodes file names and keeps the order, which matters for globs because
// the last one that matches decides.
QByteArrayList encodedAll(const QStringList& texts)
{
    QByteArrayList list;
    for (const QString& text : texts)
        list.append(QFile::encodeName(text));
    return list;
}

// Read through QString::fromLatin1, so the text has to stay plain ASCII; a UTF-8 character typed
// here would show up as several wrong ones.
const char* const kDescription =
    "Lists the documents that hold the keywords: spreadsheets, word-processor\n"
    "documents, PDF files, presentations, archives, mail and text files (every\n"
    "file whose content is text) below each PATH (the current folder when none\n"
    "is given), and the files among the PATHs themselves.\n"
    "\n"
    "KEYWORDS is one text of keywords separated by commas, split as the search\n"
    "form splits it: the blanks around each piece are trimmed, and an empty\n"
    "piece is left out with a warning. It comes last, after the PATHs. With -e\n"
    "or -f the keywords come from those options, exactly as given, and every\n"
    "argument is a PATH. Keywords must be valid UTF-8.\n"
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


namespace {

// One option of the table: how it reads, and what it sets when given (with
// every value it was given, in order; a switch gets none).
struct Option
{
    // Filled in each row as names, value name, description. An empty value name makes the option a
    // switch, both for the parser and when the row is applied. A short spelling has to come first
    // among the names, since messages use the first one.
    OptionDescription text;
    // Returns false to end the parse as a usage error, with the reason in error. It may also set
    // result.action, which stops the parse at that row.
    std::function<bool(CommandLine& result, const QStringList& values, QString& error)> apply;
};

// The last of the values an option was given: a single-valued option given
// twice takes the later one, as rg does.
const QString& lastOf(const QStringList& values)
{
    // Needs at least one value, which holds for an option that takes a value and was given. The
    // reference points into the caller's list and lives no longer than that list.
    return values.constLast();
}

// The message carries a %1 that is replaced by the refused text, so "--context abc" is quoted back
// as abc. The target field is left alone on failure.
bool setCount(const QStringList& values, int minimum, int& value, QString& error, const QString& message)
{
    if (parseCount(lastOf(values), minimum, value))
        return true;
    error = message.arg(lastOf(values));
    return false;
}

// Builds the function for a switch that only turns one bool of the result on. The member pointer
// is captured by value, so the function stays valid in the table after this call has returned.
std::function<bool(CommandLine&, const QStringList&, QString&)> setFlag(bool CommandLine::*flag)
{
    return [flag](CommandLine& result, const QStringList&, QString&) {
        result.*flag = true;
        return true;
    };
}

// The options in the order --help lists them. A new option is one row here
// (and one in the README's options table, which a test holds to this one).
const std::vector<Option>& optionTable()
{
    // Built once, on the first call, because some rows ask the format registry and the read limits
    // for their help text. Row order is more than layout: parseCommandLine applies the rows in
    // this order and not in the order typed.
    static const std::vector<Option> table = {
        {{{"h", "help"}, {}, "Shows this help and exits."},
         [](CommandLine& result, const QStringList&, QString&) {
             // Moving the action away from UsageError makes parseCommandLine return right after
             // this row, so the later rows are not applied.
             result.action = CommandLine::Action::ShowHelp;
             return true;
         }},
        {{{"V", "version"}, {}, "Shows the version and exits."},
         [](CommandLine& result, const QStringList&, QString&) {
             // Comes after the help row, so -V together with -h shows the help.
             result.action = CommandLine::Action::ShowVersion;
             return true;
         }},
        {{{"e", "keyword"}, "KEYWORD", "A keyword, taken exactly as given (commas included); repeatable."},
         [](CommandLine& result, const QStringList& values, QString&) {
             // Takes every -e value in the order given. The flag is shared with -f and changes how
             // positionals are read: the last one is then a path and not the keywords.
             result.optionKeywords = values;
             result.keywordsFromOptions = true;
             return true;
         }},
        {{{"f", "keyword-file"},
          "FILE",
          "Keywords from FILE, one per line, UTF-8 (empty lines are passed over; - is standard "
          "input); repeatable."},
         [](CommandLine& result, const QStringList& values, QString&) {
             // Only the names are noted here; no file is opened while parsing. They are kept apart
             // from the -e keywords, so both options can be given together.
             result.keywordFiles = values;
             result.keywordsFromOptions = true;
             return true;
         }},
        {{{"t", "types"},
          "LIST",
          QStringLiteral("Document families to search, comma-separated: %1, %2, or all (the "
                         "default). text takes .txt and .rtf files and every other file whose "
                         "content is text (.md, .log, .json, .xml, source files, names without an "
                         "extension), passing over files whose first bytes look binary, as rg "
                         "does; %2 takes .txt and .rtf files only, as the window does.")
              .arg(knownFamilies().join(QStringLiteral(", ")), kStrictTextFamily)},
         [](CommandLine& result, const QStringList& values, QString& error) {
             // Writes straight into the result, over the defaults. A refused list may leave some
             // families there, but the result is then a usage error.
             QString unknown;
             if (parseFamilies(lastOf(values), result.families, result.anyTextFile, unknown))
                 return true;
             error = QStringLiteral("unknown file type '%1' (expected %2, %3 or all)")
                         .arg(unknown, knownFamilies().join(QStringLiteral(", ")), kStrictTextFamily);
             return false;
         }},
        {{{"i", "ignore-case"}, {}, "Match in any letter case in every family."},
         [](CommandLine& result, const QStringList&, QString&) {
             // Shares its field with --case-sensitive, whose row comes later and would win; the
             // exclusive pairs refuse the two together before a search can come of it.
             result.caseRule = keywordsearch::CaseRule::Insensitive;
             return true;
         }},
        {{{"case-sensitive"}, {}, "Match in the case as given in every family."},
         [](CommandLine& result, const QStringList&, QString&) {
             result.caseRule = keywordsearch::CaseRule::Sensitive;
             return true;
         }},
        {{{"w", "word"}, {}, "Match whole words only: a match may not touch a letter, digit or '_'."},
         setFlag(&CommandLine::wholeWord)},
        {{{"all"}, {}, "List a file only when it holds every keyword."},
         [](CommandLine& result, const QStringList&, QString&) {
             result.listing = CommandLine::Listing::AllKeywords;
             return true;
         }},
        {{{"missing"}, {}, "List each file that lacks a keyword, with the keywords it lacks."},
         [](CommandLine& result, const QStringList&, QString&) {
             result.listing = CommandLine::Listing::Missing;
             return true;
         }},
        {{{"l", "files-with-matches"},
          {},
          "Print only the path of each listed file, one per line (with -0, each ended by a NUL "
          "byte, for xargs -0)."},
         setFlag(&CommandLine::pathsOnly)},
        {{{"files-without-match"},
          {},
          "Print only the path of each file that lacks a keyword: the files --missing lists."},
         [](CommandLine& result, const QStringList&, QString&) {
             // Sets the same listing as --missing and adds paths only, so giving both options is
             // harmless and they are not an exclusive pair.
             result.listing = CommandLine::Listing::Missing;
             result.pathsOnly = true;
             return true;
         }},
        {{{"count"}, {}, "Give the number of occurrences of each keyword found (keyword=N)."},
         setFlag(&CommandLine::counts)},
        {{{"locations"},
          {},
          "Give where each keyword stands, one line per place: line:column in text files, Sheet!B7 "
          "in spreadsheets, the story and paragraph in word-processor documents (\"footnote, "
          "paragraph 2\"; the paragraph alone where the format keeps no stories apart), the page or "
          "slide in PDF documents and presentations, with a snippet of the text around it."},
         setFlag(&CommandLine::locations)},
        {{{"context"}, "N", "Characters of text on each side of a location's snippet (default 30)."},
         [](CommandLine& result, const QStringList& values, QString& error) {
             // 0 is allowed and -1 is refused.
             return setCount(values, 0, result.contextCharacters, error,
                             QStringLiteral("--context needs a number of characters, not '%1'"));
         }},
        {{{"json"},
          {},
          "Print each file as one JSON object per line: {\"path\": ..., \"keywords\": [...], "
          "\"counts\": [...], \"locations\": [[...], ...]}; a path that is not valid UTF-8 is given "
          "as \"path_base64\", its bytes in base64."},
         setFlag(&CommandLine::json)},
        {{{"0", "null"},
          {},
          "End the path with a NUL byte instead of a tab, and each record with a NUL byte instead "
          "of a newline."},
         setFlag(&CommandLine::nullSeparated)},
        {{{"line-buffered"}, {}, "Write out each record at once (always so on a terminal)."},
         setFlag(&CommandLine::lineBuffered)},
        {{{"stats"},
          {},
          "At the end, write on standard error the entries visited, files selected, searched, "
          "matched and unreadable, the bytes read, the time taken, and the entries passed over "
          "and why: not selected (of no family asked for), binary, excluded (by a glob)."},
         setFlag(&CommandLine::stats)},
        {{{"s", "no-messages"},
          {},
          "Do not name unreadable folders and files (the exit status still counts them)."},
         setFlag(&CommandLine::noMessages)},
        {{{"j", "jobs"},
          "N",
          "Files read at once (default: the number of cores; at most four per core). The output "
          "is the same for every N."},
         [](CommandLine& result, const QStringList& values, QString& error) {
             // 0 is refused here, while no upper bound is applied at this point.
             return setCount(values, 1, result.jobs, error,
                             QStringLiteral("-j needs a number of jobs of 1 or more, not '%1'"));
         }},
        {{{"g", "glob"},
          "GLOB",
          "Search only files that match GLOB, in rg's syntax: * and ? stay within a name, **/ "
          "stands for any folders, [a-z] and {a,b} as in the shell; !GLOB passes over what it "
          "matches, a trailing / matches folders only, and a glob that holds no other / is "
          "matched against the name at any depth, else against the path below the PATH. "
          "Repeatable; the last glob that matches decides, and a folder is left out only by a "
          "!GLOB."},
         [](CommandLine& result, const QStringList& values, QString&) {
             // Includes and excludes go into separate lists, so how -g and --exclude were mixed on
             // the command line is not kept; only the order within each list is.
             result.includeGlobs = encodedAll(values);
             return true;
         }},
        {{{"exclude"}, "GLOB", "Pass over files and folders that match GLOB, as -g '!GLOB' after every -g; repeatable."},
         [](CommandLine& result, const QStringList& values, QString&) {
             result.excludeGlobs = encodedAll(values);
             return true;
         }},
        {{{"L", "follow"}, {}, "Follow symbolic links to files and folders (not followed by default)."},
         setFlag(&CommandLine::followLinks)},
        {{{"report"},
          "FILE",
          "Also write a report: FILE.html, a page with the search, its figures and a table of the "
          "results; FILE.csv, the same table for a spreadsheet (a cell that would be taken for a "
          "formula begins with a '). FILE is opened before the search; a report written after "
          "Ctrl-C says it is partial. A closed standard output ends the printing, not the report."},
         [](CommandLine& result, const QStringList& values, QString& error) {
             result.reportPath = lastOf(values);
             // The ending is compared in any letter case, so Result.HTML passes. Only the name is
             // checked here; the file is not opened.
             for (const char* ending : {".html", ".htm", ".csv"}) {
                 if (result.reportPath.endsWith(QLatin1String(ending), Qt::CaseInsensitive))
                     return true;
             }
             error = QStringLiteral("--report needs a file ending in .html or .csv, not '%1'")
                         .arg(result.reportPath);
             return false;
         }},
        {{{"limit"},
          "NAME=VALUE",
          QStringLiteral("Raises (or lowers) a limit of the work one file may cost; may be repeated. "
                         "A file past a limit is reported and the search goes on. Limits and "
                         "defaults: %1.")
              .arg(formats::describeReadLimits(formats::ReadLimits()))},
         [](CommandLine& result, const QStringList& values, QString& error) {
             // Unlike the options that use lastOf, every value counts: each is set on the same
             // limits in the order given, and the first one refused ends the parse.
             for (const QString& limit : values) {
                 if (!formats::setReadLimit(result.readLimits, limit, error))
                     return false;
             }
             return true;
         }},
        {{{"index"},
          {},
          "Search through an index, brought up to date first: a file unchanged since it was stored "
          "is not read again. --index=DB names the index: an SQLite file, or a PostgreSQL server's "
          "postgresql:// address; without it, dorvale/index.sqlite below $XDG_CACHE_HOME. The "
          "output is that of the same search without the index."},
         [](CommandLine& result, const QStringList&, QString&) {
             // The database name is not handled here because takeIndexDatabase has already stored
             // it; this row covers the plain switch that remains in the list.
             result.index.use = true;
             return true;
         }},
        {{{"index-only"}, {}, "Bring the index up to date and search nothing (no keywords needed)."},
         [](CommandLine& result, const QStringList&, QString&) {
             // Turns the index on as well, so --index need not be given beside it; --no-update and
             // --rebuild do the same. indexOnly later makes every positional a path.
             result.index.use = result.index.indexOnly = true;
             return true;
         }},
        {{{"no-update"},
          {},
          "Answer from the index as it is, walking and reading nothing; says how old it is."},
         [](CommandLine& result, const QStringList&, QString&) {
             result.index.use = result.index.noUpdate = true;
             return true;
         }},
        {{{"rebuild"}, {}, "Make the index anew, reading every file."},
         [](CommandLine& result, const QStringList&, QString&) {
             result.index.use = result.index.rebuild = true;
             return true;
         }},
    };
    return table;
}

// Options that ask for opposite things; the first pair given is refused.
const std::vector<std::pair<const char*, const char*>>& exclusiveOptions()
{
    // One spelling per option is enough, since isSet also finds the others: "-l --json" is caught
    // by files-with-matches. A name that the option table lacks would never match. When several
    // pairs are given, the order here decides which one is named.
    static const std::vector<std::pair<const char*, const char*>> pairs = {
        {"ignore-case", "case-sensitive"},
        {"all", "missing"},
        {"all", "files-without-match"},
        {"files-with-matches", "files-without-match"},
        {"files-with-matches", "json"},
        {"files-with-matches", "count"},
        {"files-with-matches", "locations"},
        {"files-without-match", "json"},
        {"files-without-match", "count"},
        {"files-without-match", "locations"},
        {"no-update", "rebuild"},
        {"no-update", "index-only"},
    };
    return pairs;
}

// How an option is named in a message: its short spelling when it has one.
QString spellingOf(const QString& name)
{
    // Finds the row by any of its spellings and answers with the first: files-with-matches becomes
    // -l, while json, which has no short form, becomes --json.
    for (const Option& option : optionTable()) {
        if (option.text.names.contains(name)) {
            const QString& first = option.text.names.first();
            return (first.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + first;
        }
    }
    return QStringLiteral("--") + name;
}

} // namespace

// Copies only the descriptive half of each row; the functions that apply the options stay private
// to this file.
QVector<OptionDescription> optionDescriptions()
{
    QVector<OptionDescription> descriptions;
    for (const Option& option : optionTable())
        descriptions.append(option.text);
    return descriptions;
}

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine result;
    // Defaults are set before any row is applied, so a row overwrites them only when its option
    // was given. The arguments are kept exactly as received, before the --index rewriting below,
    // which works on a copy.
    result.families = knownFamilies();
    result.anyTextFile = true;
    result.arguments = arguments;

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    QList<QCommandLineOption> parserOptions;
    for (const Option& option : optionTable()) {
        parserOptions.append(QCommandLineOption(option.text.names, option.text.description,
                                                option.text.valueName));
    }
    parser.addOptions(parserOptions);
    // Positionals declared here only shape the help text; the parser does not insist on them, so
    // the split into paths and keywords is done by hand at the end.
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("Folders to search with every folder below them, and files to search "
                       "(default: the current folder)."),
        QStringLiteral("[PATH...]"));
    parser.addPositionalArgument(
        QStringLiteral("KEYWORDS"),
        QStringLiteral("Keywords separated by commas, as typed into the search form; "
                       "absent with -e or -f."));

    // Made before parsing, so the help text is filled in even when the result is an error. It has
    // to follow addOptions, or the options would be absent from it.
    result.helpText = parser.helpText();
    const int firstLineEnd = result.helpText.indexOf(QLatin1Char('\n'));
    // Replaces the single usage line Qt writes with the three forms of the command. The count
    // stops short of the line break, so the rest of the help still begins on a line of its own.
    result.helpText.replace(0, firstLineEnd,
                            QStringLiteral("Usage: dorvale-search [OPTIONS] [PATH...] KEYWORDS\n"
                                           "  or:  dorvale-search [OPTIONS] -e KEYWORD... [PATH...]\n"
                                           "  or:  dorvale-search [OPTIONS] -f FILE [PATH...]"));

    QStringList givenArguments = arguments;
    takeIndexDatabase(givenArguments, result.index);
    // parse, unlike process, neither prints nor ends the program; an unknown option or an absent
    // value comes back as text for the caller to report.
    if (!parser.parse(givenArguments)) {
        result.error = parser.errorText();
        return result;
    }
    // Help and version come before any other check, as the table has them first.
    for (const Option& option : optionTable()) {
        const QString& name = option.text.names.first();
        if (!parser.isSet(name))
            continue;
        // A switch gets an empty list because the parser has no values to give for it. The first
        // row that fails decides the error, so with several bad values the one earliest in the
        // table is reported, not the one typed first.
        if (!option.apply(result, option.text.valueName.isEmpty() ? QStringList() : parser.values(name),
                          result.error)) {
            result.action = CommandLine::Action::UsageError;
            return result;
        }
        // Relies on the action starting out as UsageError: only the help and version rows change
        // it, so any other value here means one of them was given. Conflicts and positionals are
        // then not looked at.
        if (result.action != CommandLine::Action::UsageError)
            return result;
    }
    // Runs after every row has been applied, so a bad value is reported before a conflict between
    // options.
    for (const auto& [first, second] : exclusiveOptions()) {
        if (parser.isSet(QLatin1String(first)) && parser.isSet(QLatin1String(second))) {
            result.error = QStringLiteral("%1 and %2 cannot be given together")
                               .arg(spellingOf(QLatin1String(first)), spellingOf(QLatin1String(second)));
            return result;
        }
    }

    // Without -e, -f or --index-only the last positional is the keywords: "docs mail alpha,beta"
    // searches docs and mail for alpha,beta, and with -e all three would be paths. When no
    // positional is given there is no error here, and keywordText stays as it was.
    QStringList positional = parser.positionalArguments();
    // An update alone takes no keywords: every positional is a path.
    if (!result.keywordsFromOptions && !result.index.indexOnly && !positional.isEmpty())
        result.input.keywordText = positional.takeLast();
    // Noted before the current folder is filled in, so that a typed "." can be told from the
    // default one.
    result.pathGiven = !positional.isEmpty();
    result.paths = positional.isEmpty() ? QStringList{QStringLiteral(".")} : positional;
    // The form's directory check: an empty path is no path.
    result.input.directory = result.paths.contains(QString()) ? QString() : result.paths.first();
    // Set last, once nothing can fail any more; any earlier error return leaves the action at
    // UsageError.
    result.action = CommandLine::Action::Search;
    return result;
}

} // namespace cli
