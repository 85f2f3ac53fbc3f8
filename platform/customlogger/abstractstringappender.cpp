/*
 * Turns a format string into log text in two stages: setFormat() parses it once into m_tokens, and
 * formattedString() walks those tokens for each entry. Times go through timeText(), which keeps
 * its last rendering in mutable members. Formatting therefore changes the object although it is
 * const, and calls on one appender must not overlap; those made from append() are serialised by
 * the lock in AbstractAppender::write().
 */
#include "abstractstringappender.h"

AbstractStringAppender::AbstractStringAppender()
{
    // Parses into a time, " [", the level name, "] <", the function, "> ", the message and a line
    // break.
    setFormat(QStringLiteral("%{time}{yyyy-MM-ddTHH:mm:ss.zzz} [%{Type}] <%{Function}> %{message}\n"));
}

AbstractStringAppender::~AbstractStringAppender() = default;

QString AbstractStringAppender::format() const
{
    return m_format;
}

void AbstractStringAppender::setFormat(const QString& format)
{
    m_format = format;
    m_tokens.clear();
    QString literal;
    // Plain characters gather in literal and become one token just before a recognised token or at
    // the end; an empty run adds none.
    auto flushLiteral = [&] {
        if (!literal.isEmpty())
            m_tokens.append({TokenKind::Literal, literal});
        literal.clear();
    };
    int i = 0;
    while (i < format.size()) {
        // For a '%' at the very end midRef() gives an empty reference, so it is copied as plain
        // text.
        if (format.at(i) == QLatin1Char('%') && format.midRef(i + 1, 1) == QLatin1String("{")) {
            const int close = format.indexOf(QLatin1Char('}'), i + 2);
            if (close > 0) {
                const QString name = format.mid(i + 2, close - i - 2);
                int next = close + 1;
                Token token{TokenKind::Literal, QString()};
                bool known = true;
                if (name == QLatin1String("time")) {
                    token.kind = TokenKind::Time;
                    // Only the time token takes a second brace group, which ends at the first '}',
                    // so a pattern cannot contain one. If that brace is missing, the pattern stays
                    // empty and the '{' is copied as text.
                    if (format.midRef(next, 1) == QLatin1String("{")) {
                        const int patternEnd = format.indexOf(QLatin1Char('}'), next + 1);
                        if (patternEnd > 0) {
                            token.text = format.mid(next + 1, patternEnd - next - 1);
                            next = patternEnd + 1;
                        }
                    }
                } else if (name == QLatin1String("Type")) {
                    token.kind = TokenKind::TypeName;
                } else if (name == QLatin1String("type")) {
                    token.kind = TokenKind::TypeNameLower;
                } else if (name == QLatin1String("Function")) {
                    token.kind = TokenKind::Function;
                } else if (name == QLatin1String("file")) {
                    token.kind = TokenKind::File;
                } else if (name == QLatin1String("line")) {
                    token.kind = TokenKind::Line;
                } else if (name == QLatin1String("message")) {
                    token.kind = TokenKind::Message;
                } else {
                    known = false;
                }
                if (known) {
                    flushLiteral();
                    m_tokens.append(token);
                    i = next;
                    continue;
                }
            }
        }
        // Unknown or unclosed tokens also land here. Only their '%' is consumed, so scanning
        // resumes at the '{' and a later token is still found: "%{foo}%{line}" gives the literal
        // "%{foo}" and then the line number.
        literal.append(format.at(i));
        ++i;
    }
    flushLiteral();
}

QString AbstractStringAppender::timeText(const QDateTime& timeStamp, const QString& pattern) const
{
    const qint64 second = timeStamp.toMSecsSinceEpoch() / 1000;
    // An empty pattern counts as showing fractions because it is rendered with milliseconds. Such
    // texts differ within one second and bypass the cache, which also means a cached pattern is
    // never empty and the initial empty one cannot match.
    const bool showsFractions = pattern.isEmpty() || pattern.contains(QLatin1Char('z'));
    if (!showsFractions && second == m_cachedSecond && pattern == m_cachedPattern)
        return m_cachedTime;
    // Shown in local time, whatever time zone the stamp was taken in.
    const QDateTime local = timeStamp.toLocalTime();
    const QString text = pattern.isEmpty() ? local.toString(Qt::ISODateWithMs)
                                           : local.toString(pattern);
    if (!showsFractions) {
        m_cachedSecond = second;
        m_cachedPattern = pattern;
        m_cachedTime = text;
    }
    return text;
}

QString AbstractStringAppender::formattedString(const QDateTime& timeStamp, Logger::LogLevel level,
                                                const char* file, int line, const char* function,
                                                const QString& message) const
{
    QString result;
    result.reserve(message.size() + 128);
    // Token values are appended without being scanned again, so "%{line}" inside a message stays
    // as written. A null function or file name adds nothing.
    for (const Token& token : m_tokens) {
        switch (token.kind) {
        case TokenKind::Literal: result += token.text; break;
        case TokenKind::Time: result += timeText(timeStamp, token.text); break;
        case TokenKind::TypeName: result += Logger::levelToString(level); break;
        case TokenKind::TypeNameLower: result += Logger::levelToString(level).toLower(); break;
        case TokenKind::Function: result += QString::fromUtf8(function ? function : ""); break;
        case TokenKind::File: result += QString::fromUtf8(file ? file : ""); break;
        case TokenKind::Line: result += QString::number(line); break;
        case TokenKind::Message: result += message; break;
        }
    }
    return result;
}
