#include "engine/keywordmatching.h"

#include <algorithm>
#include <cstring>

namespace keywordmatching {

namespace {

// ASCII text is checked and lowered four UTF-16 units at a time, in 64-bit
// words, each unit in its own 16-bit lane.
constexpr quint64 inEveryLane(quint64 unit)
{
    return unit * Q_UINT64_C(0x0001000100010001);
}

quint64 wordAt(const ushort* units)
{
    quint64 word;
    std::memcpy(&word, units, sizeof word);
    return word;
}

bool isAscii(const ushort* units, int size)
{
    quint64 any = 0;
    int i = 0;
    for (; i + 4 <= size; i += 4)
        any |= wordAt(units + i);
    for (; i < size; ++i)
        any |= units[i];
    return (any & inEveryLane(0xFF80)) == 0;
}

// For ASCII QString::toLower changes A-Z only. With every lane below 0x80,
// adding a constant sets a lane's bit 7 exactly when the unit is at or above
// a bound, and no sum carries into the next lane; bit 7 moved down to bit 5
// (0x20) lowers a capital.
quint64 lowerAsciiWord(quint64 word)
{
    const quint64 fromA = word + inEveryLane(0x80 - 'A');
    const quint64 pastZ = word + inEveryLane(0x80 - 'Z' - 1);
    const quint64 capitals = fromA & ~pastZ & inEveryLane(0x80);
    return word | (capitals >> 2);
}

// Lowers ASCII units; target may be source.
void lowerAscii(const ushort* source, ushort* target, int size)
{
    int i = 0;
    for (; i + 4 <= size; i += 4) {
        const quint64 word = lowerAsciiWord(wordAt(source + i));
        std::memcpy(target + i, &word, sizeof word);
    }
    for (; i < size; ++i) {
        const ushort unit = source[i];
        target[i] = ushort(unit - 'A') < 26u ? ushort(unit + ('a' - 'A')) : unit;
    }
}

const ushort* unitsOf(const QString& text)
{
    return reinterpret_cast<const ushort*>(text.constData());
}

} // namespace

void recordFound(QStringList& keywordsFound, const QString& keyword)
{
    if (!keywordsFound.contains(keyword, Qt::CaseSensitive))
        keywordsFound.append(keyword);
}

QStringList loweredKeywords(const QStringList& keywords)
{
    QStringList lowered;
    lowered.reserve(keywords.size());
    for (const QString& keyword : keywords)
        lowered.append(keyword.toLower());
    return lowered;
}

void lowerInto(const QString& text, QString& buffer)
{
    const int size = text.size();
    if (!isAscii(unitsOf(text), size)) {
        buffer = text.toLower();
        return;
    }
    buffer.resize(size); // keeps the storage when it is large enough
    lowerAscii(unitsOf(text), reinterpret_cast<ushort*>(buffer.data()), size);
}

void lowerInto(const QVariant& value, QString& buffer)
{
    if (value.userType() == QMetaType::QString)
        lowerInto(*static_cast<const QString*>(value.constData()), buffer);
    else
        lowerInto(value.toString(), buffer);
}

void lowerInPlace(QString& text)
{
    const int size = text.size();
    if (size == 0)
        return;
    if (!isAscii(unitsOf(text), size)) {
        text = std::move(text).toLower();
        return;
    }
    ushort* units = reinterpret_cast<ushort*>(text.data());
    lowerAscii(units, units, size);
}

// An Aho-Corasick automaton over the UTF-16 units of the keywords, laid out
// flat once built. States are numbered breadth first, so that the children
// of a state are consecutive states, in ascending order of the unit that
// leads to each: a state's transitions are a range of the labels array. The
// root's transitions are also a table over every unit, for the state most
// steps start from.
struct KeywordSetSearch::Automaton {
    struct State {
        int firstChild = 0; // children: [firstChild, next state's firstChild)
        int firstEnd = 0;   // keywords ending here: ends[firstEnd, next state's firstEnd)
        int failure = 0;
        int output = 0;     // nearest state on the failure chain (itself included) that ends keywords; 0: none
    };

    std::vector<State> states; // and one past the last, closing the ranges
    std::vector<ushort> labels; // per state, the unit that leads to it
    std::vector<int> ends;      // list indices, ascending within a state
    std::vector<int> rootNext = std::vector<int>(0x10000, 0);

    int stateCount() const { return int(states.size()) - 1; }

    // The child of state reached by unit, 0 if none.
    int child(int state, ushort unit) const
    {
        if (state == 0)
            return rootNext[unit];
        const int first = states[state].firstChild;
        const int last = states[state + 1].firstChild;
        if (last - first <= 8) {
            for (int c = first; c < last; ++c) {
                if (labels[c] == unit)
                    return c;
            }
            return 0;
        }
        const ushort* const begin = labels.data() + first;
        const ushort* const end = labels.data() + last;
        const ushort* const at = std::lower_bound(begin, end, unit);
        return at != end && *at == unit ? int(at - labels.data()) : 0;
    }

    int step(int state, ushort unit) const
    {
        for (;;) {
            if (state == 0)
                return rootNext[unit];
            if (const int next = child(state, unit))
                return next;
            state = states[state].failure;
        }
    }

    // The trie of the keywords (non-empty), built breadth first from the
    // keywords sorted by their units: the keywords below a state are a range
    // of that order, those that end there first, then one run per child.
    explicit Automaton(const QStringList& keywords)
    {
        std::vector<int> order;
        std::size_t units = 0;
        for (int i = 0; i < keywords.size(); ++i) {
            if (!keywords.at(i).isEmpty()) {
                order.push_back(i);
                units += std::size_t(keywords.at(i).size());
            }
        }
        std::vector<const ushort*> text(std::size_t(keywords.size()));
        std::vector<int> length(std::size_t(keywords.size()));
        for (const int i : order) {
            text[i] = unitsOf(keywords.at(i));
            length[i] = keywords.at(i).size();
        }
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const ushort* const textA = text[a];
            const ushort* const textB = text[b];
            const int common = std::min(length[a], length[b]);
            for (int u = 0; u < common; ++u) {
                if (textA[u] != textB[u])
                    return textA[u] < textB[u];
            }
            return length[a] != length[b] ? length[a] < length[b] : a < b;
        });

        // While building: each state's range of order and its depth.
        struct Pending {
            int from;
            int to;
            int depth;
        };
        std::vector<Pending> pending;
        pending.reserve(units + 1);
        states.reserve(units + 2);
        labels.reserve(units + 1);
        ends.reserve(order.size());
        pending.push_back({0, int(order.size()), 0});
        states.emplace_back();
        labels.push_back(0);
        for (std::size_t s = 0; s < states.size(); ++s) {
            const Pending here = pending[s];
            int i = here.from;
            states[s].firstEnd = int(ends.size());
            for (; i < here.to && length[order[i]] == here.depth; ++i)
                ends.push_back(order[i]);
            states[s].firstChild = int(states.size());
            while (i < here.to) {
                const ushort unit = text[order[i]][here.depth];
                int j = i + 1;
                while (j < here.to && text[order[j]][here.depth] == unit)
                    ++j;
                states.emplace_back();
                labels.push_back(unit);
                pending.push_back({i, j, here.depth + 1});
                i = j;
            }
        }
        State closing;
        closing.firstChild = int(states.size());
        closing.firstEnd = int(ends.size());
        states.push_back(closing);

        const int count = stateCount();
        for (int c = states[0].firstChild; c < states[1].firstChild; ++c)
            rootNext[labels[c]] = c;
        // Breadth first, a state's failure (a shorter state) and its output
        // are known before its children's are needed.
        for (int s = 0; s < count; ++s) {
            State& current = states[s];
            if (s > 0)
                current.output = states[s + 1].firstEnd > current.firstEnd ? s : states[current.failure].output;
            for (int c = current.firstChild, last = states[s + 1].firstChild; c < last; ++c)
                states[c].failure = s == 0 ? 0 : step(current.failure, labels[c]);
        }
    }
};

KeywordSetSearch::Scratch::Scratch() = default;
KeywordSetSearch::Scratch::~Scratch() = default;

bool KeywordSetSearch::worthAnAutomaton(const QStringList& keywords)
{
    int nonEmpty = 0;
    for (const QString& keyword : keywords) {
        if (!keyword.isEmpty() && ++nonEmpty > kFewKeywords)
            return true;
    }
    return false;
}

KeywordSetSearch::KeywordSetSearch(const QStringList& keywords)
    : m_keywords(keywords)
{
    for (int i = 0; i < m_keywords.size(); ++i) {
        if (m_keywords.at(i).isEmpty())
            m_always.push_back(i);
    }
    if (worthAnAutomaton(m_keywords))
        m_automaton = std::make_unique<const Automaton>(m_keywords);
}

KeywordSetSearch::~KeywordSetSearch() = default;

const std::vector<int>& KeywordSetSearch::occurringIn(const QString& unit, Scratch& scratch) const
{
    std::vector<int>& found = scratch.m_found;
    found = m_always;
    if (!m_automaton) {
        for (int i = 0; i < m_keywords.size(); ++i) {
            if (!m_keywords.at(i).isEmpty() && unit.indexOf(m_keywords.at(i), 0, Qt::CaseSensitive) != -1)
                found.push_back(i);
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    const Automaton& automaton = *m_automaton;
    // The marks of a scratch last used with another automaton, or wrapped
    // round, start afresh; a mark left by an earlier query never equals the
    // current query's number.
    std::vector<quint32>& seen = scratch.m_seen;
    if (seen.size() != std::size_t(automaton.stateCount())) {
        seen.assign(std::size_t(automaton.stateCount()), 0);
        scratch.m_query = 0;
    }
    if (++scratch.m_query == 0) {
        std::fill(seen.begin(), seen.end(), 0);
        scratch.m_query = 1;
    }
    const quint32 query = scratch.m_query;
    const Automaton::State* const states = automaton.states.data();
    const ushort* units = unitsOf(unit);
    int state = 0;
    for (int i = 0, size = unit.size(); i < size; ++i) {
        state = automaton.step(state, units[i]);
        // Each state's keywords once per unit: a state already reported has
        // had its whole output chain reported with it.
        for (int output = states[state].output; output > 0 && seen[output] != query;
             output = states[states[output].failure].output) {
            seen[output] = query;
            found.insert(found.end(), automaton.ends.begin() + states[output].firstEnd,
                         automaton.ends.begin() + states[output + 1].firstEnd);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

LoweredKeywordSearch::LoweredKeywordSearch(const QStringList& keywords)
    : m_search(loweredKeywords(keywords))
{
}

LoweredKeywordSearch::~LoweredKeywordSearch() = default;

const std::vector<int>& LoweredKeywordSearch::occurringIn(const QString& loweredUnit)
{
    return m_search.occurringIn(loweredUnit, m_scratch);
}

} // namespace keywordmatching
