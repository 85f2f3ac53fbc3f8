/*
 * Turns raw search input into a checked request. buildSearchRequest gathers the file types and
 * directory, has splitKeywordText cut up the keywords, then fills in either the request's
 * remaining fields or the message of the first failed check. No state is kept between calls.
 */
#include "engine/searchrequest.h"

#include "engine/fileextension.h"

#include <QCoreApplication>

QString noFileTypeMessage()
{
    // The English text is also the translation lookup key, so rewording it loses any existing
    // translation.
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

KeywordSplit splitKeywordText(const QString& text)
{
    KeywordSplit split;
    // Empty parts are kept so that positions stay true to the typed text: "a, ,b" yields keywords
    // a and b and empty piece 2.
    const QStringList pieces = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (int i = 0; i < pieces.size(); ++i) {
        const QString keyword = pieces.at(i).trimmed();
        if (keyword.isEmpty())
            split.emptyPieces.append(i + 1);
        else
            split.keywords.append(keyword);
    }
    return split;
}

QString emptyKeywordPieceWarning(int piece)
{
    return QStringLiteral("keyword %1 of the comma list is empty and is left out").arg(piece);
}

SearchRequestOutcome buildSearchRequest(const SearchInput& input)
{
    SearchRequestOutcome outcome;
    SearchRequest& request = outcome.request;

    // All families are read before any check is made.
    request.fileTypes =
        fileextension::requestedExtensions(input.spreadsheets, input.wordProcessor, input.text);
    request.directory = input.directory;

    const KeywordSplit split = splitKeywordText(input.keywordText);
    if (request.fileTypes.isEmpty())
        outcome.problem = noFileTypeMessage();
    else if (request.directory.isEmpty())
        outcome.problem = noDirectoryMessage();
    else if (split.keywords.isEmpty())
        outcome.problem = noKeywordMessage();
    // A failed outcome still carries file types and directory, but no keywords, joinedBy or empty
    // pieces, so check isValid() before using the request.
    if (!outcome.isValid())
        return outcome;

    request.keywords = split.keywords;
    outcome.emptyKeywordPieces = split.emptyPieces;
    request.joinedBy = input.joinedByAnd ? QStringLiteral("AND") : QStringLiteral("OR");
    return outcome;
}
