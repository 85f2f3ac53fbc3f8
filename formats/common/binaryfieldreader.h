#ifndef BINARYFIELDREADER_H
#define BINARYFIELDREADER_H

#include <QByteArray>
#include <QtEndian>

#include <cstring>

namespace formats {

// The little-endian fields of the binary formats, read in one place.
//
// Bounds-checked reading of little-endian fields from one record's payload
// (BIFF and XLSB records alike), in order. Every read fails, returning false and
// leaving the value and the position untouched, when the field would run
// past the end of the payload.
class BinaryFieldReader
{
public:
    explicit BinaryFieldReader(const QByteArray& data, int offset = 0) : m_data(data), m_offset(offset) {}

    const QByteArray& data() const { return m_data; }
    int offset() const { return m_offset; }
    int remaining() const { return m_data.size() - m_offset; }

    bool skip(int count)
    {
        if (count < 0 || count > remaining())
            return false;
        m_offset += count;
        return true;
    }

    bool readUInt8(quint8& value)
    {
        if (remaining() < 1)
            return false;
        value = quint8(m_data.at(m_offset));
        m_offset += 1;
        return true;
    }

    bool readUInt16(quint16& value)
    {
        if (remaining() < 2)
            return false;
        value = qFromLittleEndian<quint16>(m_data.constData() + m_offset);
        m_offset += 2;
        return true;
    }

    bool readUInt32(quint32& value)
    {
        if (remaining() < 4)
            return false;
        value = qFromLittleEndian<quint32>(m_data.constData() + m_offset);
        m_offset += 4;
        return true;
    }

    bool readDouble(double& value)
    {
        if (remaining() < 8)
            return false;
        const quint64 bits = qFromLittleEndian<quint64>(m_data.constData() + m_offset);
        std::memcpy(&value, &bits, sizeof value);
        m_offset += 8;
        return true;
    }

protected:
    const char* at() const { return m_data.constData() + m_offset; }
    void advance(int count) { m_offset += count; }

private:
    const QByteArray& m_data;
    int m_offset;
};

// Little-endian fields at given offsets of a byte array (a header, a table
// of a Word document), bounds-checked: a field that would run past the end
// reads as 0 and marks the reader failed, so that a run of reads is checked
// once, at its end.
class LittleEndianFields
{
public:
    explicit LittleEndianFields(const QByteArray& data) : m_data(data) {}

    bool has(qint64 offset, qint64 count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_data.size() && count <= m_data.size() - offset;
    }
    quint8 u8(qint64 offset)
    {
        if (!has(offset, 1))
            return fail();
        return static_cast<quint8>(m_data.at(static_cast<int>(offset)));
    }
    quint16 u16(qint64 offset)
    {
        if (!has(offset, 2))
            return fail();
        return qFromLittleEndian<quint16>(m_data.constData() + offset);
    }
    quint32 u32(qint64 offset)
    {
        if (!has(offset, 4))
            return fail();
        return qFromLittleEndian<quint32>(m_data.constData() + offset);
    }
    qint32 i32(qint64 offset) { return static_cast<qint32>(u32(offset)); }
    bool failed() const { return m_failed; }

private:
    quint8 fail()
    {
        m_failed = true;
        return 0;
    }

    const QByteArray& m_data;
    bool m_failed = false;
};

} // namespace formats

#endif
