#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include "platform/customlogger/customlogger.h"

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QVector>

#include <functional>

// Collects log entries in memory while it lives, so that a test can check
// which lines a unit wrote. onEntry, when set, runs inside the logging call
// on the writing thread: a test can use it to set a worker flag at a known
// point of the run.
class LogCapture : public AbstractAppender
{
public:
    struct Entry {
        Logger::LogLevel level;
        QString function;
        QString message; // as streamed, with its trailing line end
    };

    LogCapture() { customLoggerInstance()->registerAppender(this); }
    ~LogCapture() override { customLoggerInstance()->removeAppender(this); }

    std::function<void(const Entry&)> onEntry;

    QVector<Entry> entries() const
    {
        QMutexLocker locker(&m_mutex);
        return m_entries;
    }

    // The messages, trimmed, of the entries written by one function.
    QStringList messagesOf(const QString& function) const
    {
        QStringList result;
        for (const Entry& entry : entries()) {
            if (entry.function == function)
                result.append(entry.message.trimmed());
        }
        return result;
    }

    // How many entries, by any function, have this trimmed message.
    int count(const QString& message) const
    {
        int n = 0;
        for (const Entry& entry : entries()) {
            if (entry.message.trimmed() == message)
                ++n;
        }
        return n;
    }

protected:
    void append(const QDateTime&, Logger::LogLevel level, const char*, int, const char* function,
                const QString& message) override
    {
        Entry entry{level, QString::fromUtf8(function), message};
        {
            QMutexLocker locker(&m_mutex);
            m_entries.append(entry);
        }
        if (onEntry)
            onEntry(entry);
    }

private:
    mutable QMutex m_mutex;
    QVector<Entry> m_entries;
};

#endif
