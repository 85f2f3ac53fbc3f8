/*
 * Builds extension lists from the format registry's tables. For the form, a reader kind selects a
 * family name, and that name selects the formats; families named by the caller skip the first
 * step.
 */
#include "engine/fileextension.h"

#include "formats/formatregistry.h"

namespace fileextension {

namespace {

QStringList extensionsOfFamily(const char* name)
{
    QStringList list;
    for (const formats::Format& format : formats::formats()) {
        if (qstrcmp(format.family, name) == 0)
            list.append(QLatin1String(format.extension));
    }
    return list;
}

// The form's families, in the form's order.
const char* formFamilyName(formats::Reader reader)
{
    // The first match in table order wins, so a second form family with the same reader would be
    // ignored.
    for (const formats::Family& family : formats::families()) {
        if (family.onForm && family.reader == reader)
            return family.name;
    }
    return "";
}

} // namespace

QString extensionOf(const QString& fileName)
{
    // Expects a bare name: in "a.d/file" the last dot gives ".d/file". A trailing dot gives ".".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return fileName.mid(dot);
}

const QStringList& spreadsheetExtensions()
{
    // Built once, on the first call; later calls return a reference to the same list.
    static const QStringList list = extensionsOfFamily(formFamilyName(formats::Reader::Spreadsheet));
    return list;
}

const QStringList& wordProcessorExtensions()
{
    static const QStringList list = extensionsOfFamily(formFamilyName(formats::Reader::WordProcessor));
    return list;
}

const QStringList& textExtensions()
{
    static const QStringList list = extensionsOfFamily(formFamilyName(formats::Reader::Text));
    return list;
}

QStringList extensionsOfFamilies(const QStringList& names)
{
    QStringList list;
    // Looping over the table, not the names, means a name given twice adds its family once.
    for (const formats::Family& family : formats::families()) {
        if (names.contains(QLatin1String(family.name), Qt::CaseInsensitive))
            list += extensionsOfFamily(family.name);
    }
    return list;
}

QStringList requestedExtensions(bool spreadsheets, bool wordProcessor, bool text)
{
    QStringList list;
    if (spreadsheets)
        list += spreadsheetExtensions();
    if (wordProcessor)
        list += wordProcessorExtensions();
    if (text)
        list += textExtensions();
    return list;
}

} // namespace fileextension
