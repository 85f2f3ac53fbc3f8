/*
 * Turns the input of either front end into a request for the worker, or into one message that says
 * why there is none. buildSearchRequest fills in the file types and the directory first, and a
 * chain of checks then settles on a single problem. The keywords and joinedBy are set only after
 * the checks pass, so a caller must ask isValid before using them.
 */
#include "engine/searchrequest.h"

#include "engine/fileextension.h"

#include <QCoreApplication>

QString noFileTypeMessage()
{
    return QCoreApplication::translate("DocFinder", "Please select atleast one file type to search");
}

QString noDirectoryMessage()
{
    return QCoreApplication::translate("DocFinder", "Please select a directory to search");
}

QString noKeywordMessage()
{
    return QCoreApplication::translate("DocFinder", "Please enter a valid keyword to search");
}

SearchRequestOutcome buildSearchRequest(const SearchInput& input)
{
    SearchRequestOutcome outcome;
    SearchRequest& request = outcome.request;

    // All families are read before any check is made.
    request.fileTypes =
        fileextension::requestedExtensions(input.spreadsheets, input.wordProcessor, input.text);
    request.directory = input.directory;

    const QString keywordText = input.keywordText.trimmed();
    if (request.fileTypes.isEmpty())
        outcome.problem = noFileTypeMessage();
    else if (request.directory.isEmpty())
        outcome.problem = noDirectoryMessage();
    else if (keywordText.isEmpty())
        outcome.problem = noKeywordMessage();
    if (!outcome.isValid())
        return outcome;

    // Only the ends of the whole text were trimmed: " a,, b " gives "a", an empty keyword and "
    // b".
    request.keywords = keywordText.split(QLatin1Char(','), Qt::KeepEmptyParts);
    request.joinedBy = input.joinedByAnd ? QStringLiteral("AND") : QStringLiteral("OR");
    return outcome;
}
