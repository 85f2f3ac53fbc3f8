// BIFF records: the input is a workbook stream. Its records are read from the
// start, each as the cells of a BIFF5 and of a BIFF8 sheet and as strings;
// then the stream goes into a compound file read as an .xls, every sheet to
// its last cell.
#include "formats/common/officesources.h"
#include "formats/xls/biffrecordreader.h"
#include "formats/xls/xlsworkbook.h"
#include "fuzz/fuzzinput.h"

#include <cstring>

using namespace formats;

namespace {

class MemorySource : public BiffByteSource
{
public:
    explicit MemorySource(const QByteArray& bytes) : m_bytes(bytes) {}
    qint64 size() const override { return m_bytes.size(); }
    bool read(qint64 offset, qint64 length, char* out) override
    {
        if (offset < 0 || length < 0 || offset > m_bytes.size() || length > m_bytes.size() - offset)
            return false;
        std::memcpy(out, m_bytes.constData() + offset, std::size_t(length));
        return true;
    }

private:
    const QByteArray& m_bytes;
};

BiffWorkbookContext contextOf(int version)
{
    BiffWorkbookContext context;
    context.biffVersion = version;
    context.codec = codecForCodePage(1252);
    context.sharedStrings = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    context.formatKinds = {NumberFormatKind::Number, NumberFormatKind::Date, NumberFormatKind::DateTime};
    return context;
}

void readRecords(const QByteArray& stream)
{
    static const BiffWorkbookContext biff5 = contextOf(5);
    static const BiffWorkbookContext biff8 = contextOf(8);
    MemorySource source(stream);
    BiffRecordReader reader(source, 0);
    BiffRecord record;
    SheetCell pending5, pending8;
    QVector<SheetCell> cells;
    for (int records = 0; records < 100000 && reader.next(record) == BiffRecordReader::Result::Record;
         ++records) {
        cells.clear();
        biffCellsOfRecord(biff5, record, cells, pending5);
        biffCellsOfRecord(biff8, record, cells, pending8);
        QString value;
        BiffFieldReader wide(record);
        wide.readUnicodeString(2, value);
        BiffFieldReader narrow(record);
        narrow.readByteString(1, biff5.codec, value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stream(reinterpret_cast<const char*>(data), int(size));
    readRecords(stream);
    const QString path = fuzzing::writeCompoundFile({{QStringLiteral("Workbook"), stream}}, ".xls");
    QString error;
    if (std::unique_ptr<WorkbookSource> workbook = openWorkbook(path, error))
        fuzzing::drainWorkbook(*workbook);
    return 0;
}
