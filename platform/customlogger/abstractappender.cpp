/*
 * Puts a level filter and a mutex in front of a subclass's append(): entries below the threshold
 * are dropped before the lock is taken, so they never wait for another thread's output.
 */
#include "abstractappender.h"

#include <QMutexLocker>

AbstractAppender::AbstractAppender() = default;
AbstractAppender::~AbstractAppender() = default;

Logger::LogLevel AbstractAppender::detailsLevel() const
{
    return m_detailsLevel;
}

void AbstractAppender::setDetailsLevel(Logger::LogLevel level)
{
    m_detailsLevel = level;
}

void AbstractAppender::write(const QDateTime& timeStamp, Logger::LogLevel level, const char* file,
                             int line, const char* function, const QString& message)
{
    if (level < m_detailsLevel)
        return;
    QMutexLocker locker(&m_writeMutex);
    append(timeStamp, level, file, line, function, message);
}
