#ifndef FILEAPPENDER_H
#define FILEAPPENDER_H

#include "abstractstringappender.h"

#include <QFile>

// Appends formatted entries to one file, each written whole and flushed to the
// operating system. A file that cannot be opened makes every entry a no-op.
class CUSTOMLOGGER_EXPORT FileAppender : public AbstractStringAppender
{
public:
    explicit FileAppender(const QString& fileName);
    ~FileAppender() override;

    QString fileName() const;
    bool isOpen() const;

protected:
    void append(const QDateTime& timeStamp, Logger::LogLevel level, const char* file, int line,
                const char* function, const QString& message) override;

private:
    QFile m_file;
};

#endif
