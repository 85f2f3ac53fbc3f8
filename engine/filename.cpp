#include "engine/filename.h"

namespace filename {

namespace {

constexpr char16_t kEscapeBase = 0xdc00;

bool isEscape(char16_t unit)
{
    return unit >= 0xdc80 && unit <= 0xdcff;
}

// Length of the well-formed UTF-8 sequence (RFC 3629) at data[i], or 0 when
// the bytes there do not form one.
int sequenceLength(const unsigned char* data, int length, int i)
{
    const unsigned char lead = data[i];
    int count;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        count = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        count = 3;
        if (lead == 0xe0)
            low = 0xa0; // overlong
        else if (lead == 0xed)
            high = 0x9f; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        count = 4;
        if (lead == 0xf0)
            low = 0x90; // overlong
        else if (lead == 0xf4)
            high = 0x8f; // above U+10FFFF
    } else {
        return 0;
    }
    if (i + count > length)
        return 0;
    for (int k = 1; k < count; ++k) {
        const unsigned char byte = data[i + k];
        if (byte < low || byte > high)
            return 0;
        low = 0x80;
        high = 0xbf;
    }
    return count;
}

} // namespace

QString decode(const QByteArray& nativeName)
{
    const auto* data = reinterpret_cast<const unsigned char*>(nativeName.constData());
    const int length = nativeName.size();
    int i = 0;
    while (i < length) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const int count = sequenceLength(data, length, i);
        if (count == 0)
            break;
        i += count;
    }
    if (i == length)
        return QString::fromUtf8(nativeName);

    // Decode the valid runs as UTF-8 and escape each stray byte.
    QString name;
    name.reserve(length);
    int runStart = 0;
    i = 0;
    while (i < length) {
        if (data[i] < 0x80) {
            ++i;
            continue;
        }
        const int count = sequenceLength(data, length, i);
        if (count > 0) {
            i += count;
            continue;
        }
        name += QString::fromUtf8(nativeName.constData() + runStart, i - runStart);
        name += QChar(static_cast<char16_t>(kEscapeBase + data[i]));
        ++i;
        runStart = i;
    }
    name += QString::fromUtf8(nativeName.constData() + runStart, length - runStart);
    return name;
}

QByteArray encode(const QString& name)
{
    if (!holdsUndecodableBytes(name))
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    int runStart = 0;
    for (int i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        // A high surrogate before it makes a low surrogate part of a pair.
        if (!isEscape(unit) || (i > 0 && name.at(i - 1).isHighSurrogate()))
            continue;
        bytes += name.midRef(runStart, i - runStart).toUtf8();
        bytes += static_cast<char>(unit - kEscapeBase);
        runStart = i + 1;
    }
    bytes += name.midRef(runStart).toUtf8();
    return bytes;
}

bool holdsUndecodableBytes(const QString& name)
{
    for (int i = 0; i < name.size(); ++i) {
        if (isEscape(name.at(i).unicode()) && (i == 0 || !name.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

} // namespace filename
