#ifndef PACKAGEXML_H
#define PACKAGEXML_H

#include "formats/common/filesignature.h"
#include "formats/common/zippackage.h"

#include <QIODevice>
#include <QString>

namespace formats {

class DocumentTextBuilder;
class XmlPullReader;

// The most text a document reader collects; a package whose text would be
// larger (a decompression bomb, for one) is refused rather than exhausting
// memory.
constexpr qint64 maxDocumentCharacters = qint64(1) << 27;

// The name under which a package stores a part, matched exactly first and
// then ignoring case (part names are case-insensitive); empty when missing.
QString findPackageMember(const ZipPackage& package, const QString& name);

// After streaming a member through xml: false with a reason naming the member
// when the member could not be inflated (a truncated or damaged package) or
// its XML is not well-formed.
// Reads a member whole, at most maxSize bytes, and checks its markup
// (xmlMarkupProblem) before it is parsed; false with "<member> cannot be
// read: <reason>" or the markup's problem.
bool readCheckedMember(ZipPackage& package, const QString& member, qint64 maxSize, QByteArray& data,
                       QString& error);

bool memberParsedCleanly(const XmlPullReader& xml, const QIODevice& device, const QString& member,
                         QString& error);

// After walking a member's XML into builder: finishes the text, then false
// with a reason when the text reached maxDocumentCharacters or the member
// was not read cleanly (see memberParsedCleanly).
bool partWalkEndedCleanly(DocumentTextBuilder& builder, const XmlPullReader& xml, const QIODevice& device,
                          const QString& member, QString& error);

// Why a package could not be opened, from the zip reader's reason and the
// file's first bytes: a file that starts like a zip archive but has no
// readable directory is truncated or damaged.
QString packageOpenFailure(const QString& path, const QString& zipError);

// The same for an OOXML package (.docx, .xlsx, .xlsb, .pptx and their
// kinds): a password-protected one is a compound file that holds the
// ciphered package, "the file is encrypted" in every one of them.
QString ooxmlOpenFailure(const QString& path, const QString& zipError);
inline QString encryptedFileReason()
{
    return QStringLiteral("the file is encrypted");
}

} // namespace formats

#endif
