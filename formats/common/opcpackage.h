#ifndef OPCPACKAGE_H
#define OPCPACKAGE_H

#include "formats/common/xmlpullreader.h"
#include "formats/common/zippackage.h"

#include <QString>

#include <string_view>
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

// Whether an attribute's namespace is the relationships one, transitional
// or strict (both end in "relationships").
bool isRelationshipsNamespace(std::string_view namespaceUri);

// The value of the attribute of that name in the relationships namespace
// (r:id of a slide or a header, r:dm of a diagram's data part); empty when
// there is none.
QString relationshipAttribute(const XmlAttributes& attributes, std::string_view name);

// The main part of the package: the target of its "officeDocument"
// relationship, or fallback when the package relationships name none (as
// some producers write). Empty with a reason when the package
// relationships cannot be read. The part may still be missing: callers check.
QString findMainPart(ZipPackage& package, const QString& fallback, qint64 maxSize, QString& error);

// What a workbook's shared-string table may hold (.xlsx, .xlsb): each string
// costs its characters and a fixed share for its own bookkeeping, so that the
// budget bounds both the table's text and the number of its strings. Past
// it, the table is let go and the workbook is read without it.
class SharedStringBudget
{
public:
    // A string's bookkeeping in characters: about what a short string's
    // header and its slot in the table take.
    static constexpr qint64 perStringCost = 16;

    explicit SharedStringBudget(qint64 limit) : m_limit(limit) {}

    // Charges one string; false once the table is past the budget.
    bool charge(qint64 characters)
    {
        m_used += characters + perStringCost;
        return m_used <= m_limit;
    }
    QString reason() const
    {
        return QStringLiteral("the shared-string table is larger than its budget of %1 characters").arg(m_limit);
    }

private:
    qint64 m_limit;
    qint64 m_used = 0;
};

// Why a cell of a sheet is not read when the workbook's shared strings were
// not read in full.
inline QString sharedStringCellsUnread()
{
    return QStringLiteral("cells that use the shared strings, which could not be read, are left out");
}

} // namespace formats::opc

#endif
