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

struct SearchRequestOutcome
{
    SearchRequest request;
    // Empty when the input passed the checks; otherwise the text to show,
    // from the first check that failed.
    QString problem;

    bool isValid() const { return problem.isEmpty(); }
};

// Builds the extension list, runs the three checks in their order (a family,
// a directory text, a keyword text that is not blank) and splits the trimmed
// keyword text at every comma, keeping empty and padded pieces as typed.
SearchRequestOutcome buildSearchRequest(const SearchInput& input);

// The texts of the three checks, in the order the checks are made.
QString noFileTypeMessage();
QString noDirectoryMessage();
QString noKeywordMessage();

#endif
