// BIFF records: the input is a workbook stream. Its records are read from the
// start, each as the cells of a BIFF2 to BIFF8 sheet and as strings; then the
// stream goes into a compound file read as an .xls, every sheet to its last
// cell, and is read as a plain .xls file, as Excel 2.x to 4.0 wrote them.
#include "formats/formatregistry.h"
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
    static const BiffWorkbookContext contexts[] = {contextOf(2), contextOf(3), contextOf(4), contextOf(5),
                                                   contextOf(8)};
    static const BiffWorkbookContext& biff5 = contexts[3];
    MemorySource source(stream);
    BiffRecordReader reader(source, 0);
    BiffRecord record;
    SheetCell pending[5];
    QVector<SheetCell> cells;
    for (int records = 0; records < 100000 && reader.next(record) == BiffRecordReader::Result::Record;
         ++records) {
        cells.clear();
        for (int i = 0; i < 5; ++i)
            biffCellsOfRecord(contexts[i], record, cells, pending[i]);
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
    const QString plain = fuzzing::writeScratchFile(data, size, ".xls");
    if (std::unique_ptr<WorkbookSource> workbook = openWorkbook(plain, error))
        fuzzing::drainWorkbook(*workbook);
    return 0;
}
