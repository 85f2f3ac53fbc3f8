#ifndef LOGGER_H
#define LOGGER_H

#include "customlogger_global.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>

class AbstractAppender;

// Hands every entry to the registered appenders. Entries may come from any
// thread; one lock keeps each entry whole and in the order it was written.
class CUSTOMLOGGER_EXPORT Logger
{
public:
    enum LogLevel { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Fatal = 5 };

    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The appender is not owned; remove it before deleting it.
    void registerAppender(AbstractAppender* appender);
    void removeAppender(AbstractAppender* appender);

    // True while at least one appender is registered: callers skip building
    // entries that nobody would receive.
    bool isEnabled() const { return m_appenderCount.load(std::memory_order_relaxed) > 0; }

    void write(const QDateTime& timeStamp, LogLevel level, const char* file, int line,
               const char* function, const QString& message);

    static QString levelToString(LogLevel level);

private:
    QMutex m_mutex;
    QList<AbstractAppender*> m_appenders;
    std::atomic<int> m_appenderCount{0};
};

// The process-wide logger.
CUSTOMLOGGER_EXPORT Logger* customLoggerInstance();

#endif
