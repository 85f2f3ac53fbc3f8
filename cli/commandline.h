#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "engine/searchrequest.h"
#include "formats/common/readbudget.h"

#include <QString>
#include <QStringList>

namespace cli {

// What the arguments of dorvale-search ask for.
struct CommandLine
{
    enum class Action { Search, ShowHelp, ShowVersion, UsageError };

    Action action = Action::UsageError;
    SearchInput input;   // for Search
    bool json = false;   // one JSON object per match instead of a tab-separated line
    automation::native::ReadLimits readLimits; // the defaults, with --limit applied
    QString error;       // for UsageError: what is wrong, without a program prefix
    QString helpText;    // always filled
};

// Parses the program's arguments (the first being the program's name):
//   dorvale-search [--types LIST] [--json] [--limit NAME=VALUE]... DIRECTORY KEYWORDS
// LIST is a comma-separated choice of excel, word and text (all three when
// the option is absent). A missing DIRECTORY or KEYWORDS counts as empty,
// so that the form's checks report it in the form's words.
CommandLine parseCommandLine(const QStringList& arguments);

} // namespace cli

#endif
