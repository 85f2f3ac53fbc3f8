#ifndef COMPRESSEDRTF_H
#define COMPRESSEDRTF_H

#include <QByteArray>
#include <QString>

// The rich-text body of Outlook messages, as it is stored: a 16-byte header
// (the size of what follows its first field, the size of the RTF, the form,
// a check sum) and either the RTF as it is ("MELA") or the RTF compressed
// ("LZFu"): runs of a control byte and eight tokens, each a literal byte or a
// big-endian reference of 12 bits of offset and 4 of length (2 to 17 bytes)
// into a 4096-byte ring that begins holding a fixed text of 207 bytes. The
// reference at the ring's write position ends the stream. The check sum is
// the CRC-32 of the compressed bytes, from 0 and not inverted.
namespace formats {

// The RTF of a stored body. The declared size of the RTF is only a hint:
// at most `limit` bytes are ever written, and a stream that gives more ends
// with the container-member-bytes reason. False with the reason for a stream
// that is damaged, cut short or of an unknown form.
bool decompressRtf(const QByteArray& stream, qint64 limit, QByteArray& rtf, QString& error);

// The check sum of a compressed stream's bytes after its header.
quint32 compressedRtfCrc(const char* data, qint64 size);

} // namespace formats

#endif
