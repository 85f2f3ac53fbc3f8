#ifndef ABSTRACTAPPENDER_H
#define ABSTRACTAPPENDER_H

#include "logger.h"

#include <QMutex>

// Receives formatted-or-not entries from the logger. write() serialises calls
// so that a subclass's append() never runs twice at once.
class CUSTOMLOGGER_EXPORT AbstractAppender
{
public:
    AbstractAppender();
    virtual ~AbstractAppender();

    // Entries below this level are dropped.
    Logger::LogLevel detailsLevel() const;
    void setDetailsLevel(Logger::LogLevel level);

    void write(const QDateTime& timeStamp, Logger::LogLevel level, const char* file, int line,
               const char* function, const QString& message);

protected:
    virtual void append(const QDateTime& timeStamp, Logger::LogLevel level, const char* file,
                        int line, const char* function, const QString& message) = 0;

private:
    QMutex m_writeMutex;
    Logger::LogLevel m_detailsLevel = Logger::Debug;
};

#endif
