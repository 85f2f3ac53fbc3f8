#ifndef SEARCHREQUEST_H
#define SEARCHREQUEST_H

#include <QString>
#include <QStringList>

// What a user asks for, as the search form and the command line take it:
// the ticked families, the directory text and the keyword text. From it the
// worker's request is built and checked, the same way for both front ends.
struct SearchInput
{
    bool spreadsheets = true;
    bool wordProcessor = true;
    bool text = true;
    QString directory;   // used unchanged
    QString keywordText; // as typed
    bool joinedByAnd = false;
};

// The four values handed to searchFilesThread::setSearchParameters.
struct SearchRequest
{
    QString directory;
    QStringList fileTypes;
    QStringList keywords;
    QString joinedBy;
};

// The keywords of a comma-separated text: each piece with the blanks around
// it trimmed, empty pieces left out (an empty keyword would match every file)
// and their places (1 for the first piece) noted for a warning.
struct KeywordSplit
{
    QStringList keywords;
    QList<int> emptyPieces;
};
KeywordSplit splitKeywordText(const QString& text);

// The warning for a piece that splitKeywordText left out, as both front ends
// give it.
QString emptyKeywordPieceWarning(int piece);

struct SearchRequestOutcome
{
    SearchRequest request;
    // The places of the empty pieces left out of the keyword text.
    QList<int> emptyKeywordPieces;
    // Empty when the input passed the checks; otherwise the text to show,
    // from the first check that failed.
    QString problem;

    bool isValid() const { return problem.isEmpty(); }
};

// Builds the extension list, runs the three checks in their order (a family,
// a directory text, a keyword text that is not blank) and splits the keyword
// text by splitKeywordText; a text of nothing but commas and blanks fails the
// keyword check.
SearchRequestOutcome buildSearchRequest(const SearchInput& input);

// The texts of the three checks, in the order the checks are made.
QString noFileTypeMessage();
QString noDirectoryMessage();
QString noKeywordMessage();

#endif
