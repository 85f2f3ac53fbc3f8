#include "formats/common/textdecoding.h"

#include "formats/common/byteordermark.h"
#include "formats/common/legacyencoding.h"

#include <QTextCodec>

namespace formats {

bool isValidUtf8(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString decodeText(const QByteArray& bytes)
{
    const EncodingMark mark = byteOrderMarkOf(bytes.constData(), std::size_t(bytes.size()));
    const char* data = bytes.constData() + mark.length;
    const int size = bytes.size() - mark.length;
    switch (mark.mark) {
    case ByteOrderMark::Utf8:
        return QString::fromUtf8(data, size);
    case ByteOrderMark::Utf16Le:
        return QTextCodec::codecForName("UTF-16LE")->toUnicode(data, size);
    case ByteOrderMark::Utf16Be:
        return QTextCodec::codecForName("UTF-16BE")->toUnicode(data, size);
    case ByteOrderMark::None:
        break;
    }
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    LegacyEncodingDetector detector;
    QTextCodec* codec = detector.detect(data, std::size_t(size));
    if (!codec)
        codec = QTextCodec::codecForName("windows-1252");
    return codec->toUnicode(data, size);
}

} // namespace formats
