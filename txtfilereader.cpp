#include "searchfilesthread.h"

#include "platform/customlogger/customlogger.h"
#include "engine/keywordmatching.h"
#include "engine/directorywalker.h"
#include "engine/textfile.h"
#include "engine/textscanner.h"

// Reads the file in large buffers into one reused buffer and hands each to the
// keyword scanner, which finds keywords across buffer boundaries and in the
// file's own encoding. The stop and skip flags are checked before every read
// and before every buffer is searched.
void searchFilesThread::parseAndSearchInTxtFiles(QStringList& keywordsFound, QString filePath)
{
    const char* const function = Q_FUNC_INFO;
    const auto flagEndsReading = [this, function] { return stopOrSkipRequested(function); };

    if (!m_textScanner)
        m_textScanner = std::make_unique<TextScanner>(keywords);
    TextScanner& scanner = *m_textScanner;

    // The file is opened by the walk's directory handle and name when the
    // walk hands it over, so that names of any bytes and paths of any length
    // open; by its path otherwise.
    TextFile file;
    const bool opened = m_currentEntry ? file.open(*m_currentEntry) : file.open(filePath);
    if (!opened) {
        LOG_ERROR() << "Unable to open file " << filePath << Qt::endl;
        emit signalFileNotReadable(filePath, file.errorString());
        return;
    }

    // Read until a read brings nothing; the file's size is asked for only
    // when a flag is set, since a file read to its end ends without the flag
    // check (and its log line) that a further block would have.
    char* const buffer = scanner.readBuffer();
    const qint64 wanted = static_cast<qint64>(TextScanner::kBufferSize);
    scanner.beginFile();
    qint64 position = 0;
    bool atEndOfFile = false;
    bool readFailed = false;
    for (;;) {
        if (stopOrSkipPending()) {
            const qint64 size = file.size();
            if (size >= 0 && position >= size) {
                atEndOfFile = true;
                break;
            }
            if (flagEndsReading())
                break;
        }
        const qint64 count = file.read(buffer, wanted);
        if (count < 0) {
            readFailed = true;
            break;
        }
        if (count == 0) {
            atEndOfFile = true;
            break;
        }
        position += count;
        // A flag seen here ends this buffer's search; the next pass's check
        // sees it again and ends the reading, unless the file has ended.
        if (!keywords.isEmpty() && flagEndsReading())
            continue;
        scanner.scan(buffer, static_cast<std::size_t>(count));
    }

    if (readFailed) {
        LOG_ERROR() << "Unable to open file " << filePath << Qt::endl;
        emit signalFileNotReadable(filePath, file.errorString());
    }
    for (const QString& keyword : scanner.foundKeywords(atEndOfFile))
        keywordmatching::recordFound(keywordsFound, keyword);
}
