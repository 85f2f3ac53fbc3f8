#include "searchfilesthread.h"

// In progress: the spreadsheet reader.
bool searchFilesThread::parseAndSearchInExcelFiles(QStringList& keywordsFound, QString filePath)
{
    Q_UNUSED(keywordsFound)
    Q_UNUSED(filePath)
    return true;
}
