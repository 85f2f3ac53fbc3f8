#include "formats/xls/biffrecordreader.h"

#include "formats/common/olecompound.h"
#include "formats/common/readbudget.h"
#include "formats/common/singlebytetable.h"

#include <QFile>
#include <QTextCodec>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace formats {

namespace {

constexpr quint16 recordContinue = 0x003C;
constexpr quint16 recordSst = 0x00FC;
constexpr quint16 recordString = 0x0207;
constexpr int windowSize = 64 * 1024;

// For other types a CONTINUE record is not joined; the following next() returns it as a record of
// its own.
bool takesContinues(quint16 type)
{
    return type == recordSst || type == recordString;
}

} // namespace

BiffByteSource::~BiffByteSource() = default;

qint64 OleByteSource::size() const
{
    return m_stream.size();
}

bool OleByteSource::read(qint64 offset, qint64 length, char* out)
{
    return m_stream.read(offset, length, out);
}

qint64 FileByteSource::size() const
{
    return m_file->size();
}

bool FileByteSource::read(qint64 offset, qint64 length, char* out)
{
    return offset >= 0 && length >= 0 && m_file->seek(offset) && m_file->read(out, length) == length;
}

bool MemoryByteSource::read(qint64 offset, qint64 length, char* out)
{
    // Compares by subtraction because offset + length could overflow. With 10 bytes held, offset 8
    // and length 3 fail, since only 2 remain.
    if (offset < 0 || length < 0 || offset > m_bytes.size() || length > m_bytes.size() - offset)
        return false;
    std::memcpy(out, m_bytes.constData() + offset, size_t(length));
    return true;
}

BiffRecordReader::BiffRecordReader(BiffByteSource& source, qint64 offset)
    : m_source(source), m_position(offset)
{
}

bool BiffRecordReader::readAt(qint64 offset, int length, char* out)
{
    if (offset < 0 || length < 0 || offset > m_source.size() || length > m_source.size() - offset)
        return false;
    // The window is refilled from the wanted offset when any part of the request lies outside it:
    // with bytes 0 to 65535 held, 4 bytes at 65534 cause a refill. A payload is at most 65535
    // bytes, so it fits in one window.
    if (offset < m_windowStart || offset + length > m_windowStart + m_window.size()) {
        const qint64 size = qMin<qint64>(qMax(windowSize, length), m_source.size() - offset);
        m_window.resize(int(size));
        // A failed read may have left the buffer half written, so it is emptied; the next request
        // for bytes then has to read again.
        if (!m_source.read(offset, size, m_window.data())) {
            m_window.clear();
            return false;
        }
        m_windowStart = offset;
    }
    std::memcpy(out, m_window.constData() + (offset - m_windowStart), size_t(length));
    return true;
}

// Leaves m_position alone, so next() can look at the following record without consuming it.
bool BiffRecordReader::peekType(quint16& type)
{
    uchar header[2];
    if (!readAt(m_position, 2, reinterpret_cast<char*>(header)))
        return false;
    type = quint16(header[0] | (header[1] << 8));
    return true;
}

BiffRecordReader::Result BiffRecordReader::fail(const QString& error)
{
    m_finished = true;
    m_error = error;
    return Result::Error;
}

BiffRecordReader::Result BiffRecordReader::next(BiffRecord& record)
{
    // An empty m_error is what tells a normal end from a failure here, so fail() must be given a
    // text that is not empty.
    if (m_finished)
        return m_error.isEmpty() ? Result::End : Result::Error;
    // A stop or skip request ends the records, as the end of the stream does.
    if (readInterrupted())
        return fail(budgetreason::interrupted());
    record.data.resize(0); // keeps a reserved capacity
    record.continueOffsets.clear();

    bool first = true;
    for (;;) {
        if (m_position == m_source.size() && first) {
            m_finished = true;
            return Result::End;
        }
        uchar header[4];
        // One to three left-over bytes are an error rather than an end, as is a start offset
        // beyond the stream.
        if (m_source.size() - m_position < 4)
            return fail(QStringLiteral("a record header runs past the end of the workbook stream"));
        if (!readAt(m_position, 4, reinterpret_cast<char*>(header)))
            return fail(QStringLiteral("the workbook stream cannot be read at %1").arg(m_position));
        const quint16 type = quint16(header[0] | (header[1] << 8));
        const int size = header[2] | (header[3] << 8);
        // Checked before the buffer grows, so a false size costs no memory.
        if (size > m_source.size() - m_position - 4)
            return fail(QStringLiteral("record 0x%1 runs past the end of the workbook stream")
                            .arg(type, 4, 16, QLatin1Char('0')));
        // An 8224-byte shared-string record followed by a 100-byte CONTINUE gives 8324 bytes of
        // data and the continue offset 8224.
        const int start = record.data.size();
        record.data.resize(start + size);
        if (!readAt(m_position + 4, size, record.data.data() + start))
            return fail(QStringLiteral("the workbook stream cannot be read at %1").arg(m_position));
        m_position += 4 + size;
        if (first) {
            record.type = type;
            first = false;
        } else {
            record.continueOffsets.append(start);
        }
        // A failed peek is no error at this point: the record is complete, and the next call
        // reports what is wrong after it.
        quint16 following = 0;
        if (!takesContinues(record.type) || m_position >= m_source.size() || !peekType(following)
            || following != recordContinue)
            return Result::Record;
    }
}

// m_boundary only moves forward, so it is right only while the fields are read in order.
bool BiffFieldReader::atBoundary()
{
    const QVector<int>& boundaries = m_record.continueOffsets;
    while (m_boundary < boundaries.size() && boundaries.at(m_boundary) < offset())
        ++m_boundary;
    return m_boundary < boundaries.size() && boundaries.at(m_boundary) == offset();
}

int BiffFieldReader::nextBoundary()
{
    const QVector<int>& boundaries = m_record.continueOffsets;
    atBoundary();
    int index = m_boundary;
    while (index < boundaries.size() && boundaries.at(index) <= offset())
        ++index;
    return index < boundaries.size() ? boundaries.at(index) : m_record.data.size();
}

bool BiffFieldReader::readCharacters(int count, bool wide, QString& value)
{
    // Written in place: the characters are copied a run at a time rather
    // than appended one by one.
    QString text(count, Qt::Uninitialized);
    ushort* out = reinterpret_cast<ushort*>(text.data());
    while (count > 0) {
        // Where the characters go on in a CONTINUE record, it starts with a
        // new option byte. A record may hold nothing, or that byte alone:
        // the characters then go on in the next one.
        while (atBoundary()) {
            ++m_boundary; // crossed
            if (atBoundary())
                continue; // an empty record
            quint8 options = 0;
            if (!readUInt8(options))
                return false;
            wide = options & 0x01;
        }
        const int available = nextBoundary() - offset();
        const int take = qMin(count, wide ? available / 2 : available);
        if (take == 0)
            return false; // cut short, or a character split by the boundary
        const uchar* bytes = reinterpret_cast<const uchar*>(at());
        if (wide) {
            qFromLittleEndian<quint16>(bytes, take, out);
            advance(2 * take);
        } else {
            for (int i = 0; i < take; ++i)
                out[i] = bytes[i];
            advance(take);
        }
        out += take;
        count -= take;
    }
    value = std::move(text);
    return true;
}

bool BiffFieldReader::readCount(int lengthBytes, quint16& count)
{
    if (lengthBytes != 1)
        return readUInt16(count);
    quint8 shortCount = 0;
    if (!readUInt8(shortCount))
        return false;
    count = shortCount;
    return true;
}

bool BiffFieldReader::readUnicodeString(int lengthBytes, QString& value)
{
    quint16 count = 0;
    if (!readCount(lengthBytes, count))
        return false;
    quint8 options = 0;
    if (!readUInt8(options))
        return false;
    // The sizes stand before the characters but their data after them, so both are kept until the
    // end. The extension is compared with what remains before it becomes an int, as a large value
    // would turn negative. Since value is set before that data is skipped, only the return value
    // shows success.
    quint16 runs = 0;
    quint32 extension = 0;
    if ((options & 0x08) && !readUInt16(runs))
        return false;
    if ((options & 0x04) && !readUInt32(extension))
        return false;
    if (!readCharacters(count, options & 0x01, value))
        return false;
    // Formatting runs (4 bytes each) and phonetic data are not searched.
    return skip(4 * int(runs)) && extension <= quint32(remaining()) && skip(int(extension));
}

bool BiffFieldReader::readByteString(int lengthBytes, QTextCodec* codec, QString& value)
{
    quint16 count = 0;
    if (!readCount(lengthBytes, count))
        return false;
    if (count > remaining())
        return false;
    const SingleByteTable* table = SingleByteTable::of(codec);
    value = table ? table->decode(at(), count) : codec->toUnicode(at(), count);
    advance(count);
    return true;
}

} // namespace formats
