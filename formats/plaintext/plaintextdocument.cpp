/*
 * Reads a whole file into memory, decodes it and turns its line ends into "\r"; document is
 * changed only on success.
 */
#include "formats/plaintext/plaintextdocument.h"

#include "formats/common/textdecoding.h"

#include <QFile>

namespace formats {

bool readPlainText(const QString& path, DocumentText& document, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.size() > plainTextMaxFileSize) {
        error = QStringLiteral("the text file is larger than %1 MiB").arg(plainTextMaxFileSize >> 20);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading fails, so only error() tells.
    if (file.error() != QFile::NoError) {
        error = file.errorString();
        return false;
    }
    QString text = decodeText(bytes);
    // Pairs go first; otherwise "a\r\nb" would become "a\r\rb", with an extra empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\r"));
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    document.text = std::move(text);
    return true;
}

} // namespace formats
