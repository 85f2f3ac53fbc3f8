#ifndef TEXTSCANNER_H
#define TEXTSCANNER_H

#include <QStringList>

// Searches the bytes of text files for the keywords of one search.
class TextScanner
{
public:
    explicit TextScanner(const QStringList& keywords);
    ~TextScanner();

private:
    QStringList m_keywords;
};

#endif
