#include "engine/keywordsearch.h"

#include "engine/keywordmatching.h"

#include <algorithm>

namespace keywordsearch {

namespace {

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

} // namespace

UnitMatcher::UnitMatcher(const MatchOptions& options, bool ignoreCase)
    : m_prepared(ignoreCase ? keywordmatching::loweredKeywords(options.keywords) : options.keywords)
    , m_ignoreCase(ignoreCase)
    , m_wholeWord(options.wholeWord)
    , m_worthPrefilter(keywordmatching::KeywordSetSearch::worthAnAutomaton(m_prepared))
{
}

UnitMatcher::~UnitMatcher() = default;

const keywordmatching::KeywordSetSearch* UnitMatcher::prefilter() const
{
    if (!m_worthPrefilter)
        return nullptr;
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
    const int from = qMax(0, at - qMax(0, context));
    const int to = qMin(text.size(), at + length + qMax(0, context));
    location.snippet = text.mid(from, to - from);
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
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar('A' + (n - 1) % 26));
    return letters + QString::number(row);
}

QString sheetCellReference(const QString& sheet, int row, int column)
{
    const bool plain = !sheet.isEmpty()
        && std::all_of(sheet.cbegin(), sheet.cend(),
                       [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); });
    QString name = sheet;
    if (!plain)
        name = QLatin1Char('\'') + name.replace(QLatin1String("'"), QLatin1String("''")) + QLatin1Char('\'');
    return name + QLatin1Char('!') + cellReference(row, column);
}

} // namespace keywordsearch
