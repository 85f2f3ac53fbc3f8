#include "engine/keywordmatching.h"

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

} // namespace keywordmatching
