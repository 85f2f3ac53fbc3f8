#include "engine/fileextension.h"

namespace fileextension {

QString extensionOf(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return fileName.mid(dot);
}

const QStringList& spreadsheetExtensions()
{
    static const QStringList list{
        QStringLiteral(".csv"),  QStringLiteral(".xls"),  QStringLiteral(".xlsx"),
        QStringLiteral(".xlsm"), QStringLiteral(".xltx"), QStringLiteral(".xltm"),
        QStringLiteral(".xlt"),  QStringLiteral(".xlm"),  QStringLiteral(".xlsb"),
        QStringLiteral(".xla"),  QStringLiteral(".xlam"), QStringLiteral(".xll"),
        QStringLiteral(".xlw")};
    return list;
}

const QStringList& wordProcessorExtensions()
{
    static const QStringList list{QStringLiteral(".doc"),  QStringLiteral(".docx"),
                                  QStringLiteral(".docm"), QStringLiteral(".dot"),
                                  QStringLiteral(".dotm"), QStringLiteral(".dotx"),
                                  QStringLiteral(".odt")};
    return list;
}

const QStringList& textExtensions()
{
    static const QStringList list{QStringLiteral(".txt"), QStringLiteral(".rtf")};
    return list;
}

Family familyOf(const QString& extension)
{
    if (spreadsheetExtensions().contains(extension, Qt::CaseInsensitive))
        return Family::Spreadsheet;
    if (wordProcessorExtensions().contains(extension, Qt::CaseInsensitive))
        return Family::WordProcessor;
    if (textExtensions().contains(extension, Qt::CaseInsensitive))
        return Family::Text;
    return Family::None;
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
