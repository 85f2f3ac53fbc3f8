/*
 * Checks that the table for a single-byte codec decodes bytes exactly as the codec does, and that
 * other codecs and a null one give no table. The expected text comes from the same QTextCodec the
 * table was asked for, so no character mapping is spelled out here. Repeated lookups, from one
 * thread or several, must return the same pointer.
 */
#include "formats/common/singlebytetable.h"

#include <QTextCodec>
#include <QtTest>

#include <thread>
#include <vector>

using formats::SingleByteTable;

class SingleByteTableTest : public QObject
{
    Q_OBJECT

private slots:
    // A single-byte encoding reads every byte as its codec does; an encoding
    // of more bytes per character has no table.
    void tableReadsAsTheCodec_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("singleByte");
        QTest::newRow("windows-1252") << QByteArray("windows-1252") << true;
        QTest::newRow("windows-1251") << QByteArray("windows-1251") << true;
        QTest::newRow("ISO-8859-7") << QByteArray("ISO-8859-7") << true;
        QTest::newRow("KOI8-R") << QByteArray("KOI8-R") << true;
        QTest::newRow("IBM866") << QByteArray("IBM866") << true;
        QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << false;
        QTest::newRow("Big5") << QByteArray("Big5") << false;
        QTest::newRow("GBK") << QByteArray("GBK") << false;
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << false;
    }

    void tableReadsAsTheCodec()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, singleByte);
        QTextCodec* codec = QTextCodec::codecForName(name);
        // An unknown codec name gives null, and null has no table, so without this check the
        // multi-byte rows would pass with no codec at all.
        QVERIFY(codec);
        const SingleByteTable* table = SingleByteTable::of(codec);
        QCOMPARE(table != nullptr, singleByte);
        if (!table)
            return;
        QByteArray all;
        // The zero byte is included, so decode() has to go by the size it is given and not stop at
        // a terminator.
        for (int byte = 0; byte < 256; ++byte)
            all.append(static_cast<char>(byte));
        // The literal is split because a hex escape takes every hex digit that follows: the e
        // would become part of \xdf.
        all += "Gr\xfc\xdf" "e, \x80 100";
        QCOMPARE(table->decode(all.constData(), all.size()), codec->toUnicode(all));
        QCOMPARE(SingleByteTable::of(codec), table); // kept
    }

    void nullCodecHasNoTable() { QCOMPARE(SingleByteTable::of(nullptr), nullptr); }

    // Threads asking for tables of several codecs at once get the same ones.
    void threadsShareTheTables()
    {
        const QList<QByteArray> names = {"windows-1252", "windows-1250", "ISO-8859-5", "Shift_JIS"};
        std::vector<const SingleByteTable*> expected;
        for (const QByteArray& name : names)
            expected.push_back(SingleByteTable::of(QTextCodec::codecForName(name)));
        // Sized before the threads start and not resized after, so each thread appends to its own
        // inner vector without a lock.
        std::vector<std::vector<const SingleByteTable*>> seen(6);
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < seen.size(); ++t) {
            // t is captured by value, as the loop goes on changing it while the thread runs.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 100; ++round)
                    for (const QByteArray& name : names)
                        seen[t].push_back(SingleByteTable::of(QTextCodec::codecForName(name)));
            });
        }
        // Joined before any comparison: a failing QCOMPARE returns from the test, and destroying a
        // thread still joinable ends the program.
        for (std::thread& thread : threads)
            thread.join();
        // Each round appends one pointer per name in order, so entry 5 belongs to name 5 % 4 = 1,
        // windows-1250.
        for (const auto& tables : seen)
            for (std::size_t i = 0; i < tables.size(); ++i)
                QCOMPARE(tables[i], expected[i % names.size()]);
    }
};

QTEST_GUILESS_MAIN(SingleByteTableTest)
#include "tst_singlebytetable.moc"
