#ifndef CUSTOMLOGGER_H
#define CUSTOMLOGGER_H

// The logging library's public header: the logger, the appenders and the
// entry macros. An entry is built only when an appender is registered.
#include "abstractappender.h"
#include "abstractstringappender.h"
#include "custommessagelogger.h"
#include "fileappender.h"
#include "logger.h"

#define CUSTOM_LOG_ENTRY(level)                                                                  \
    if (!customLoggerInstance()->isEnabled()) {                                                  \
    } else                                                                                       \
        CustomMessageLogger(customLoggerInstance(), level, __FILE__, __LINE__, Q_FUNC_INFO).write()

#define LOG_TRACE() CUSTOM_LOG_ENTRY(Logger::Trace)
#define LOG_DEBUG() CUSTOM_LOG_ENTRY(Logger::Debug)
#define LOG_INFO() CUSTOM_LOG_ENTRY(Logger::Info)
#define LOG_WARNING() CUSTOM_LOG_ENTRY(Logger::Warning)
#define LOG_ERROR() CUSTOM_LOG_ENTRY(Logger::Error)
#define LOG_FATAL() CUSTOM_LOG_ENTRY(Logger::Fatal)

#endif
