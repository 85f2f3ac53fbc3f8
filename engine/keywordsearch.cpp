/*
 * Turns a keyword list and units of text into comparable form, judges word boundaries and
 * describes where a match stands. UnitMatcher's constructor fixes the prepared keywords and the
 * overlap; lowerPiece relies on that overlap when it cuts a long unit into pieces for the search
 * loops in the header. Those loops drop hits outside loweredFrom and loweredTo, so these bounds
 * decide which piece reports an occurrence. The functions after the matcher keep no state and
 * format a hit's snippet or cell reference.
 */
#include "engine/keywordsearch.h"

#include "engine/keywordmatching.h"

#include <algorithm>

namespace keywordsearch {

namespace {

// Marks count, so a combining accent after a letter does not end the word.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

} // namespace

// m_worthPrefilter is computed from m_prepared, which must therefore stay declared before it in
// the class.
UnitMatcher::UnitMatcher(const MatchOptions& options, bool ignoreCase)
    : m_prepared(ignoreCase ? keywordmatching::loweredKeywords(options.keywords) : options.keywords)
    , m_ignoreCase(ignoreCase)
    , m_wholeWord(options.wholeWord)
    , m_worthPrefilter(keywordmatching::KeywordSetSearch::worthAnAutomaton(m_prepared))
{
    // A longest keyword of 5 units gives an overlap of 11; with empty keywords only it stays 1.
    for (const QString& keyword : qAsConst(m_prepared))
        m_overlapUnits = qMax(m_overlapUnits, 2 * keyword.size() + 1);
}

UnitMatcher::~UnitMatcher() = default;

const keywordmatching::KeywordSetSearch* UnitMatcher::prefilter() const
{
    if (!m_worthPrefilter)
        return nullptr;
    // Threads arriving during the build wait here, so the pointer read below is complete for each
    // of them.
    std::call_once(m_prefilterBuilt, [this] {
        m_prefilter = std::make_unique<const keywordmatching::KeywordSetSearch>(m_prepared);
    });
    return m_prefilter.get();
}

KeywordMatchers::KeywordMatchers(const MatchOptions& options)
    : exact(options, false)
    , caseless(options, true)
{
}

void UnitMatcher::prepare(const QString& unit, QString& prepared) const
{
    if (m_ignoreCase)
        keywordmatching::lowerInto(unit, prepared);
    else
        prepared = unit;
}

namespace {

// A position moved back off the middle of a surrogate pair.
int onCodePoint(const QString& text, int at)
{
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate())
        return at - 1;
    return at;
}

// Borrows the characters without copying: text must outlive the result and stay unchanged
// meanwhile.
QString rawRange(const QString& text, int from, int to)
{
    return QString::fromRawData(text.constData() + from, to - from);
}

} // namespace

void UnitMatcher::lowerPiece(const QString& unit, int from, int pieceUnits, bool withPositions,
                             LoweredPiece& piece) const
{
    const int size = unit.size();
    // A body long beside the overlap, so that pieces do not mostly repeat.
    const int body = qMax(qMax(pieceUnits, 4 * m_overlapUnits), 2);
    piece.from = from;
    // A body of at least 2 units keeps piece.to beyond from even when onCodePoint steps back one,
    // so the caller's loop advances.
    piece.to = size - from <= body ? size : onCodePoint(unit, from + body);
    // One character before the piece and the overlap after it, for the
    // whole-word test and for occurrences that run on past the piece.
    const int before = onCodePoint(unit, qMax(0, from - 1));
    const int after = piece.to + m_overlapUnits >= size ? size : onCodePoint(unit, piece.to + m_overlapUnits);
    // QString::toLower maps each code point on its own, so the lowered
    // ranges join up to the lowered unit.
    keywordmatching::lowerInto(rawRange(unit, before, after), piece.lowered);
    // The piece is reused, and an empty table tells positionInUnit to use plain offsets.
    piece.unitPositions.clear();
    if (piece.lowered.size() == after - before) {
        // With from 100 and before 99, loweredFrom is 1, and a hit at 5 in the lowered text stands
        // at 104 in the unit.
        piece.loweredFrom = from - before;
        piece.loweredTo = piece.to - before;
        return;
    }
    piece.loweredFrom = rawRange(unit, before, from).toLower().size();
    piece.loweredTo = piece.loweredFrom + rawRange(unit, from, piece.to).toLower().size();
    if (!withPositions)
        return;
    piece.unitPositions.reserve(std::size_t(piece.loweredTo - piece.loweredFrom + 1));
    for (int at = from; at < piece.to;) {
        const int next = at + (unit.at(at).isHighSurrogate() && at + 1 < size && unit.at(at + 1).isLowSurrogate() ? 2 : 1);
        // U+0130 at position 7 lowers to two units, so 7 is entered twice; ASCII skips the costly
        // call.
        const int lowered = unit.at(at).unicode() < 0x80 ? 1 : rawRange(unit, at, next).toLower().size();
        // A character lowered to as many units keeps its units' places; one
        // lowered to more has all of them at its start.
        for (int u = 0; u < lowered; ++u)
            piece.unitPositions.push_back(lowered == next - at ? at + u : at);
        at = next;
    }
    piece.unitPositions.push_back(piece.to);
}

// An edge fails only when the characters on both sides of it are word characters: "C++" is
// accepted in "C++11", "cat" is not in "cats". length must be at least 1; forEachOccurrenceOf
// handles empty keywords before coming here.
bool UnitMatcher::isWholeWord(const QString& text, int at, int length)
{
    if (at > 0 && isWordCharacter(text.at(at - 1)) && isWordCharacter(text.at(at)))
        return false;
    const int end = at + length;
    if (end < text.size() && isWordCharacter(text.at(end)) && isWordCharacter(text.at(end - 1)))
        return false;
    return true;
}

Location locate(const QString& where, const QString& text, int at, int length, int context)
{
    Location location;
    location.where = where;
    // A negative context counts as 0, and the snippet is cut at the ends of text.
    const int from = qMax(0, at - qMax(0, context));
    const int to = qMin(text.size(), at + length + qMax(0, context));
    location.snippet = text.mid(from, to - from);
    // Replaced one for one, so matchStart and matchLength still fit the snippet.
    for (QChar& c : location.snippet) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\t')
            || c == QLatin1Char('\v') || c == QLatin1Char('\f') || c.unicode() == 0x07)
            c = QLatin1Char(' ');
    }
    location.matchStart = at - from;
    location.matchLength = length;
    return location;
}

QString cellReference(int row, int column)
{
    QString letters;
    // Columns count from 1 and there is no zero digit, hence the n - 1: 28 gives B, then 27 / 26 =
    // 1 gives A, making "AB".
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters + QString::number(row);
}

QString sheetCellReference(const QString& sheet, int row, int column)
{
    // all_of holds for an empty range, so the empty name needs its own test to be quoted.
    const bool plain = !sheet.isEmpty()
        && std::all_of(sheet.cbegin(), sheet.cend(),
                       [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); });
    QString name = sheet;
    // Quotes are doubled before the outer ones are added: Bob's becomes 'Bob''s'.
    if (!plain)
        name = QLatin1Char('\'') + name.replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
    return name + QLatin1Char('!') + cellReference(row, column);
}

} // namespace keywordsearch
