// The zip package layer and the OPC parts above it: any bytes as a package,
// every member listed, read whole and streamed; then the package as a
// word-processor document and as a workbook, which walk its relationships.
#include "formats/common/packagexml.h"
#include "formats/common/zippackage.h"
#include "formats/docx/docxdocument.h"
#include "formats/xlsx/xlsxworkbook.h"
#include "fuzz/fuzzinput.h"

#include <QIODevice>

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzing::writeScratchFile(data, size, ".zip");
    {
        ZipPackage package;
        if (!package.open(path)) {
            packageOpenFailure(path, package.errorString());
            return 0;
        }
        const QStringList names = package.memberNames();
        for (const QString& name : names.mid(0, 64)) {
            package.contains(name);
            package.isEncrypted(name);
            QByteArray bytes;
            package.read(name, bytes, 1024 * 1024);
            if (std::unique_ptr<QIODevice> member = package.openMember(name)) {
                char buffer[4096];
                for (qint64 total = 0; total < 4 * 1024 * 1024;) {
                    const qint64 got = member->read(buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    total += got;
                }
            }
        }
        findPackageMember(package, QStringLiteral("WORD/Document.xml"));
        findPackageMember(package, QStringLiteral("[Content_Types].xml"));
    }
    DocumentText document;
    QString error;
    readDocxText(path, document, error);
    if (std::unique_ptr<WorkbookSource> workbook = openXlsxWorkbook(path, error))
        fuzzing::drainWorkbook(*workbook);
    return 0;
}
