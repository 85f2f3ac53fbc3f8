#ifndef CUSTOMLOGGER_H
#define CUSTOMLOGGER_H

// The logging library's public header: the logger, the appenders and the
// entry macros. An entry is built only when an appender is registered.
#include "abstractappender.h"
#include "abstractstringappender.h"
#include "custommessagelogger.h"
#include "fileappender.h"
#include "logger.h"

// An entry in the name of the given function (a Q_FUNC_INFO text), for
// helpers that write on behalf of their caller.
#define CUSTOM_LOG_ENTRY_AS(level, function)                                                     \
    if (!customLoggerInstance()->isEnabled()) {                                                  \
    } else                                                                                       \
        CustomMessageLogger(customLoggerInstance(), level, __FILE__, __LINE__, function).write()

#define CUSTOM_LOG_ENTRY(level) CUSTOM_LOG_ENTRY_AS(level, Q_FUNC_INFO)

#define LOG_TRACE() CUSTOM_LOG_ENTRY(Logger::Trace)
#define LOG_DEBUG() CUSTOM_LOG_ENTRY(Logger::Debug)
#define LOG_INFO() CUSTOM_LOG_ENTRY(Logger::Info)
#define LOG_WARNING() CUSTOM_LOG_ENTRY(Logger::Warning)
#define LOG_ERROR() CUSTOM_LOG_ENTRY(Logger::Error)
#define LOG_FATAL() CUSTOM_LOG_ENTRY(Logger::Fatal)

#endif
