/*
 * Decodes a whole text held in memory, and tests bytes for valid UTF-8, through Qt's codecs.
 */
#include "formats/common/textdecoding.h"

#include "formats/common/textencoding.h"

#include <QTextCodec>

namespace formats {

bool isValidUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut at the end counts only in remainingChars, so both counts are needed.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString decodeText(const QByteArray& bytes)
{
    const EncodingMark mark = byteOrderMarkOf(bytes.constData(), std::size_t(bytes.size()));
    const char* data = bytes.constData() + mark.length;
    const int size = bytes.size() - mark.length;
    // The codec is chosen from all the bytes, mark included.
    QTextCodec* codec = TextEncodingDecision::codecForText(bytes.constData(), std::size_t(bytes.size()));
    if (codec->mibEnum() == 106) // UTF-8
        return QString::fromUtf8(data, size);
    return codec->toUnicode(data, size);
}

} // namespace formats
