/*
 * Turns part failures into bytes and back, picks the kind of store for a location, and tells
 * whether the trigram filter can answer for a set of keywords. forLocation() only constructs the
 * store; open() is left to its caller. The two pack functions must agree on field order and stream
 * version, since the bytes are kept in the index and read by later runs.
 */
#include "engine/index/indexstore.h"

#include "engine/index/indexdatabase.h"
#include "engine/index/postgresindex.h"

#include <QDataStream>
#include <QIODevice>

namespace fileindex {

namespace {

// Begins the form that keeps the part and the reason apart. The older form
// begins with its list's length, which is never this.
constexpr quint32 kPartAndReasonForm = 0xffffffffu;

} // namespace

QByteArray packPartFailures(const formats::PartFailures& failures)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kPartAndReasonForm << quint32(failures.size());
    for (const formats::PartFailure& failure : failures)
        out << failure.part << failure.reason;
    return data;
}

formats::PartFailures unpackPartFailures(const QByteArray& data)
{
    formats::PartFailures failures;
    if (data.isEmpty())
        return failures;
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 count = 0;
    in >> count;
    // An older list of two texts begins with 2, not the marker. A second stream reads it from the
    // start, as this one has already consumed the length.
    if (count != kPartAndReasonForm) {
        QDataStream older(data);
        older.setVersion(QDataStream::Qt_5_15);
        QStringList texts;
        older >> texts;
        for (const QString& text : qAsConst(texts))
            failures.append(formats::PartFailure{QString(), text});
        return failures;
    }
    in >> count;
    // A count larger than the data ends the loop at the first short read; failures read whole
    // until then are kept.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        formats::PartFailure failure;
        in >> failure.part >> failure.reason;
        if (in.status() == QDataStream::Ok)
            failures.append(failure);
    }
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
    // One unfit keyword refuses the whole list: keywords are alternatives, so a file holding only
    // that one would be missed. Two emoji are four UTF-16 units but two characters, hence refused.
    for (const QString& keyword : loweredKeywords) {
        // Trigrams count characters, not UTF-16 units; no filter text holds
        // a NUL character.
        if (keyword.toUcs4().size() < 3 || keyword.contains(QChar(0)) || StoredContent::trigramsOf(keyword).isEmpty())
            return false;
    }
    return true;
}

} // namespace fileindex
