#ifndef LITTLEENDIANBYTES_H
#define LITTLEENDIANBYTES_H

// Builders of the little-endian fields that binary office formats store,
// for tests that write records by hand.

#include <QByteArray>
#include <QtEndian>

#include <cstring>
#include <initializer_list>

namespace littleendianbytes {

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    for (int v : values)
        data.append(char(v));
    return data;
}

inline QByteArray uint16Bytes(quint16 value)
{
    QByteArray data(2, '\0');
    qToLittleEndian(value, data.data());
    return data;
}

inline QByteArray uint32Bytes(quint32 value)
{
    QByteArray data(4, '\0');
    qToLittleEndian(value, data.data());
    return data;
}

inline QByteArray doubleBytes(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray data(8, '\0');
    qToLittleEndian(bits, data.data());
    return data;
}

} // namespace littleendianbytes

#endif
