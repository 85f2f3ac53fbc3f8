#ifndef XLSBRECORDREADER_H
#define XLSBRECORDREADER_H

#include "formats/common/binaryfieldreader.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace formats {

// One record of a binary OOXML part: its type and its payload.
struct XlsbRecord {
    int type = 0;
    QByteArray data;
};

// Reads the records of one part of an .xlsb package from a device, one at a
// time. A record is a type of one or two bytes and a size of one to four
// bytes (seven bits each, the high bit saying another byte follows), then
// size bytes of payload. Every length is checked against the data that is
// really there: a payload is read in pieces as it arrives, so a size field
// claiming more than the part holds costs no more memory than the part, and
// ends the part with an error.
class XlsbRecordReader
{
public:
    enum class Result { Record, End, Error };

    // The device must outlive the reader. Records larger than maxRecordSize
    // are an error.
    explicit XlsbRecordReader(QIODevice* device, int maxRecordSize = 16 * 1024 * 1024);

    // The next record; End where the data ends between two records, Error
    // (with errorString()) for a record cut short or malformed. After End or
    // Error it stays there. Whether the device itself failed (a damaged zip
    // member) is the caller's to ask.
    Result next(XlsbRecord& record);
    QString errorString() const { return m_error; }

private:
    bool readByte(quint8& byte);
    Result fail(const QString& error);

    QIODevice* m_device;
    int m_maxRecordSize;
    bool m_finished = false;
    QString m_error;
};

// The fields of an XLSB record's payload: those of BinaryFieldReader plus
// the format's strings.
class XlsbFieldReader : public BinaryFieldReader
{
public:
    using BinaryFieldReader::BinaryFieldReader;

    // XLWideString: a 32-bit count of UTF-16 code units, then the units.
    bool readWideString(QString& value);
    // XLNullableWideString: as above, with the count 0xFFFFFFFF for "none"
    // (read as a null string).
    bool readNullableWideString(QString& value);
};

} // namespace formats

#endif
