#include "custommessagelogger.h"

CustomMessageLogger::CustomMessageLogger(Logger* logger, Logger::LogLevel level, const char* file,
                                         int line, const char* function)
    : m_logger(logger)
    , m_level(level)
    , m_file(file)
    , m_line(line)
    , m_function(function)
{
}

CustomMessageLogger::~CustomMessageLogger()
{
    // Stamped in UTC: the local time costs a look at the time zone (a stat of
    // /etc/localtime on glibc) and is worked out by the appender only when
    // the second changes.
    if (m_logger)
        m_logger->write(QDateTime::currentDateTimeUtc(), m_level, m_file, m_line, m_function,
                        m_message);
}

QDebug CustomMessageLogger::write()
{
    return QDebug(&m_message);
}
