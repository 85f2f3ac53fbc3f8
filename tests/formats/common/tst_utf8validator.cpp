// UTF-8 as RFC 3629 has it, fed whole and cut at every byte: what the text,
// csv and file-name readers rely on to tell UTF-8 from a legacy encoding.
#include "formats/common/utf8validator.h"

#include <QtTest>

using formats::Utf8Validator;

class Utf8ValidatorTest : public QObject
{
    Q_OBJECT

private slots:
    void sequences_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ASCII") << QByteArray("plain text, long enough to pass the 64-byte ASCII skip once or twice ..")
                               << true;
        QTest::newRow("two bytes") << QByteArray("caf\xc3\xa9") << true;
        QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac 5") << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("last code point") << QByteArray("\xf4\x8f\xbf\xbf") << true;
        QTest::newRow("overlong two") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three") << QByteArray("\xe0\x80\xaf") << false;
        QTest::newRow("overlong four") << QByteArray("\xf0\x80\x80\xaf") << false;
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
        QTest::newRow("Windows-1252 e acute") << QByteArray("caf\xe9 au lait") << false;
    }

    void sequences()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
        // Whole, and cut in two at every byte: a sequence cut by the end of
        // one buffer goes on in the next.
        for (int cut = 0; cut <= bytes.size(); ++cut) {
            Utf8Validator validator;
            validator.feed(data, std::size_t(cut));
            validator.feed(data + cut, std::size_t(bytes.size() - cut));
            QCOMPARE(!validator.failed() && !validator.inSequence(), valid);
        }
    }

    void unfinishedSequenceAtTheEnd()
    {
        Utf8Validator validator;
        validator.feed(reinterpret_cast<const unsigned char*>("caf\xc3"), 4);
        QVERIFY(!validator.failed());
        QVERIFY(validator.inSequence());
    }

    void failurePosition()
    {
        const QByteArray bytes = QByteArray(100, 'a') + "\xff" + "tail";
        Utf8Validator validator;
        validator.feed(reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size()));
        QVERIFY(validator.failed());
        QCOMPARE(validator.failedAt(), std::size_t(100));
    }
};

QTEST_GUILESS_MAIN(Utf8ValidatorTest)
#include "tst_utf8validator.moc"
