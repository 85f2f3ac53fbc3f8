/*
 * Finds the parts of a zip package by following its relationships instead of relying on fixed
 * paths. The name of a source part gives the name of its relationships part, whose XML becomes a
 * list with each internal target resolved to a member name. The main part is picked from the
 * package's own list, the one read for an empty source name. Nothing is cached here, so each
 * readRelationships call reads and parses again.
 */
#include "formats/common/opcpackage.h"

#include "formats/common/packagexml.h"
#include "formats/common/xmlmarkupguard.h"
#include "formats/common/xmlpullreader.h"

#include <QUrl>

namespace formats::opc {

bool isWorksheetRelationship(const QString& type)
{
    return type == QLatin1String("worksheet") || type == QLatin1String("xlMacrosheet")
           || type == QLatin1String("xlIntlMacrosheet");
}

// The comparison is case-sensitive and the first of duplicate ids wins. The pointer refers into
// the vector, so it must not be used after the list is read again or changed.
const Relationship* Relationships::withId(const QString& id) const
{
    for (const Relationship& relationship : all) {
        if (relationship.id == id)
            return &relationship;
    }
    return nullptr;
}

QString relationshipsPartOf(const QString& part)
{
    // Without a slash lastIndexOf gives -1, so slash + 1 is 0: the folder is empty and the whole
    // name follows "_rels/". An empty part gives "_rels/.rels" the same way.
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QLatin1String("_rels/") + part.mid(slash + 1) + QLatin1String(".rels");
}

QString resolveTarget(const QString& sourcePart, const QString& target)
{
    QString reference = target;
    // The fragment is cut before percent-escapes are decoded, so an escaped "%23" stays in the
    // name as a "#".
    const int fragment = reference.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        reference.truncate(fragment);
    // Some producers write Windows separators.
    reference.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (reference.isEmpty())
        return QString();
    const QString joined = reference.startsWith(QLatin1Char('/'))
                               ? reference
                               : sourcePart.left(sourcePart.lastIndexOf(QLatin1Char('/')) + 1) + reference;
    QStringList segments;
    // From "xl/worksheets/sheet1.xml", the target "../media/a.png" joins to
    // "xl/worksheets/../media/a.png"; ".." takes "worksheets" off the list and the result is
    // "xl/media/a.png".
    for (const QString& segment : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        // A segment is decoded as a whole, because one character may span several escapes:
        // "%C3%A9" is a single letter in UTF-8.
        segments.append(segment.contains(QLatin1Char('%')) ? QUrl::fromPercentEncoding(segment.toUtf8())
                                                            : segment);
    }
    return segments.join(QLatin1Char('/'));
}

bool readRelationships(ZipPackage& package, const QString& sourcePart, qint64 maxSize,
                       Relationships& relationships, QString& error)
{
    // Clearing comes first, so that a missing relationships part leaves an empty list and not the
    // entries of an earlier call.
    relationships.all.clear();
    const QString member = findPackageMember(package, relationshipsPartOf(sourcePart));
    if (member.isEmpty())
        return true;
    QByteArray data;
    if (!readCheckedMember(package, member, maxSize, data, error))
        return false;
    XmlPullReader xml;
    xml.setData(data);
    while (!xml.atEnd()) {
        if (xml.readNext() != XmlPullReader::StartElement || xml.name() != "Relationship")
            continue;
        const XmlAttributes attributes = xml.attributes();
        // An external target is an address outside the package, so it must be skipped before it is
        // resolved as a part name.
        if (attributes.value("TargetMode") == "External")
            continue;
        const QString type = toQString(attributes.value("Type"));
        Relationship relationship;
        relationship.id = toQString(attributes.value("Id"));
        // A type without a slash is kept whole, since -1 + 1 starts at its first character.
        relationship.type = type.mid(type.lastIndexOf(QLatin1Char('/')) + 1);
        const QString name = resolveTarget(sourcePart, toQString(attributes.value("Target")));
        if (name.isEmpty())
            continue;
        const QString stored = findPackageMember(package, name);
        relationship.part = stored.isEmpty() ? name : stored;
        relationships.all.push_back(std::move(relationship));
    }
    // An XML error also ends the loop. The relationships gathered before it remain in the list, so
    // callers must go by the return value.
    if (xml.hasError()) {
        error = QStringLiteral("%1 is not well-formed XML: %2").arg(member, xml.errorString());
        return false;
    }
    return true;
}

bool isRelationshipsNamespace(std::string_view namespaceUri)
{
    constexpr std::string_view end("relationships");
    // The size test must come first: the subtraction is unsigned and would wrap around for a
    // shorter namespace.
    return namespaceUri.size() >= end.size() && namespaceUri.substr(namespaceUri.size() - end.size()) == end;
}

QString relationshipAttribute(const XmlAttributes& attributes, std::string_view name)
{
    for (int i = 0; i < attributes.size(); ++i) {
        const XmlAttribute attribute = attributes.at(i);
        if (attribute.name == name && isRelationshipsNamespace(attribute.namespaceUri))
            return toQString(attribute.value);
    }
    return QString();
}

QString findMainPart(ZipPackage& package, const QString& fallback, qint64 maxSize, QString& error)
{
    Relationships relationships;
    if (!readRelationships(package, QString(), maxSize, relationships, error))
        return QString();
    // The first "officeDocument" relationship wins if there are several.
    for (const Relationship& relationship : relationships.all) {
        if (relationship.type == QLatin1String("officeDocument"))
            return relationship.part;
    }
    const QString stored = findPackageMember(package, fallback);
    return stored.isEmpty() ? fallback : stored;
}

} // namespace formats::opc
