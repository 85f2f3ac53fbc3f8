#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "engine/keywordsearch.h"
#include "engine/searchrequest.h"
#include "formats/common/readbudget.h"

#include <QByteArrayList>
#include <QString>
#include <QStringList>
#include <QVector>

namespace cli {

// What the arguments of dorvale-search ask for.
struct CommandLine
{
    enum class Action { Search, ShowHelp, ShowVersion, UsageError };
    enum class Listing {
        AnyKeyword,   // files holding at least one keyword
        AllKeywords,  // --all: files holding every keyword
        Missing,      // --missing: files lacking a keyword, with those they lack
    };

    Action action = Action::UsageError;
    QStringList arguments; // as given, the program's name first

    // The paths and the keyword text (the comma list, split by the form's
    // rules) as the form takes them, through the form's checks.
    SearchInput input;
    // The families to search, by name ("excel", "pdf"); every one unless
    // --types says otherwise.
    QStringList families;
    // "text" (not "txt") was asked for: files of no known extension are
    // searched as text when their first bytes do not look binary.
    bool anyTextFile = true;
    QStringList paths;           // as given; "." when none is
    bool pathGiven = false;
    bool keywordsFromOptions = false; // -e or -f given: every positional is a path
    QStringList keywordFiles;    // -f FILE, read by the command
    QStringList optionKeywords;  // -e, each exactly as given

    keywordsearch::CaseRule caseRule = keywordsearch::CaseRule::ByFamily;
    bool wholeWord = false;
    int jobs = 0;                // 0: one per core

    QByteArrayList includeGlobs;
    QByteArrayList excludeGlobs;
    bool followLinks = false;

    Listing listing = Listing::AnyKeyword;
    bool json = false;
    bool locations = false;
    int contextCharacters = 30;
    bool counts = false;
    bool nullSeparated = false;
    bool pathsOnly = false;      // -l, --files-without-match
    bool lineBuffered = false;
    bool stats = false;
    bool noMessages = false;
    QString reportPath;          // .html or .csv
    // --index: search through an index, brought up to date first unless
    // noUpdate; indexOnly updates it and searches nothing.
    struct IndexUse
    {
        bool use = false;
        QString database;        // empty: the default index
        bool indexOnly = false;
        bool noUpdate = false;
        bool rebuild = false;
    } index;
    formats::ReadLimits readLimits; // the defaults, with --limit applied

    QString error;       // for UsageError: what is wrong, without a program prefix
    QString helpText;    // always filled
};

// One option of dorvale-search as --help (and so the man page) and the
// README's options table give it: its spellings (the short one first, without
// dashes), the name of its value (empty for a switch) and what it does.
struct OptionDescription
{
    QStringList names;
    QString valueName;
    QString description;
};

// Every option, in the order --help lists them.
QVector<OptionDescription> optionDescriptions();

// Parses the program's arguments (the first being the program's name):
//   dorvale-search [OPTIONS] [PATH...] KEYWORDS
//   dorvale-search [OPTIONS] -e KEYWORD... | -f FILE [PATH...]
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace cli

#endif
