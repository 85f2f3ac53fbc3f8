#include "searchfilesthread.h"

// In progress: the word-processor reader.
bool searchFilesThread::parseAndSearchInWordFiles(QStringList& keywordsFound, QString filePath)
{
    Q_UNUSED(keywordsFound)
    Q_UNUSED(filePath)
    return true;
}
