#ifndef KEYWORDSEARCH_H
#define KEYWORDSEARCH_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "engine/keywordmatching.h"

#include <memory>
#include <mutex>

// Keyword matching with the options the command line offers beyond the
// window's rules: a letter-case rule that overrides the families' own, whole
// words only, and where each keyword stands (its count and locations, each
// with a snippet of the text around it).
namespace keywordsearch {

enum class CaseRule {
    ByFamily,    // text files exact, office documents in any letter case
    Sensitive,   // exact everywhere
    Insensitive, // any letter case everywhere
};

struct MatchOptions
{
    QStringList keywords;      // the list as given, entries used as they stand
    CaseRule caseRule = CaseRule::ByFamily;
    bool wholeWord = false;    // a match must not touch a letter, digit or '_'
    bool wantCounts = false;   // count every occurrence
    bool wantLocations = false; // note where each occurrence stands
    int contextCharacters = 30; // of text on each side of a located match
    int maxLocationsPerKeyword = 1000; // more are counted, not noted
};

// Where one occurrence stands and the text around it.
struct Location
{
    QString where;      // "12:5" (line:column), "Sheet1!B7", "paragraph 4"
    QString snippet;    // the match with up to contextCharacters around it
    int matchStart = 0; // of the match within the snippet
    int matchLength = 0;
};

// What one keyword of the list gave in one file.
struct KeywordHits
{
    qint64 count = 0;
    QVector<Location> locations;
};

// A keyword list prepared once for a family's letter-case rule. Const once
// built, so that one matcher serves any number of threads at once, each
// with its own Scratch; past a few keywords, the one-pass test of which
// keywords occur is built on first use, once.
class UnitMatcher
{
public:
    using Scratch = keywordmatching::KeywordSetSearch::Scratch;

    UnitMatcher(const MatchOptions& options, bool ignoreCase);
    ~UnitMatcher();
    UnitMatcher(const UnitMatcher&) = delete;
    UnitMatcher& operator=(const UnitMatcher&) = delete;

    bool ignoreCase() const { return m_ignoreCase; }
    // The unit as compared: lower-cased when case is ignored.
    void prepare(const QString& unit, QString& prepared) const;
    // Calls found(keywordIndex, position) for the occurrences of every keyword
    // in the prepared unit, keyword by keyword in list order; with
    // firstOnly, for each keyword's first occurrence only. The empty keyword
    // occurs once, at 0, in every unit. scratch is the calling thread's own.
    template <typename Found>
    void forEachOccurrence(const QString& prepared, Scratch& scratch, bool firstOnly, Found&& found) const
    {
        if (const keywordmatching::KeywordSetSearch* prefilter = this->prefilter()) {
            // One pass over the unit tells which keywords occur at all; only
            // those are looked at one by one.
            for (const int k : prefilter->occurringIn(prepared, scratch))
                forEachOccurrenceOf(k, prepared, firstOnly, found);
            return;
        }
        for (int k = 0; k < m_prepared.size(); ++k)
            forEachOccurrenceOf(k, prepared, firstOnly, found);
    }
    int keywordCount() const { return m_prepared.size(); }
    int keywordLength(int index) const { return m_prepared.at(index).size(); }

private:
    static bool isWholeWord(const QString& text, int at, int length);

    // Null for a few keywords, which are looked at one by one anyway.
    const keywordmatching::KeywordSetSearch* prefilter() const;

    template <typename Found>
    void forEachOccurrenceOf(int k, const QString& prepared, bool firstOnly, Found& found) const
    {
        const QString& keyword = m_prepared.at(k);
        if (keyword.isEmpty()) {
            found(k, 0);
            return;
        }
        int from = 0;
        for (;;) {
            const int at = prepared.indexOf(keyword, from, Qt::CaseSensitive);
            if (at < 0)
                break;
            if (!m_wholeWord || isWholeWord(prepared, at, keyword.size())) {
                found(k, at);
                if (firstOnly)
                    break;
            }
            from = at + 1;
        }
    }

    QStringList m_prepared;
    bool m_ignoreCase;
    bool m_wholeWord;
    bool m_worthPrefilter;
    // Built from m_prepared by the first thread that needs it; read-only after.
    mutable std::once_flag m_prefilterBuilt;
    mutable std::unique_ptr<const keywordmatching::KeywordSetSearch> m_prefilter;
};

// The two matchers of one search, exact and in any letter case, built once
// and shared by every reader of the search.
struct KeywordMatchers
{
    explicit KeywordMatchers(const MatchOptions& options);

    UnitMatcher exact;
    UnitMatcher caseless;
};

// The snippet around text[at, at + length) with context characters each side,
// line breaks and tabs shown as blanks.
Location locate(const QString& where, const QString& text, int at, int length, int context);

// A spreadsheet cell reference: column letters and row number ("B7", "AA10").
QString cellReference(int row, int column);

// A cell's reference with its sheet, as a formula writes it: "Sheet1!B7",
// "'Q1 figures'!B7" for a name with other characters than letters, digits
// and '_' (a quote in the name doubled).
QString sheetCellReference(const QString& sheet, int row, int column);

} // namespace keywordsearch

#endif
