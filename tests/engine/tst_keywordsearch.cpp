// The search for all keywords at once finds exactly what one substring test
// per keyword finds, lowered (the office readers' rule) or exact.
#include "engine/keywordmatching.h"

#include <QtTest>

namespace {

// The rule one keyword at a time: a substring, both sides lowered or not.
std::vector<int> oneByOne(const QStringList& keywords, const QString& unit, bool lowered = true)
{
    std::vector<int> found;
    for (int i = 0; i < keywords.size(); ++i) {
        if (lowered ? unit.toLower().contains(keywords.at(i).toLower(), Qt::CaseSensitive)
                    : unit.contains(keywords.at(i), Qt::CaseSensitive))
            found.push_back(i);
    }
    return found;
}

} // namespace

class TestKeywordSearch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsWhatEachTestFinds_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QStringList>("units");
        const QStringList units{"", "Tax", "the TAXMAN's syntax", "aaaa", "abcabcab",
                                QStringLiteral("Straße ÅNGSTRÖM İstanbul"), "she sells hers", "x"};
        QTest::newRow("two keywords") << QStringList{"tax", "man"} << units;
        // Overlapping keywords, keywords inside others, duplicates, an empty
        // keyword, a blank-led one and non-ASCII ones: more than a few, so
        // that the automaton is used.
        QTest::newRow("many keywords")
            << QStringList{"he", "she", "his", "hers", "s", "ax", "Tax", "tax", "aa", "aaa", "abcab",
                           "cab", "", " sells", QStringLiteral("STRASSE"), QStringLiteral("straße"),
                           QStringLiteral("ångström"), QStringLiteral("i̇stanbul"), "zzz", "he"}
            << units;
        // Each keyword a prefix or a suffix of the next, in both letter
        // cases, the same keyword three times, two empty ones, and units
        // beyond the BMP (surrogate pairs, one keyword a lone high half).
        QTest::newRow("prefixes and suffixes")
            << QStringList{"a", "ab", "abc", "abcd", "bcd", "cd", "d", "", "AB", "Abc", "abc", "abc",
                           "", QStringLiteral("Ä"), QStringLiteral("ä"), QStringLiteral("Öl"),
                           QStringLiteral("😀"), QStringLiteral("x😀y"), QString(QChar(0xD83D)),
                           QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("σίσυφος")}
            << QStringList{"", "abcd", "ABCD", "xabcabcdx", "dcba", "bcbcd", QStringLiteral("ÄÖL öl"),
                           QStringLiteral("a😀b x😀y"), QStringLiteral("ΣΊΣΥΦΟΣ"), QStringLiteral("σίσυφος"),
                           "AaAbAbC"};
        // Nine keywords, all empty but one: still one by one.
        QTest::newRow("empty keywords")
            << QStringList{"", "", "", "", "", "", "", "", "", "Tax"} << units;
        // Where the automaton's transitions of one state are many: every
        // letter after "k", and after the root.
        QStringList fanOut;
        for (char c = 'a'; c <= 'z'; ++c) {
            fanOut.append(QStringLiteral("k") + QLatin1Char(c));
            fanOut.append(QString(QLatin1Char(c)).toUpper() + QStringLiteral("q"));
        }
        QTest::newRow("wide fan-out")
            << fanOut << QStringList{"kkkz", "the quick fox", "Zq zQ ZQ", "ka kb KC", "QQqq"};
    }

    void findsWhatEachTestFinds()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, units);
        keywordmatching::LoweredKeywordSearch search(keywords);
        // The exact search over the keywords as typed, and the lowered one
        // over them lowered, sharing one scratch turn about.
        const keywordmatching::KeywordSetSearch exact(keywords);
        const keywordmatching::KeywordSetSearch lowered(keywordmatching::loweredKeywords(keywords));
        keywordmatching::KeywordSetSearch::Scratch scratch;
        for (const QString& unit : units) {
            QString loweredUnit;
            keywordmatching::lowerInto(unit, loweredUnit);
            QCOMPARE(search.occurringIn(loweredUnit), oneByOne(keywords, unit));
            QCOMPARE(lowered.occurringIn(loweredUnit, scratch), oneByOne(keywords, unit));
            QCOMPARE(exact.occurringIn(unit, scratch), oneByOne(keywords, unit, false));
        }
    }

    // Thousands of keywords, of which a few occur.
    void manyKeywordsFewHits()
    {
        QStringList keywords;
        for (int i = 0; i < 10000; ++i)
            keywords.append(QStringLiteral("kw%1x").arg(i));
        keywords.append(QStringLiteral("Needle"));
        keywordmatching::LoweredKeywordSearch search(keywords);
        const QString unit = QStringLiteral("a kw42x and a NEEDLE, kw9999x, kw10000x");
        QString lowered;
        keywordmatching::lowerInto(unit, lowered);
        QCOMPARE(search.occurringIn(lowered), (std::vector<int>{42, 9999, 10000}));
    }
};

QTEST_GUILESS_MAIN(TestKeywordSearch)
#include "tst_keywordsearch.moc"
