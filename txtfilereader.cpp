#include "searchfilesthread.h"

// In progress: the text reader.
void searchFilesThread::parseAndSearchInTxtFiles(QStringList& keywordsFound, QString filePath)
{
    Q_UNUSED(keywordsFound)
    Q_UNUSED(filePath)
}
