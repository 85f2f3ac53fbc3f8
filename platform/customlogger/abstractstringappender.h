#ifndef ABSTRACTSTRINGAPPENDER_H
#define ABSTRACTSTRINGAPPENDER_H

#include "abstractappender.h"

#include <QVector>

// An appender that renders each entry as text by a format string.
// Tokens: %{time}{pattern} (QDateTime pattern, ISO when none), %{Type} (level
// name), %{type} (level name in lower case), %{Function} (the full signature),
// %{file}, %{line}, %{message}. Anything else is copied as written.
class CUSTOMLOGGER_EXPORT AbstractStringAppender : public AbstractAppender
{
public:
    AbstractStringAppender();
    ~AbstractStringAppender() override;

    QString format() const;
    void setFormat(const QString& format);

    QString formattedString(const QDateTime& timeStamp, Logger::LogLevel level, const char* file,
                            int line, const char* function, const QString& message) const;

private:
    enum class TokenKind { Literal, Time, TypeName, TypeNameLower, Function, File, Line, Message };
    struct Token {
        TokenKind kind;
        QString text; // the literal, or the time pattern
    };

    QString timeText(const QDateTime& timeStamp, const QString& pattern) const;

    QString m_format;
    QVector<Token> m_tokens;
    // Rendering a time is slow next to the rest of an entry, and the format
    // usually shows minutes: keep the last rendering.
    mutable qint64 m_cachedSecond = -1;
    mutable QString m_cachedPattern;
    mutable QString m_cachedTime;
};

#endif
