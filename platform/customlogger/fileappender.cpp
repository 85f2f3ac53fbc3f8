#include "fileappender.h"

FileAppender::FileAppender(const QString& fileName)
    : m_file(fileName)
{
    m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

FileAppender::~FileAppender() = default;

QString FileAppender::fileName() const
{
    return m_file.fileName();
}

bool FileAppender::isOpen() const
{
    return m_file.isOpen();
}

void FileAppender::append(const QDateTime& timeStamp, Logger::LogLevel level, const char* file,
                          int line, const char* function, const QString& message)
{
    if (!m_file.isOpen())
        return;
    // One write per entry: an unbuffered file hands it to the OS at once, so
    // entries never mix and nothing waits in our buffers.
    m_file.write(formattedString(timeStamp, level, file, line, function, message).toUtf8());
}
