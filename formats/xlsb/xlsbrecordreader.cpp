#include "formats/xlsb/xlsbrecordreader.h"

#include <QtEndian>


namespace formats {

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
    if (m_finished)
        return m_error.isEmpty() ? Result::End : Result::Error;

    quint8 byte = 0;
    // Only here is running out of bytes a normal end; after this byte it is an error.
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
        // The second byte supplies bits 7 to 13: 0x9C 0x01 gives 0x1C + 0x80 = 156.
        type |= int(byte) << 7;
    }

    quint32 size = 0;
    for (int i = 0;; ++i) {
        // Four bytes give at most 28 bits, so the size also fits an int. For example, 0x80 0x02
        // gives 2 << 7 = 256.
        if (i == 4)
            return fail(QStringLiteral("a record size is longer than four bytes"));
        if (!readByte(byte))
            return fail(QStringLiteral("a record size runs past the end of the part"));
        size |= quint32(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            break;
    }
    if (size > quint32(m_maxRecordSize))
        return fail(QStringLiteral("record %1 claims %2 bytes, more than %3").arg(type).arg(size).arg(m_maxRecordSize));

    // Read the payload as it arrives rather than allocating what the size
    // field claims up front.
    record.type = type;
    record.data.resize(0); // keeps a reserved capacity
    const int wanted = int(size);
    const int piece = 64 * 1024;
    while (record.data.size() < wanted) {
        const int start = record.data.size();
        const int chunk = qMin(piece, wanted - start);
        record.data.resize(start + chunk);
        const qint64 got = m_device->read(record.data.data() + start, chunk);
        if (got <= 0) {
            record.data.resize(0);
            return fail(QStringLiteral("record %1 runs past the end of the part (%2 of %3 bytes)")
                            .arg(type).arg(start).arg(wanted));
        }
        // A short read is trimmed to what arrived, so the next piece starts right after it.
        record.data.resize(start + int(got));
    }
    return Result::Record;
}

bool XlsbFieldReader::readWideString(QString& value)
{
    quint32 count = 0;
    if (remaining() < 4)
        return false;
    count = qFromLittleEndian<quint32>(at());
    // Dividing the bytes left avoids the overflow that doubling count could cause: with 10 left,
    // count may be 3 at most. A refusal leaves position and value unchanged.
    if (count > quint32((remaining() - 4) / 2))
        return false;
    advance(4);
    const int units = int(count);
    QString text(units, Qt::Uninitialized);
    const char* bytes = at();
    for (int i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes + 2 * i));
    advance(2 * units);
    value = text;
    return true;
}

bool XlsbFieldReader::readNullableWideString(QString& value)
{
    // Tested first, because readWideString would reject this count as too long.
    if (remaining() >= 4 && qFromLittleEndian<quint32>(at()) == 0xFFFFFFFFu) {
        advance(4);
        value = QString();
        return true;
    }
    return readWideString(value);
}

} // namespace formats
