// The check that lets a rich-text file skip its decode: it vouches only where
// the shown text holds no keyword that the raw bytes do not, and says no at
// each way the decoder can make one (a table of the ways, and of files it
// must let through so that it is worth having).
#include "formats/rtf/rtfshowntextcheck.h"
#include "formats/rtf/rtftextdecoder.h"

#include <QtTest>

class RtfShownTextCheckTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void vouchesOnlyWhereNothingIsMade_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<bool>("caseless");
        QTest::addColumn<bool>("vouches");
        const auto row = [](const char* name, const char* rtf, bool caseless, bool vouches) {
            QTest::newRow(name) << QByteArray(rtf) << caseless << vouches;
        };
        // Made by the decoder: each must be refused.
        row("line break inside", "{\\rtf1 the invo\r\nice}", false, false);
        row("group inside", "{\\rtf1 the {\\b invo}ice}", false, false);
        row("control word inside", "{\\rtf1 the invo\\b ice}", false, false);
        row("hidden group inside", "{\\rtf1 the invo{\\*\\x hidden}ice}", false, false);
        row("hidden group after a line break", "{\\rtf1 the invo{\r\n\\*\\x hidden}ice}", false, false);
        row("font table after a line break", "{\\rtf1 the invo{\n\\fonttbl hidden}ice}", false, false);
        row("escaped letter", "{\\rtf1 the invo\\'69ce}", false, false);
        row("unicode letter", "{\\rtf1 the invo\\u105?ce}", false, false);
        row("unicode letter past 16 bits", "{\\rtf1 the invo\\u65641?ce}", false, false);
        row("binary inside", "{\\rtf1 the invo\\bin2 xyice}", false, false);
        row("broken escape inside", "{\\rtf1 the invo\\'4ice}", false, false);
        row("double-byte code page", "{\\rtf1\\ansi\\ansicpg932 the \x82\xa0 text}", false, false);
        row("font table after a broken escape", "{\\rtf1 the invo{\n\\'\\fonttbl x}ice}", false, false);
        row("hidden group after a cut escape", "{\\rtf1 the invo{\\'4\\*\\x hidden}ice}", false, false);
        row("text after a star, not hidden", "{\\rtf1 the {\\*invo}ice}", false, false);
        row("text after a star and a symbol", "{\\rtf1 the {\\*\\~invo}ice}", false, false);
        row("caseless, escaped byte", "{\\rtf1 the INVOICE caf\\'e9}", true, false);
        // Nothing made: the raw bytes hold all there is.
        row("plain", "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}} the invoice\\par more text\\par}", false, true);
        row("markup between other words", "{\\rtf1 {\\b bold} text\\par\r\nnext {\\i line}}", false, true);
        row("escapes above ASCII", "{\\rtf1 caf\\'e9 na\\u239?ve \\u8217? don\\rquote t}", false, true);
        row("line break between words", "{\\rtf1 the\r\ninvoice is\r\nhere}", false, true);
        row("bookmark names around text", "{\\rtf1 the {\\*\\bkmkstart invo}{\\*\\bkmkend invo}ice}", false, true);
        row("hidden group after line ends", "{\\rtf1 the {\r\n\\*\r\n\\x invo}ice}", false, true);
        row("caseless plain", "{\\rtf1 The INVOICE\\par}", true, true);
    }

    void vouchesOnlyWhereNothingIsMade()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(bool, caseless);
        QFETCH(bool, vouches);
        const std::vector<QByteArray> keywords{QByteArray("invoice"), QByteArray("budget")};
        RtfShownTextCheck check;
        QVERIFY(check.setKeywords(keywords, caseless));
        QCOMPARE(check.follow(rtf.constData(), std::size_t(rtf.size()), true), vouches);
        // Given a byte at a time, with all the bytes so far, the same.
        RtfShownTextCheck stepwise;
        stepwise.setKeywords(keywords, caseless);
        bool verdict = true;
        for (int end = 1; end <= rtf.size() && verdict; ++end)
            verdict = stepwise.follow(rtf.constData(), std::size_t(end), end == rtf.size());
        QCOMPARE(verdict, vouches);
        if (vouches) {
            const QString shown = RtfTextDecoder::visibleText(rtf);
            const Qt::CaseSensitivity cs = caseless ? Qt::CaseInsensitive : Qt::CaseSensitive;
            for (const QByteArray& keyword : keywords)
                if (shown.contains(QLatin1String(keyword), cs))
                    QVERIFY(QLatin1String(rtf).contains(QLatin1String(keyword), cs));
        }
    }

    void refusesKeywordsItCannotVouchFor()
    {
        RtfShownTextCheck check;
        for (const char* keyword : {"a{b", "a\\b", "tab\there", "caf\xc3\xa9"})
            QVERIFY2(!check.setKeywords({QByteArray(keyword)}, false), keyword);
        QVERIFY(check.setKeywords({QByteArray("two words")}, false));
    }
};

QTEST_GUILESS_MAIN(RtfShownTextCheckTest)
#include "tst_rtfshowntextcheck.moc"
