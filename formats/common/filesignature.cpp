/*
 * Judges a file by its first bytes and tells whether a path is a regular file. contentOf tries
 * fixed signatures first, then a byte order mark, then the marks of RTF and HTML, and last a count
 * of control characters; the first match decides. It works on the bytes it is given, so marks
 * beyond them go unseen.
 */
#include "formats/common/filesignature.h"

#include "formats/common/byteordermark.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace formats {

QByteArray firstBytesOf(const QString& path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(count);
}

bool isRegularFile(const QString& path, QString& error)
{
#ifdef Q_OS_UNIX
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        error = QStringLiteral("cannot open the file: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    if (S_ISREG(status.st_mode))
        return true;
#else
    if (QFileInfo(path).isFile())
        return true;
#endif
    error = QStringLiteral("not a regular file");
    return false;
}

bool isCompoundFileSignature(const QByteArray& head)
{
    return head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

bool hasCompoundFileSignature(const QString& path)
{
    return isCompoundFileSignature(firstBytesOf(path, 8));
}

namespace {

// The first tag of a page, after blanks and comments, names HTML.
bool startsAsHtml(const QByteArray& text)
{
    int at = 0;
    // Each round skips blanks and one comment, so several comments in a row are passed. A comment
    // that does not close within the bytes at hand makes the answer false.
    for (;;) {
        while (at < text.size() && QChar::isSpace(uchar(text.at(at))))
            ++at;
        if (text.mid(at, 4) == "<!--") {
            const int end = text.indexOf("-->", at + 4);
            if (end < 0)
                return false;
            at = end + 3;
            continue;
        }
        break;
    }
    // 16 bytes hold the longest mark, "<!doctype html" with its 14; lowering the case lets "<HTML"
    // match too.
    const QByteArray tag = text.mid(at, 16).toLower();
    for (const char* start : {"<!doctype html", "<html", "<head", "<body", "<table", "<meta", "<title"})
        if (tag.startsWith(start))
            return true;
    // An XHTML page: an XML declaration, then the html element soon after.
    return tag.startsWith("<?xml") && text.mid(at, 512).toLower().contains("<html");
}

} // namespace

FileContent contentOf(const QByteArray& head)
{
    if (head.isEmpty())
        return FileContent::Unknown;
    if (isCompoundFileSignature(head))
        return FileContent::CompoundFile;
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06"))
        return FileContent::ZipPackage;
    const EncodingMark mark = byteOrderMarkOf(head.constData(), std::size_t(head.size()));
    if (mark.mark == ByteOrderMark::Utf16Le || mark.mark == ByteOrderMark::Utf16Be) {
        // The ASCII of the first characters tells HTML from text.
        QByteArray ascii;
        // Takes the low byte of each pair, which comes second in big-endian text, hence the extra
        // 1. This branch returns before the zero-byte test below, which ASCII characters in UTF-16
        // would fail.
        for (int i = mark.length + (mark.mark == ByteOrderMark::Utf16Be ? 1 : 0); i < head.size(); i += 2)
            ascii.append(head.at(i));
        return startsAsHtml(ascii) ? FileContent::Html : FileContent::Text;
    }
    const QByteArray text = head.mid(mark.length);
    if (text.startsWith("{\\rtf"))
        return FileContent::RichText;
    if (startsAsHtml(text))
        return FileContent::Html;
    // A PDF can begin with enough readable text to pass the test below.
    if (text.startsWith("%PDF"))
        return FileContent::Unknown;
    // Text holds no zero bytes and hardly any other control characters.
    int controls = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return FileContent::Unknown;
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r' && byte != '\f') || byte == 0x7f)
            ++controls;
    }
    // At most one byte in 50 may be a control character: of 4096 bytes, 81 pass (4050) and 82 do
    // not (4100).
    return controls * 50 <= text.size() ? FileContent::Text : FileContent::Unknown;
}

} // namespace formats
