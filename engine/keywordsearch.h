#ifndef KEYWORDSEARCH_H
#define KEYWORDSEARCH_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "engine/keywordmatching.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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

    // Units of a long text lowered at a time.
    static constexpr int kPieceUnits = 1 << 16;

    // forEachOccurrence over a unit of any length given as it stands, not
    // prepared: found(keywordIndex, position in unit). When case is ignored
    // the unit is lowered a piece at a time, each piece with enough of its
    // neighbours that an occurrence across two pieces, and the whole-word
    // test at a piece's edge, come out as over the whole lowered unit; so no
    // lowered copy of the whole unit is ever held. Each keyword's occurrences
    // come in order of position, but the keywords of one piece before those
    // of the next; with firstOnly, found may be called for a keyword once in
    // each piece that holds it. Returns false when stop was raised before
    // the whole unit was searched.
    template <typename Found>
    bool forEachOccurrenceInUnit(const QString& unit, Scratch& scratch, bool firstOnly,
                                 const std::atomic<bool>& stop, Found&& found,
                                 int pieceUnits = kPieceUnits) const
    {
        if (!m_ignoreCase) {
            forEachOccurrence(unit, scratch, firstOnly, found);
            return true;
        }
        LoweredPiece piece;
        for (int from = 0;;) {
            if (stop.load(std::memory_order_relaxed))
                return false;
            lowerPiece(unit, from, pieceUnits, !firstOnly, piece);
            const bool last = piece.to >= unit.size();
            forEachOccurrence(piece.lowered, scratch, firstOnly, [&](int k, int at) {
                // Found from the piece before, or to be found from the next.
                if (at < piece.loweredFrom || (at >= piece.loweredTo && !last))
                    return;
                found(k, piece.positionInUnit(at));
            });
            if (last)
                return true;
            from = piece.to;
        }
    }

private:
    // unit[from, to) lowered with its neighbours: lowered[loweredFrom,
    // loweredTo) is that range lowered.
    struct LoweredPiece
    {
        int from = 0;
        int to = 0;
        QString lowered;
        int loweredFrom = 0;
        int loweredTo = 0;
        // Where lowering changed a character's length, the unit position of
        // each lowered unit from loweredFrom on (one past the last included);
        // empty where lengths were kept.
        std::vector<int> unitPositions;

        int positionInUnit(int loweredAt) const
        {
            const int offset = loweredAt - loweredFrom;
            if (unitPositions.empty())
                return from + offset;
            return unitPositions[std::size_t(qMin(offset, int(unitPositions.size()) - 1))];
        }
    };
    // Lowers the piece of unit that starts at from (at most about pieceUnits
    // long, never splitting a surrogate pair) with the neighbours it needs;
    // withPositions: also where each lowered unit stands in unit.
    void lowerPiece(const QString& unit, int from, int pieceUnits, bool withPositions, LoweredPiece& piece) const;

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
    // Units of the text after a piece that its search must see: the longest
    // prepared keyword twice over (an original character lowers to one or
    // more units) and one for the whole-word test.
    int m_overlapUnits = 1;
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
