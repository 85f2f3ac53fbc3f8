// The search for all keywords at once finds exactly what one substring test
// per keyword finds, lowered (the office readers' rule) or exact, and one
// matcher answers several threads at once.
#include "engine/keywordmatching.h"
#include "engine/keywordsearch.h"

#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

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

using Occurrences = std::vector<std::pair<int, int>>; // keyword index, position

// Each keyword's first occurrence, in list order, one keyword at a time.
Occurrences firstOccurrences(const QStringList& keywords, const QString& unit, bool ignoreCase)
{
    Occurrences occurrences;
    const QString compared = ignoreCase ? unit.toLower() : unit;
    for (int i = 0; i < keywords.size(); ++i) {
        const int at = compared.indexOf(ignoreCase ? keywords.at(i).toLower() : keywords.at(i), 0,
                                        Qt::CaseSensitive);
        if (at >= 0)
            occurrences.emplace_back(i, at);
    }
    return occurrences;
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// Every occurrence of every keyword in the unit lowered whole, placed in the
// unit as typed: a character lowered to more units than it had places all of
// them at its start.
std::set<std::pair<int, int>> occurrencesInWholeUnit(const QStringList& keywords, const QString& unit,
                                                     bool wholeWord)
{
    QString lowered;
    std::vector<int> place; // of each lowered unit, in unit
    for (int at = 0; at < unit.size();) {
        const int next = at + (unit.at(at).isHighSurrogate() && at + 1 < unit.size() ? 2 : 1);
        const QString character = unit.mid(at, next - at).toLower();
        for (int u = 0; u < character.size(); ++u)
            place.push_back(character.size() == next - at ? at + u : at);
        lowered += character;
        at = next;
    }
    std::set<std::pair<int, int>> occurrences;
    for (int k = 0; k < keywords.size(); ++k) {
        const QString keyword = keywords.at(k).toLower();
        if (keyword.isEmpty()) {
            occurrences.emplace(k, 0);
            continue;
        }
        for (int at = lowered.indexOf(keyword); at >= 0; at = lowered.indexOf(keyword, at + 1)) {
            const int end = at + keyword.size();
            const bool joinsBefore = at > 0 && isWordCharacter(lowered.at(at - 1)) && isWordCharacter(lowered.at(at));
            const bool joinsAfter =
                end < lowered.size() && isWordCharacter(lowered.at(end)) && isWordCharacter(lowered.at(end - 1));
            if (!wholeWord || (!joinsBefore && !joinsAfter))
                occurrences.emplace(k, place[std::size_t(at)]);
        }
    }
    return occurrences;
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

    // Threads start together on one pair of matchers, whose one-pass tests
    // are not built yet, each with its own scratch; each finds what the
    // keywords one at a time find.
    void oneMatcherServesThreadsAtOnce()
    {
        keywordsearch::MatchOptions options;
        for (int i = 0; i < 300; ++i)
            options.keywords.append(QStringLiteral("Kw%1").arg(i));
        options.keywords << QStringLiteral("Näh") << QString() << QStringLiteral("kw7");
        const auto matchers = std::make_shared<const keywordsearch::KeywordMatchers>(options);
        QStringList units;
        for (int i = 0; i < 40; ++i)
            units.append(QStringLiteral("a kw%1 b KW%2 NÄH Kw%3").arg(i * 7).arg(i * 3).arg(299 - i));

        constexpr int threads = 6;
        std::atomic<int> ready{0};
        std::vector<int> mismatches(threads, 0);
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                keywordsearch::UnitMatcher::Scratch exactScratch;
                keywordsearch::UnitMatcher::Scratch caselessScratch;
                ready.fetch_add(1);
                while (ready.load() < threads)
                    std::this_thread::yield();
                QString prepared;
                for (int round = 0; round < 20; ++round) {
                    for (const QString& unit : units) {
                        for (const bool ignoreCase : {false, true}) {
                            const keywordsearch::UnitMatcher& matcher =
                                ignoreCase ? matchers->caseless : matchers->exact;
                            Occurrences occurrences;
                            matcher.prepare(unit, prepared);
                            matcher.forEachOccurrence(prepared, ignoreCase ? caselessScratch : exactScratch,
                                                      true, [&](int k, int at) { occurrences.emplace_back(k, at); });
                            if (occurrences != firstOccurrences(options.keywords, unit, ignoreCase))
                                ++mismatches[t];
                        }
                    }
                }
            });
        }
        for (std::thread& thread : running)
            thread.join();
        QCOMPARE(mismatches, std::vector<int>(threads, 0));
        // Not vacuous: the units hold keywords in both letter cases.
        Occurrences occurrences;
        QString prepared;
        keywordsearch::UnitMatcher::Scratch scratch;
        matchers->caseless.prepare(units.at(1), prepared);
        matchers->caseless.forEachOccurrence(prepared, scratch, true,
                                             [&](int k, int at) { occurrences.emplace_back(k, at); });
        QCOMPARE(occurrences, firstOccurrences(options.keywords, units.at(1), true));
        QVERIFY(occurrences.size() >= 4);
    }

    // A unit lowered a piece at a time gives the occurrences, and the
    // keywords, that the unit lowered whole gives, with their places in the
    // unit as typed: across piece edges, beside characters whose lowered
    // form is longer (İ) or a surrogate pair (𐐀), and for whole words.
    void unitLoweredInPieces_data()
    {
        QTest::addColumn<QStringList>("keywords");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<bool>("wholeWord");
        QString mixed;
        for (int i = 0; i < 60; ++i)
            mixed += QStringLiteral("İStanbul ß STRASSE \U00010400x tax%1 TAX\r").arg(i % 7);
        QString ascii;
        for (int i = 0; i < 500; ++i)
            ascii += QStringLiteral("Alpha beta\rGAMMA ").at(i % 17);
        const QStringList officeKeywords{"istanbul", "i̇stanbul", "tax3 tax", "ß s", "𐐨X", "x tax", "\rİ", ""};
        QTest::newRow("lengths changed") << officeKeywords << mixed << false;
        QTest::newRow("lengths changed, whole words") << officeKeywords << mixed << true;
        QTest::newRow("ascii") << QStringList{"a", "alpha beta", "ta\rg", "MA a", "zeta"} << ascii << false;
        QTest::newRow("ascii, whole words") << QStringList{"a", "alpha beta", "gamma", "beta"} << ascii << true;
        QTest::newRow("many keywords") << (officeKeywords + QStringList{"a", "b", "c", "d", "e", "strasse"})
                                       << mixed << false;
    }

    void unitLoweredInPieces()
    {
        QFETCH(QStringList, keywords);
        QFETCH(QString, unit);
        QFETCH(bool, wholeWord);
        keywordsearch::MatchOptions options;
        options.keywords = keywords;
        options.wholeWord = wholeWord;
        const keywordsearch::UnitMatcher matcher(options, true);
        keywordsearch::UnitMatcher::Scratch scratch;
        const std::set<std::pair<int, int>> expected = occurrencesInWholeUnit(keywords, unit, wholeWord);
        std::set<int> expectedKeywords;
        for (const auto& occurrence : expected)
            expectedKeywords.insert(occurrence.first);
        QVERIFY(expectedKeywords.size() >= 3);
        const std::atomic<bool> never{false};
        for (const int pieceUnits : {1, 7, 61, 200, keywordsearch::UnitMatcher::kPieceUnits}) {
            std::set<std::pair<int, int>> every;
            QVERIFY(matcher.forEachOccurrenceInUnit(
                unit, scratch, false, never, [&](int k, int at) { QVERIFY(every.emplace(k, at).second); },
                pieceUnits));
            QCOMPARE(every, expected);
            std::set<int> first;
            QVERIFY(matcher.forEachOccurrenceInUnit(
                unit, scratch, true, never, [&](int k, int) { first.insert(k); }, pieceUnits));
            QCOMPARE(first, expectedKeywords);
        }
        // A stop raised before the search ends it at once.
        const std::atomic<bool> stopped{true};
        int calls = 0;
        QVERIFY(!matcher.forEachOccurrenceInUnit(unit, scratch, false, stopped, [&](int, int) { ++calls; }));
        QCOMPARE(calls, 0);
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
