/*
 * Fans each entry out to the registered appenders under one mutex, and mirrors their number in an
 * atomic so that isEnabled() needs no lock. The mutex is held while appenders run:
 * removeAppender() waits for an entry in progress, and an append() that logs to the same logger
 * would deadlock.
 */
#include "logger.h"

#include "abstractappender.h"

#include <QMutexLocker>

Logger::Logger() = default;
Logger::~Logger() = default;

void Logger::registerAppender(AbstractAppender* appender)
{
    QMutexLocker locker(&m_mutex);
    // Null and repeated registrations are ignored, so an appender receives an entry once.
    if (appender && !m_appenders.contains(appender)) {
        m_appenders.append(appender);
        m_appenderCount.store(m_appenders.size());
    }
}

void Logger::removeAppender(AbstractAppender* appender)
{
    QMutexLocker locker(&m_mutex);
    m_appenders.removeAll(appender);
    m_appenderCount.store(m_appenders.size());
}

void Logger::write(const QDateTime& timeStamp, LogLevel level, const char* file, int line,
                   const char* function, const QString& message)
{
    QMutexLocker locker(&m_mutex);
    for (AbstractAppender* appender : qAsConst(m_appenders))
        appender->write(timeStamp, level, file, line, function, message);
}

QString Logger::levelToString(LogLevel level)
{
    switch (level) {
    case Trace: return QStringLiteral("Trace");
    case Debug: return QStringLiteral("Debug");
    case Info: return QStringLiteral("Info");
    case Warning: return QStringLiteral("Warning");
    case Error: return QStringLiteral("Error");
    case Fatal: return QStringLiteral("Fatal");
    }
    return QString();
}

Logger* customLoggerInstance()
{
    // Built on first use, with thread-safe initialisation guaranteed by the language.
    static Logger instance;
    return &instance;
}
