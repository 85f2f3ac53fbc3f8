#include "searchfilesthread.h"

#include "platform/customlogger/customlogger.h"
#include "engine/keywordmatching.h"
#include "engine/textscanner.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A text file opened for reading. Only regular files are read, and opening
// never waits: a FIFO or a device that bears a text file's name must not
// block the walk.
class TextFile
{
public:
    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    bool open(const QString& path);
    // The file's current size, -1 on failure.
    qint64 size();
    // Up to maximum bytes from the current position; 0 at the end, -1 on failure.
    qint64 read(char* buffer, qint64 maximum);
    // Why the last call failed.
    const QString& errorString() const { return m_error; }

private:
#ifdef Q_OS_UNIX
    int m_descriptor = -1;
#else
    QFile m_file;
#endif
    QString m_error;
};

#ifdef Q_OS_UNIX

TextFile::~TextFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool TextFile::open(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    do {
        m_descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (m_descriptor < 0 && errno == EINTR);
    if (m_descriptor < 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    return true;
}

qint64 TextFile::size()
{
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0) {
        m_error = QStringLiteral("read error: ") + qt_error_string(errno);
        return -1;
    }
    return static_cast<qint64>(status.st_size);
}

qint64 TextFile::read(char* buffer, qint64 maximum)
{
    ssize_t count;
    do {
        count = ::read(m_descriptor, buffer, static_cast<size_t>(maximum));
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        m_error = QStringLiteral("read error: ") + qt_error_string(errno);
    return static_cast<qint64>(count);
}

#else

TextFile::~TextFile() = default;

bool TextFile::open(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        m_error = QStringLiteral("not a regular file");
        return false;
    }
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        m_error = m_file.errorString();
        return false;
    }
    return true;
}

qint64 TextFile::size()
{
    return m_file.size();
}

qint64 TextFile::read(char* buffer, qint64 maximum)
{
    const qint64 count = m_file.read(buffer, maximum);
    if (count < 0)
        m_error = QStringLiteral("read error: ") + m_file.errorString();
    return count;
}

#endif

} // namespace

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

    TextFile file;
    if (!file.open(filePath)) {
        LOG_ERROR() << "Unable to open file " << filePath << Qt::endl;
        emit signalFileNotReadable(filePath, file.errorString());
        return;
    }

    char* const buffer = scanner.readBuffer();
    scanner.beginFile();
    qint64 position = 0;
    bool atEndOfFile = false;
    bool readFailed = false;
    for (;;) {
        // A file that shrinks below the position, or a read that brings
        // nothing, ends the reading as the end of the file does.
        const qint64 size = file.size();
        if (size < 0) {
            readFailed = true;
            break;
        }
        if (position >= size) {
            atEndOfFile = true;
            break;
        }
        if (flagEndsReading())
            break;
        const qint64 wanted = qMin<qint64>(static_cast<qint64>(TextScanner::kBufferSize),
                                           size - position);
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
