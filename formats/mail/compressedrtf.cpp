#include "formats/mail/compressedrtf.h"

#include "formats/common/readbudget.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>

namespace formats {

namespace {

constexpr quint32 kCompressed = 0x75465A4C;   // "LZFu"
constexpr quint32 kUncompressed = 0x414C454D; // "MELA"
constexpr int kHeaderSize = 16;
constexpr int kRingSize = 4096;
constexpr int kRingMask = kRingSize - 1;

// What the ring holds before the first token.
constexpr char kInitialText[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n"
    "\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr int kInitialSize = int(sizeof(kInitialText)) - 1;
static_assert(kInitialSize == 207, "the ring's initial text is 207 bytes");

// A literal gives one byte for 9 bits, a reference at most 17 bytes for 17
// bits: no stream gives more than this many bytes per byte it holds.
constexpr qint64 kMostBytesPerByte = 8;

std::array<quint32, 256> crcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[i] = value;
    }
    return table;
}

QString damaged(const char* why)
{
    return QStringLiteral("the compressed rich text is damaged (%1)").arg(QLatin1String(why));
}

} // namespace

quint32 compressedRtfCrc(const char* data, qint64 size)
{
    static const std::array<quint32, 256> table = crcTable();
    quint32 crc = 0;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool decompressRtf(const QByteArray& stream, qint64 limit, QByteArray& rtf, QString& error)
{
    rtf.clear();
    // A byte array holds no more than this.
    limit = std::min<qint64>(limit, std::numeric_limits<int>::max() - 64);
    if (stream.size() < kHeaderSize) {
        error = damaged("shorter than its header");
        return false;
    }
    const char* header = stream.constData();
    const quint32 storedSize = qFromLittleEndian<quint32>(header);
    const quint32 rawSize = qFromLittleEndian<quint32>(header + 4);
    const quint32 form = qFromLittleEndian<quint32>(header + 8);
    const quint32 crc = qFromLittleEndian<quint32>(header + 12);
    // The stored size counts the 12 header bytes after its own field; bytes
    // past it are padding.
    if (storedSize < kHeaderSize - 4 || qint64(storedSize) + 4 > stream.size()) {
        error = damaged("cut short");
        return false;
    }
    const char* data = header + kHeaderSize;
    const qint64 size = qint64(storedSize) + 4 - kHeaderSize;

    if (form == kUncompressed) {
        if (rawSize > size) {
            error = damaged("cut short");
            return false;
        }
        if (rawSize > limit) {
            error = budgetreason::containerMemberBytes();
            return false;
        }
        rtf = QByteArray(data, int(rawSize));
        return true;
    }
    if (form != kCompressed) {
        error = QStringLiteral("the rich text is stored in a form not known here");
        return false;
    }
    if (compressedRtfCrc(data, size) != crc) {
        error = damaged("its check sum does not match");
        return false;
    }

    std::array<char, kRingSize> ring{};
    std::copy(kInitialText, kInitialText + kInitialSize, ring.begin());
    int write = kInitialSize;
    // The declared size may lie: room is made for no more than the stream
    // can give and the budget allows.
    rtf.reserve(int(std::min({qint64(rawSize), size * kMostBytesPerByte, limit})));
    qint64 at = 0;
    qint64 runs = 0;
    const auto put = [&](char byte) {
        rtf.append(byte);
        ring[std::size_t(write)] = byte;
        write = (write + 1) & kRingMask;
    };
    while (at < size) {
        const quint8 control = quint8(data[at++]);
        for (int bit = 0; bit < 8; ++bit) {
            if (at >= size) {
                error = damaged("it ends before its end mark");
                return false;
            }
            if (!(control & (1u << bit))) {
                if (rtf.size() >= limit) {
                    error = budgetreason::containerMemberBytes();
                    return false;
                }
                put(data[at++]);
                continue;
            }
            if (at + 2 > size) {
                error = damaged("it ends before its end mark");
                return false;
            }
            const quint16 reference = qFromBigEndian<quint16>(data + at);
            at += 2;
            const int offset = reference >> 4;
            const int length = (reference & 0xF) + 2;
            if (offset == write)
                return true; // the end mark; what follows is padding
            if (rtf.size() + length > limit) {
                error = budgetreason::containerMemberBytes();
                return false;
            }
            // Byte by byte: a reference may reach into the bytes it writes.
            for (int i = 0; i < length; ++i)
                put(ring[std::size_t((offset + i) & kRingMask)]);
        }
        if (++runs % 4096 == 0 && readInterrupted()) {
            error = budgetreason::interrupted();
            return false;
        }
    }
    error = damaged("it ends before its end mark");
    return false;
}

} // namespace formats
