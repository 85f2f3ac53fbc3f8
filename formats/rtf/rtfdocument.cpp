/*
 * Streams a file through one RtfTextDecoder and stores the result as the document's text. On
 * failure it sets error and leaves document untouched.
 */
#include "formats/rtf/rtfdocument.h"

#include "formats/rtf/rtftextdecoder.h"

#include <QFile>

namespace formats {

bool readRtfText(const QString& path, DocumentText& document, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.size() > rtfMaxFileSize) {
        error = QStringLiteral("the rich-text file is larger than %1 MiB").arg(rtfMaxFileSize >> 20);
        return false;
    }
    RtfTextDecoder decoder;
    std::string out;
    std::vector<RtfTextDecoder::BlockStart> starts;
    QByteArray chunk;
    for (;;) {
        // An empty chunk means either the end or a read error, which file.error() tells apart
        // after the loop.
        chunk = file.read(1 << 20);
        if (chunk.isEmpty())
            break;
        decoder.feed(chunk.constData(), std::size_t(chunk.size()), out, starts);
        
    }
    if (file.error() != QFile::NoError) {
        error = file.errorString();
        return false;
    }
    // Comes after the last chunk and before out is converted, since it may still add to out.
    decoder.finish(out, starts);
    document.text = QString::fromUtf8(out.data(), int(out.size()));
    document.text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return true;
}

} // namespace formats
