#include "engine/keywordmatching.h"

#include <algorithm>
#include <cstring>
#include <deque>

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

bool occursInLowered(const QString& loweredUnit, const QString& loweredKeyword)
{
    return loweredUnit.indexOf(loweredKeyword, 0, Qt::CaseSensitive) != -1;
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

// An Aho-Corasick automaton over the UTF-16 units of the lowered keywords.
// The root's transitions are a table over every unit; the other states keep
// their few transitions in a short list.
struct LoweredKeywordSearch::Automaton {
    struct State {
        std::vector<std::pair<ushort, int>> next;
        int failure = 0;
        int output = -1;        // nearest state on the failure chain (itself included) that ends keywords
        std::vector<int> ends;  // list indices of the keywords that end here
        quint32 seen = 0;       // the search that last reported this state's keywords
    };

    std::vector<State> states;
    std::vector<int> rootNext = std::vector<int>(0x10000, 0);
    quint32 search = 0;

    int step(int state, ushort unit) const
    {
        for (;;) {
            if (state == 0)
                return rootNext[unit];
            for (const auto& edge : states[state].next) {
                if (edge.first == unit)
                    return edge.second;
            }
            state = states[state].failure;
        }
    }

    int child(int state, ushort unit) const
    {
        if (state == 0)
            return rootNext[unit];
        for (const auto& edge : states[state].next) {
            if (edge.first == unit)
                return edge.second;
        }
        return 0;
    }

    void add(const QString& keyword, int index)
    {
        int state = 0;
        for (const QChar character : keyword) {
            const ushort unit = character.unicode();
            int next = child(state, unit);
            if (next == 0) {
                next = int(states.size());
                states.emplace_back();
                if (state == 0)
                    rootNext[unit] = next;
                else
                    states[state].next.emplace_back(unit, next);
            }
            state = next;
        }
        states[state].ends.push_back(index);
    }

    void link()
    {
        std::deque<int> queue;
        for (int unit = 0; unit < 0x10000; ++unit) {
            if (const int next = rootNext[unit])
                queue.push_back(next);
        }
        while (!queue.empty()) {
            const int state = queue.front();
            queue.pop_front();
            State& current = states[state];
            current.output = !current.ends.empty() ? state : states[current.failure].output;
            for (const auto& edge : current.next) {
                states[edge.second].failure = step(current.failure, edge.first);
                queue.push_back(edge.second);
            }
        }
    }
};

LoweredKeywordSearch::LoweredKeywordSearch(const QStringList& keywords)
    : m_lowered(loweredKeywords(keywords))
{
    for (int i = 0; i < m_lowered.size(); ++i) {
        if (m_lowered.at(i).isEmpty())
            m_always.push_back(i);
    }
    // A few keywords are searched one by one: QString's search is fast, and
    // building an automaton would not pay off.
    constexpr int fewKeywords = 8;
    if (m_lowered.size() - int(m_always.size()) <= fewKeywords)
        return;
    m_automaton = std::make_unique<Automaton>();
    m_automaton->states.emplace_back();
    for (int i = 0; i < m_lowered.size(); ++i) {
        if (!m_lowered.at(i).isEmpty())
            m_automaton->add(m_lowered.at(i), i);
    }
    m_automaton->link();
}

LoweredKeywordSearch::~LoweredKeywordSearch() = default;

const std::vector<int>& LoweredKeywordSearch::occurringIn(const QString& loweredUnit)
{
    m_found = m_always;
    if (!m_automaton) {
        for (int i = 0; i < m_lowered.size(); ++i) {
            if (!m_lowered.at(i).isEmpty() && occursInLowered(loweredUnit, m_lowered.at(i)))
                m_found.push_back(i);
        }
        std::sort(m_found.begin(), m_found.end());
        return m_found;
    }
    Automaton& automaton = *m_automaton;
    const quint32 search = ++automaton.search;
    const ushort* units = unitsOf(loweredUnit);
    int state = 0;
    for (int i = 0, size = loweredUnit.size(); i < size; ++i) {
        state = automaton.step(state, units[i]);
        // Each state's keywords once per unit: a state already reported has
        // had its whole output chain reported with it.
        for (int output = automaton.states[state].output;
             output > 0 && automaton.states[output].seen != search;
             output = automaton.states[automaton.states[output].failure].output) {
            Automaton::State& ending = automaton.states[output];
            ending.seen = search;
            m_found.insert(m_found.end(), ending.ends.begin(), ending.ends.end());
        }
    }
    std::sort(m_found.begin(), m_found.end());
    return m_found;
}

} // namespace keywordmatching
