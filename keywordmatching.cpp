#include "keywordmatching.h"

namespace keywordmatching {

namespace {

// Lowers ASCII letters from source into target (which may be source) up to
// the first unit outside ASCII; returns how many units were done. For ASCII
// QString::toLower changes A-Z only, so this gives the same result without
// its per-character table look-ups.
int lowerAsciiPrefix(const ushort* source, ushort* target, int size)
{
    int i = 0;
    for (; i < size; ++i) {
        const ushort unit = source[i];
        if (unit >= 0x80)
            break;
        target[i] = ushort(unit - 'A') < 26u ? ushort(unit + ('a' - 'A')) : unit;
    }
    return i;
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
    buffer.resize(size); // keeps the storage when it is large enough
    const int done = lowerAsciiPrefix(reinterpret_cast<const ushort*>(text.constData()),
                                      reinterpret_cast<ushort*>(buffer.data()), size);
    if (done < size)
        buffer = text.toLower();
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
    ushort* units = reinterpret_cast<ushort*>(text.data());
    if (lowerAsciiPrefix(units, units, size) < size) {
        // The lowered ASCII prefix lowers to itself, so lowering the whole
        // text again gives what QString::toLower gives for the original.
        text = std::move(text).toLower();
    }
}

} // namespace keywordmatching
