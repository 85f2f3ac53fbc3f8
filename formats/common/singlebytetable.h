#ifndef SINGLEBYTETABLE_H
#define SINGLEBYTETABLE_H

#include <QString>

class QTextCodec;

namespace formats {

// The characters of a single-byte encoding (Windows-1252, ISO 8859, KOI8 …)
// as a table read once from its codec. Decoding through the table takes no
// lock and opens nothing, where an ICU-backed QTextCodec opens and closes a
// converter under ICU's one global lock on every toUnicode call: decoding a
// Windows-1252 CSV file field by field on fifteen threads spent more time
// waiting for that lock than reading.
class SingleByteTable
{
public:
    // The table of the codec, built on first use and kept; null when the
    // codec is null or not single-byte (a byte on its own is no character).
    static const SingleByteTable* of(QTextCodec* codec);

    QString decode(const char* data, int size) const;
    QChar at(unsigned char byte) const { return m_characters[byte]; }

private:
    explicit SingleByteTable(QTextCodec* codec);
    bool m_singleByte = true;
    QChar m_characters[256];
};

} // namespace formats

#endif
