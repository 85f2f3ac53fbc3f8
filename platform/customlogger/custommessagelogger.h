#ifndef CUSTOMMESSAGELOGGER_H
#define CUSTOMMESSAGELOGGER_H

#include "logger.h"

#include <QDebug>

// One log entry under construction: write() gives a QDebug into its text, and
// the destructor, at the end of the statement, hands the entry to the logger.
class CUSTOMLOGGER_EXPORT CustomMessageLogger
{
public:
    CustomMessageLogger(Logger* logger, Logger::LogLevel level, const char* file, int line,
                        const char* function);
    ~CustomMessageLogger();
    CustomMessageLogger(const CustomMessageLogger&) = delete;
    CustomMessageLogger& operator=(const CustomMessageLogger&) = delete;

    QDebug write();

private:
    Logger* m_logger;
    Logger::LogLevel m_level;
    const char* m_file;
    int m_line;
    const char* m_function;
    QString m_message;
};

#endif
