// The records of an Excel binary workbook: each of the input's parts is read
// record by record, every record as a cell; then the parts become the sheet,
// shared strings, workbook, relationships and styles of a package read as an
// .xlsb, every sheet to its last cell.
#include "formats/formatregistry.h"
#include "formats/xlsb/xlsbrecordreader.h"
#include "formats/xlsb/xlsbworkbook.h"
#include "fuzz/fuzzinput.h"

#include <QBuffer>

using namespace formats;

namespace {

void readRecords(const QByteArray& part, const XlsbWorkbookContext& context)
{
    QBuffer device;
    device.setData(part);
    device.open(QIODevice::ReadOnly);
    XlsbRecordReader reader(&device, 1024 * 1024);
    XlsbRecord record;
    int column = -1;
    while (reader.next(record) == XlsbRecordReader::Result::Record) {
        QString text;
        xlsbCellText(context, record.type, record.data, column, column, text);
        XlsbFieldReader fields(record.data);
        QString value;
        fields.readWideString(value);
        fields.readNullableWideString(value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QStringList members = {
        QStringLiteral("xl/worksheets/sheet1.bin"),   QStringLiteral("xl/sharedStrings.bin"),
        QStringLiteral("xl/workbook.bin"),            QStringLiteral("xl/_rels/workbook.bin.rels"),
        QStringLiteral("xl/styles.bin"),              QStringLiteral("_rels/.rels"),
        QStringLiteral("[Content_Types].xml"),
    };
    static const XlsbWorkbookContext context = [] {
        XlsbWorkbookContext c;
        c.sharedStrings = QStringList{QStringLiteral("one"), QStringLiteral("two")};
        c.styleKinds = {NumberFormatKind::Number, NumberFormatKind::Date};
        return c;
    }();
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, members.size());
    for (const QByteArray& part : parts)
        readRecords(part, context);
    const QString path = fuzzing::writeStoredZip(parts, members, ".xlsb");
    QString error;
    if (std::unique_ptr<WorkbookSource> workbook = openWorkbook(path, error))
        fuzzing::drainWorkbook(*workbook);
    return 0;
}
