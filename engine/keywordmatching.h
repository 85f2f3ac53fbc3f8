#ifndef KEYWORDMATCHING_H
#define KEYWORDMATCHING_H

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// The keyword rules shared by the readers: a keyword is found as a plain
// substring of a unit of text, and recorded once, as typed.
namespace keywordmatching {

// Appends the keyword as typed unless an equal string is already recorded.
void recordFound(QStringList& keywordsFound, const QString& keyword);

// The office readers' test is on both sides lower-cased (QString::toLower):
// each keyword once per file (loweredKeywords) and each unit once for all
// keywords (lowerInto, lowerInPlace).

// The keywords, each lower-cased by QString::toLower, in the same order.
QStringList loweredKeywords(const QStringList& keywords);

// Writes text lower-cased by QString::toLower into buffer, reusing the
// buffer's storage from one unit to the next.
void lowerInto(const QString& text, QString& buffer);

// lowerInto for a value read from an automation object, taken as text as
// QVariant::toString gives it; a string value is read where it lies.
void lowerInto(const QVariant& value, QString& buffer);

// Lower-cases text in place, as QString::toLower does.
void lowerInPlace(QString& text);

// Which keywords occur in a unit, for all keywords in one pass over the unit:
// each keyword a case-sensitive substring, compared as it stands, so that
// many keywords cost about what one does. Immutable once built: any number
// of threads may query one at once, each with its own Scratch.
class KeywordSetSearch
{
public:
    // What one caller's queries write: the marks of the states reported in
    // the current unit, and the answer. Reused from one query to the next;
    // one per thread.
    class Scratch
    {
    public:
        Scratch();
        ~Scratch();

    private:
        friend class KeywordSetSearch;
        std::vector<quint32> m_seen; // per state, the query that last reported its keywords
        quint32 m_query = 0;
        std::vector<int> m_found;
    };

    // More non-empty keywords than this go through an automaton; fewer are
    // searched one by one: QString's search is fast, and an automaton would
    // not pay off.
    static constexpr int kFewKeywords = 8;
    // Whether these keywords would go through an automaton.
    static bool worthAnAutomaton(const QStringList& keywords);

    explicit KeywordSetSearch(const QStringList& keywords);
    ~KeywordSetSearch();
    KeywordSetSearch(const KeywordSetSearch&) = delete;
    KeywordSetSearch& operator=(const KeywordSetSearch&) = delete;

    // The list indices, ascending, of the keywords that occur in unit. The
    // empty keyword occurs in every unit. Valid until scratch's next query.
    const std::vector<int>& occurringIn(const QString& unit, Scratch& scratch) const;

private:
    struct Automaton;

    QStringList m_keywords;
    std::vector<int> m_always; // the empty keywords
    std::unique_ptr<const Automaton> m_automaton; // null for a few keywords
};

// The office readers' test (both sides lower-cased, then a case-sensitive
// substring search) for all keywords at once. Built once per search from the
// keywords as typed; for one thread.
class LoweredKeywordSearch
{
public:
    explicit LoweredKeywordSearch(const QStringList& keywords);
    ~LoweredKeywordSearch();
    LoweredKeywordSearch(const LoweredKeywordSearch&) = delete;
    LoweredKeywordSearch& operator=(const LoweredKeywordSearch&) = delete;

    // The list indices, ascending, of the keywords whose lower-cased form
    // occurs in loweredUnit (already lower-cased by lowerInto or
    // lowerInPlace). The empty keyword occurs in every unit. Valid until the
    // next call.
    const std::vector<int>& occurringIn(const QString& loweredUnit);

private:
    KeywordSetSearch m_search;
    KeywordSetSearch::Scratch m_scratch;
};

} // namespace keywordmatching

#endif
