/*
 * Entries go through the logging macros into a FileAppender, and the log file is then read back
 * and checked line by line. Both tests that read a file register an appender with the logger from
 * customLoggerInstance(), log, remove the appender and only then read. The logger is shared
 * between the tests, so an appender still registered would also get later entries. The appenders
 * are local variables, so each has to be removed before its function ends.
 */
#include "platform/customlogger/customlogger.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

class LoggerTest : public QObject
{
    Q_OBJECT

private:
    static constexpr const char* kFormat =
        "[%{time}{dd-MM-yyyy, HH:mm}][%{Type}]:(%{Function}) %{message}";

    // A file that does not open gives an empty list, so the caller's size check fails. Dropping
    // empty parts keeps the newline at the end of the file from counting as one more line.
    static QStringList readLines(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The entry has its own method because entryFormat compares the logged function with this
    // exact signature; a rename here must be repeated there.
    void writeSampleEntry() { LOG_DEBUG() << "Found File == " << QStringLiteral("/a/b.txt") << "  " << QStringList{"x", "y z"} << true << Qt::endl; }

private Q_SLOTS:
    void entryFormat()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        FileAppender appender(path);
        appender.setFormat(QString::fromLatin1(kFormat));
        customLoggerInstance()->registerAppender(&appender);
        const QDateTime before = QDateTime::currentDateTime();
        writeSampleEntry();
        LOG_ERROR() << "Unable to open file " << QStringLiteral("/q \"x\".txt") << Qt::endl;
        customLoggerInstance()->removeAppender(&appender);
        LOG_DEBUG() << "not written: no appender" << Qt::endl;

        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 2);
        // The reluctant group for the function ends at the first ")" followed by a blank. In
        // "(void LoggerTest::writeSampleEntry()) Found" the first ")" is followed by another, so
        // the capture keeps its own "()".
        const QRegularExpression shape(
            QStringLiteral(R"(^\[(\d\d-\d\d-\d{4}, \d\d:\d\d)\]\[(\w+)\]:\((.*?)\) (.*)$)"));
        const QRegularExpressionMatch first = shape.match(lines.at(0));
        QVERIFY2(first.hasMatch(), qPrintable(lines.at(0)));
        const QDateTime stamp =
            QDateTime::fromString(first.captured(1), QStringLiteral("dd-MM-yyyy, HH:mm"));
        // The stamp has no seconds. If the test starts at 10:15:42, the entry parses as 10:15:00
        // and the difference is 42, hence the tolerance of a minute.
        QVERIFY(qAbs(stamp.secsTo(before)) <= 60);
        QCOMPARE(first.captured(2), QStringLiteral("Debug"));
        QCOMPARE(first.captured(3), QStringLiteral("void LoggerTest::writeSampleEntry()"));
        // QDebug's default rendering: a blank after each item, strings quoted,
        // lists in parentheses, booleans as words.
        QCOMPARE(first.captured(4),
                 QStringLiteral("Found File ==  \"/a/b.txt\"    (\"x\", \"y z\") true "));

        const QRegularExpressionMatch second = shape.match(lines.at(1));
        QVERIFY2(second.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(second.captured(2), QStringLiteral("Error"));
        QCOMPARE(second.captured(4), QStringLiteral("Unable to open file  \"/q \\\"x\\\".txt\" "));
    }

    void fileThatCannotBeOpenedIsHarmless()
    {
        FileAppender appender(QStringLiteral("/nonexistent-dir/sub/log.txt"));
        QVERIFY(!appender.isOpen());
        customLoggerInstance()->registerAppender(&appender);
        LOG_DEBUG() << "goes nowhere" << Qt::endl;
        customLoggerInstance()->removeAppender(&appender);
    }

    void twoThreadsNeverLoseOrTearALine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        FileAppender appender(path);
        appender.setFormat(QStringLiteral("%{message}"));
        customLoggerInstance()->registerAppender(&appender);

        const int perThread = 20000;
        auto writer = [perThread](const QString& name) {
            // 200 copies of the thread's own letter make a torn line visible, as it would mix A
            // and B or have the wrong length.
            const QString payload(200, QLatin1Char(name.at(0).toLatin1()));
            for (int i = 0; i < perThread; ++i)
                LOG_DEBUG() << name << i << payload << Qt::endl;
        };
        QThread* other = QThread::create(writer, QStringLiteral("B"));
        other->start();
        writer(QStringLiteral("A"));
        other->wait();
        delete other;
        customLoggerInstance()->removeAppender(&appender);

        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 2 * perThread);
        const QRegularExpression whole(QStringLiteral(R"re(^"([AB])" (\d+) "(A{200}|B{200})" $)re"));
        QSet<QString> seen;
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = whole.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.left(80)));
            QCOMPARE(match.captured(3).at(0), match.captured(1).at(0));
            // Keys look like "A17". A set ignores repeats, so its size reaches 40000 only if no
            // number was lost or written twice.
            seen.insert(match.captured(1) + match.captured(2));
        }
        QCOMPARE(seen.size(), 2 * perThread);
    }
};

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
