#include "engine/filename.h"

#include "formats/common/utf8validator.h"

#include <QTextCodec>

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
    int continuations = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (!formats::utf8SequenceStart(data[i], continuations, low, high))
        return 0;
    const int count = continuations + 1;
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

QUrl localFileUrl(const QString& path)
{
    if (!holdsUndecodableBytes(path))
        return QUrl::fromLocalFile(path);
    QByteArray bytes = encode(path);
    if (!bytes.startsWith('/'))
        bytes.prepend('/');
    return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

int unfinishedSequenceAtEnd(const char* data, int length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // The lead byte of the last sequence is at most three bytes back.
    for (int back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char byte = bytes[length - back];
        if (byte < 0x80)
            return 0;
        if (byte < 0xc0)
            continue; // a continuation byte: look further back
        const int needed = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        if (back >= needed)
            return 0;
        // Complete it with the smallest continuation bytes that could follow
        // and see whether that is well formed.
        unsigned char probe[4];
        for (int k = 0; k < back; ++k)
            probe[k] = bytes[length - back + k];
        const unsigned char lowest = byte == 0xe0 ? 0xa0 : byte == 0xf0 ? 0x90 : 0x80;
        for (int k = back; k < needed; ++k)
            probe[k] = k == 1 ? lowest : 0x80;
        return sequenceLength(probe, needed, 0) == needed ? back : 0;
    }
    return 0;
}

bool holdsUndecodableBytes(const QString& name)
{
    for (int i = 0; i < name.size(); ++i) {
        if (isEscape(name.at(i).unicode()) && (i == 0 || !name.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

namespace {

// UTF-8 for the local encoding, with the bytes that are not valid UTF-8 kept
// as lone surrogates (see decode and encode). A sequence cut by the end of
// one piece of a stream is completed by the next.
class LosslessUtf8Codec : public QTextCodec
{
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (lossless file names)"); }
    // Not UTF-8's own number: Qt gives that one's names special treatment.
    int mibEnum() const override { return 60106; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        QByteArray bytes;
        if (state && state->remainingChars > 0) {
            for (int k = 0; k < state->remainingChars; ++k)
                bytes += static_cast<char>(state->state_data[k]);
            state->remainingChars = 0;
        }
        bytes.append(in, length);
        if (state) {
            const int pending = unfinishedSequenceAtEnd(bytes.constData(), bytes.size());
            for (int k = 0; k < pending; ++k)
                state->state_data[k] = static_cast<unsigned char>(bytes.at(bytes.size() - pending + k));
            state->remainingChars = pending;
            bytes.chop(pending);
        }
        return decode(bytes);
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QString text;
        if (state && state->remainingChars > 0) {
            text += QChar(static_cast<char16_t>(state->state_data[0]));
            state->remainingChars = 0;
        }
        text.append(in, length);
        if (state && !text.isEmpty() && text.at(text.size() - 1).isHighSurrogate()) {
            state->state_data[0] = text.at(text.size() - 1).unicode();
            state->remainingChars = 1;
            text.chop(1);
        }
        return encode(text);
    }
};

} // namespace

void useForLocalEncoding()
{
    // UTF-8, or the C locale's ASCII, under which names are still mostly
    // UTF-8; a one-byte encoding such as Latin-1 loses nothing already.
    QTextCodec* const current = QTextCodec::codecForLocale();
    if (!current || (current->mibEnum() != 106 && current->mibEnum() != 3))
        return;
    // Qt keeps every codec made for the life of the program.
    static QTextCodec* const codec = new LosslessUtf8Codec;
    QTextCodec::setCodecForLocale(codec);
}

} // namespace filename
