/*
 * Splits a binary stream into records and decodes the fields inside them. XlsbRecordReader::next()
 * reads a type, a size and a payload from the device, and XlsbFieldReader then walks bytes already
 * in memory with a moving offset. The first end or error is final for the record reader, while a
 * field read that does not fit returns false and leaves the offset where it was.
 */
#include "xlsbrecordreader.h"

#include <QtEndian>

#include <cstring>

namespace automation::native {

XlsbRecordReader::XlsbRecordReader(QIODevice* device, int maxRecordSize)
    : m_device(device), m_maxRecordSize(maxRecordSize)
{
}

bool XlsbRecordReader::readByte(quint8& byte)
{
    char c = 0;
    if (!m_device->getChar(&c))
        return false;
    byte = quint8(c);
    return true;
}

XlsbRecordReader::Result XlsbRecordReader::fail(const QString& error)
{
    m_finished = true;
    m_error = error;
    return Result::Error;
}

XlsbRecordReader::Result XlsbRecordReader::next(XlsbRecord& record)
{
    // Once finished, the same result is repeated without touching the device; whether m_error is
    // empty tells a normal end from a failure.
    if (m_finished)
        return m_error.isEmpty() ? Result::End : Result::Error;

    quint8 byte = 0;
    // Running out of bytes is a normal end only here, before a record's first byte; anywhere later
    // it is an error.
    if (!readByte(byte)) {
        m_finished = true;
        return Result::End;
    }
    int type = byte & 0x7F;
    if (byte & 0x80) {
        if (!readByte(byte))
            return fail(QStringLiteral("a record type runs past the end of the part"));
        if (byte & 0x80)
            return fail(QStringLiteral("a record type is longer than two bytes"));
        // The low seven bits come first: bytes 0x81 0x01 give 1 + (1 << 7) = 129.
        type |= int(byte) << 7;
    }

    quint32 size = 0;
    for (int i = 0;; ++i) {
        if (i == 4)
            return fail(QStringLiteral("a record size is longer than four bytes"));
        if (!readByte(byte))
            return fail(QStringLiteral("a record size runs past the end of the part"));
        // Seven bits per byte, lowest first, the high bit meaning that more follow: 0x80 0x01 is
        // 128. Four bytes carry at most 28 bits, so the size always fits an int.
        size |= quint32(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            break;
    }
    if (size > quint32(m_maxRecordSize))
        return fail(QStringLiteral("record %1 claims %2 bytes, more than %3").arg(type).arg(size).arg(m_maxRecordSize));

    // Read the payload as it arrives rather than allocating what the size
    // field claims up front.
    record.type = type;
    record.data.clear();
    const int wanted = int(size);
    const int piece = 64 * 1024;
    while (record.data.size() < wanted) {
        const int start = record.data.size();
        const int chunk = qMin(piece, wanted - start);
        // Grown by at most 64 KiB a pass, then cut back to what read() delivered, so a short read
        // merely costs another pass. A 100000-byte payload takes 65536 bytes and then 34464 when
        // reads are full.
        record.data.resize(start + chunk);
        const qint64 got = m_device->read(record.data.data() + start, chunk);
        if (got <= 0) {
            record.data.clear();
            return fail(QStringLiteral("record %1 runs past the end of the part (%2 of %3 bytes)")
                            .arg(type).arg(start).arg(wanted));
        }
        record.data.resize(start + int(got));
    }
    return Result::Record;
}

bool XlsbFieldReader::skip(int count)
{
    if (count < 0 || count > remaining())
        return false;
    m_offset += count;
    return true;
}

bool XlsbFieldReader::readUInt8(quint8& value)
{
    if (remaining() < 1)
        return false;
    value = quint8(m_data.at(m_offset));
    m_offset += 1;
    return true;
}

bool XlsbFieldReader::readUInt16(quint16& value)
{
    if (remaining() < 2)
        return false;
    value = qFromLittleEndian<quint16>(m_data.constData() + m_offset);
    m_offset += 2;
    return true;
}

bool XlsbFieldReader::readUInt32(quint32& value)
{
    if (remaining() < 4)
        return false;
    value = qFromLittleEndian<quint32>(m_data.constData() + m_offset);
    m_offset += 4;
    return true;
}

bool XlsbFieldReader::readDouble(double& value)
{
    if (remaining() < 8)
        return false;
    const quint64 bits = qFromLittleEndian<quint64>(m_data.constData() + m_offset);
    // The bits are copied rather than the pointer cast, which would break the aliasing rules and
    // might be misaligned.
    std::memcpy(&value, &bits, sizeof value);
    m_offset += 8;
    return true;
}

bool XlsbFieldReader::readWideString(QString& value)
{
    const int start = m_offset;
    quint32 count = 0;
    if (!readUInt32(count))
        return false;
    // Halving the remaining bytes avoids doubling an untrusted count, which could wrap: 0x80000000
    // * 2 is 0 in 32 bits. The offset goes back before the count, so a failed read consumes
    // nothing.
    if (count > quint32(remaining() / 2)) {
        m_offset = start;
        return false;
    }
    const int units = int(count);
    QString text(units, Qt::Uninitialized);
    const char* bytes = m_data.constData() + m_offset;
    for (int i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes + 2 * i));
    m_offset += 2 * units;
    value = text;
    return true;
}

bool XlsbFieldReader::readNullableWideString(QString& value)
{
    // A count of 0xFFFFFFFF stands for a null string with no characters after it. It has to be
    // caught here, since readWideString() would take it for a huge length and fail.
    if (remaining() >= 4 && qFromLittleEndian<quint32>(m_data.constData() + m_offset) == 0xFFFFFFFFu) {
        m_offset += 4;
        value = QString();
        return true;
    }
    return readWideString(value);
}

} // namespace automation::native
