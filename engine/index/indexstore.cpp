#include "engine/index/indexstore.h"

#include "engine/index/indexdatabase.h"
#include "engine/index/postgresindex.h"

namespace fileindex {

bool IndexStore::isServerLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<IndexStore> IndexStore::forLocation(const QString& location)
{
    if (isServerLocation(location))
        return std::make_unique<PostgresIndex>();
    return std::make_unique<IndexDatabase>();
}

bool IndexStore::canFilter(const QStringList& loweredKeywords)
{
    if (loweredKeywords.isEmpty() || loweredKeywords.size() > 200)
        return false;
    for (const QString& keyword : loweredKeywords) {
        // Trigrams count characters, not UTF-16 units; no filter text holds
        // a NUL character.
        if (keyword.toUcs4().size() < 3 || keyword.contains(QChar(0)) || StoredContent::trigramsOf(keyword).isEmpty())
            return false;
    }
    return true;
}

} // namespace fileindex
