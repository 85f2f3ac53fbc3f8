// The office readers' search for all keywords at once finds exactly what one
// lowered substring test per keyword finds.
#include "engine/keywordmatching.h"

#include <QtTest>

namespace {

// The rule one keyword at a time: both sides lowered, then a substring.
std::vector<int> oneByOne(const QStringList& keywords, const QString& unit)
{
    std::vector<int> found;
    for (int i = 0; i < keywords.size(); ++i) {
        if (unit.toLower().contains(keywords.at(i).toLower(), Qt::CaseSensitive))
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
    }

    void findsWhatEachTestFinds()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QStringList, units);
        keywordmatching::LoweredKeywordSearch search(keywords);
        for (const QString& unit : units) {
            QString lowered;
            keywordmatching::lowerInto(unit, lowered);
            QCOMPARE(search.occurringIn(lowered), oneByOne(keywords, unit));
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
