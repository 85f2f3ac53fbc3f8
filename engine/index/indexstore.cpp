#include "engine/index/indexstore.h"

#include "engine/index/indexdatabase.h"
#include "engine/index/postgresindex.h"

#include <QDataStream>
#include <QIODevice>

namespace fileindex {

QByteArray packPartFailures(const QStringList& failures)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << failures;
    return data;
}

QStringList unpackPartFailures(const QByteArray& data)
{
    QStringList failures;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_15);
    in >> failures;
    return failures;
}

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
