#ifndef OPCPACKAGE_H
#define OPCPACKAGE_H

#include "formats/common/zippackage.h"

#include <QString>

#include <vector>

// The Open Packaging Conventions layer of OOXML files (.docx, .xlsx, .xlsb):
// a zip package whose parts are linked by relationships parts. Part names
// are compared ignoring case (findPackageMember of packagexml.h), and
// relationship targets are URI references resolved against their source
// part, as the packaging standard says.
namespace formats::opc {

// One internal relationship of a part.
struct Relationship {
    QString id;
    QString type; // the last segment of the type URI: "officeDocument", "worksheet", ...
    // The target's member name as the package stores it (found ignoring
    // case); the resolved name when the package lacks it.
    QString part;
};

// Whether a relationship type names a sheet that Excel counts among the
// worksheets: a worksheet, or an Excel 4.0 macro sheet (international or
// not).
bool isWorksheetRelationship(const QString& type);

struct Relationships {
    std::vector<Relationship> all; // in the order of the relationships part

    const Relationship* withId(const QString& id) const;
};

// The relationships part of a part: "xl/workbook.xml" has
// "xl/_rels/workbook.xml.rels"; the package itself (an empty name) has
// "_rels/.rels".
QString relationshipsPartOf(const QString& part);

// The part name a relationship target names: relative to the source part's
// folder, or absolute from the package root when it begins with "/"; "." and
// ".." segments removed (".." stops at the root), percent-escapes decoded
// as UTF-8, a fragment dropped. Empty for a target that names no part.
QString resolveTarget(const QString& sourcePart, const QString& target);

// Reads the relationships of a part (of the package for an empty name),
// leaving out external ones. A missing relationships part means none; one
// that cannot be read or is not well-formed XML, or is larger than maxSize,
// is an error.
bool readRelationships(ZipPackage& package, const QString& sourcePart, qint64 maxSize,
                       Relationships& relationships, QString& error);

// The main part of the package: the target of its "officeDocument"
// relationship, or fallback when the package relationships name none (as
// some producers write). Empty with a reason when the package
// relationships cannot be read. The part may still be missing: callers check.
QString findMainPart(ZipPackage& package, const QString& fallback, qint64 maxSize, QString& error);

} // namespace formats::opc

#endif
