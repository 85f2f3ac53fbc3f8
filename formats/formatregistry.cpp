#include "formats/formatregistry.h"
#include "formats/common/filesignature.h"
#include "formats/common/officesources.h"

#include <QFileInfo>

namespace automation::native {

namespace {

QString lowerSuffix(const QString& path)
{
    return QFileInfo(path).suffix().toLower();
}

} // namespace

std::unique_ptr<WorkbookSource> openWorkbook(const QString& path, QString& error)
{
    if (!isRegularFile(path, error))
        return nullptr;
    const QString suffix = lowerSuffix(path);
    // FORMAT-TABLE: spreadsheets
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm") // xlsxcsv
        || suffix == QLatin1String("xltx") || suffix == QLatin1String("xltm")
        || suffix == QLatin1String("xlam"))
        return openXlsxWorkbook(path, error);
    if (suffix == QLatin1String("csv")) // xlsxcsv
        return openCsvWorkbook(path, error);
    if (suffix == QLatin1String("xls") || suffix == QLatin1String("xlt") // xlsbinary
        || suffix == QLatin1String("xla") || suffix == QLatin1String("xlw"))
        return openXlsWorkbook(path, error);
    if (suffix == QLatin1String("xlsb")) // xlsbinary
        return openXlsbWorkbook(path, error);
    error = QStringLiteral("the .%1 format is not read on this platform").arg(suffix);
    return nullptr;
}

bool readDocumentText(const QString& path, DocumentText& document, QString& error)
{
    document = DocumentText();
    if (!isRegularFile(path, error))
        return false;
    const QString suffix = lowerSuffix(path);
    // FORMAT-TABLE: documents
    if (suffix == QLatin1String("docx") || suffix == QLatin1String("docm")
        || suffix == QLatin1String("dotx") || suffix == QLatin1String("dotm"))
        return readDocxText(path, document, error);
    if (suffix == QLatin1String("odt"))
        return readOdtText(path, document, error);
    if (suffix == QLatin1String("doc") || suffix == QLatin1String("dot"))
        return readDocText(path, document, error);
    error = QStringLiteral("the .%1 format is not read on this platform").arg(suffix);
    return false;
}

} // namespace automation::native
