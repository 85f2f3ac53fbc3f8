#ifndef BIFFRECORDREADER_H
#define BIFFRECORDREADER_H

#include "formats/common/binaryfieldreader.h"
#include "formats/common/codepage.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>

class QFile;
class QTextCodec;

namespace formats {

class OleStream;

// Where a record reader takes its bytes from: a stream read at any offset.
class BiffByteSource
{
public:
    virtual ~BiffByteSource();
    virtual qint64 size() const = 0;
    // length bytes at offset into out; false when they cannot be read.
    virtual bool read(qint64 offset, qint64 length, char* out) = 0;
};

// A compound file's stream as a byte source.
class OleByteSource : public BiffByteSource
{
public:
    explicit OleByteSource(OleStream& stream) : m_stream(stream) {}
    qint64 size() const override;
    bool read(qint64 offset, qint64 length, char* out) override;

private:
    OleStream& m_stream;
};

// A file that is a record stream itself, as Excel 2.x to 4.0 wrote them.
class FileByteSource : public BiffByteSource
{
public:
    explicit FileByteSource(std::shared_ptr<QFile> file) : m_file(std::move(file)) {}
    qint64 size() const override;
    bool read(qint64 offset, qint64 length, char* out) override;

private:
    std::shared_ptr<QFile> m_file;
};

// Bytes held in memory (a decrypted workbook stream) as a byte source.
class MemoryByteSource : public BiffByteSource
{
public:
    explicit MemoryByteSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    qint64 size() const override { return m_bytes.size(); }
    bool read(qint64 offset, qint64 length, char* out) override;

private:
    QByteArray m_bytes;
};

// One BIFF record: its type and payload. For the records whose payload may
// go on in CONTINUE records (the shared-string table, a formula's string
// result), the CONTINUE payloads are appended and continueOffsets says where
// each began.
struct BiffRecord {
    quint16 type = 0;
    QByteArray data;
    QVector<int> continueOffsets;
};

// Reads the records of a BIFF5/BIFF8 workbook stream from a given offset:
// a 16-bit type, a 16-bit size, then size bytes. Every size is checked
// against what the stream holds; reads go through a 64 KiB window, so a
// stream is never loaded whole.
class BiffRecordReader
{
public:
    enum class Result { Record, End, Error };

    // The source must outlive the reader.
    BiffRecordReader(BiffByteSource& source, qint64 offset);

    // The next record; End where the stream ends between two records, Error
    // (with errorString()) for a record that runs past its end or a read
    // that fails. After End or Error it stays there.
    Result next(BiffRecord& record);
    QString errorString() const { return m_error; }
    qint64 position() const { return m_position; }
    // Goes on reading at position (past the end: the records end there).
    void skipTo(qint64 position) { m_position = qBound<qint64>(0, position, m_source.size()); }

private:
    bool readAt(qint64 offset, int length, char* out);
    bool peekType(quint16& type);
    Result fail(const QString& error);

    BiffByteSource& m_source;
    qint64 m_position;
    QByteArray m_window;
    qint64 m_windowStart = 0;
    bool m_finished = false;
    QString m_error;
};

// Reads fields and strings from a BIFF record, CONTINUE boundaries and all:
// where a string's characters go on in a CONTINUE record, that record starts
// with a new option byte saying whether they are 8- or 16-bit.
class BiffFieldReader : public BinaryFieldReader
{
public:
    explicit BiffFieldReader(const BiffRecord& record, int offset = 0)
        : BinaryFieldReader(record.data, offset), m_record(record)
    {
    }

    const BiffRecord& record() const { return m_record; }

    // BIFF8 XLUnicodeString (and the rich, extended form of the shared-string
    // table): a character count of lengthBytes (1 or 2) bytes, an option
    // byte, optional run and extension sizes, the characters (8-bit ones are
    // Latin-1, the low bytes of UTF-16), then runs and extension, skipped.
    bool readUnicodeString(int lengthBytes, QString& value);
    // BIFF5 string: a count of lengthBytes bytes, then 8-bit characters in
    // the workbook's code page.
    bool readByteString(int lengthBytes, QTextCodec* codec, QString& value);

private:
    // A string's character count, stored in lengthBytes (1 or 2) bytes.
    bool readCount(int lengthBytes, quint16& count);
    bool readCharacters(int count, bool wide, QString& value);
    // Whether a CONTINUE payload not yet crossed begins at the current
    // offset, and where the next one after the current offset begins (the
    // end of the data when none does).
    bool atBoundary();
    int nextBoundary();

    const BiffRecord& m_record;
    int m_boundary = 0; // the first continue offset not yet crossed
};

} // namespace formats

#endif
