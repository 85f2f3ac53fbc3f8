#include "formats/xls/xlsworkbook.h"

#include "formats/xls/biffdecryption.h"
#include "formats/xls/biffrecordreader.h"
#include "formats/common/olecompound.h"
#include "formats/common/sheetcellcache.h"

#include <QFile>
#include <QHash>
#include <QTextCodec>


namespace formats {

namespace {

// Record types used here: BIFF5 and BIFF8, and those of BIFF2 to BIFF4
// that differ.
enum RecordType : quint16 {
    RecordFormula = 0x0006,
    RecordBiff2Integer = 0x0002,
    RecordBiff2Number = 0x0003,
    RecordBiff2Label = 0x0004,
    RecordBiff2BoolErr = 0x0005,
    RecordBiff2String = 0x0007,
    RecordBiff2Bof = 0x0009,
    RecordBiff2Format = 0x001E,
    RecordBiff2Xf = 0x0043,
    RecordSheetHeader = 0x008F,
    RecordBiff3Bof = 0x0209,
    RecordBiff3Formula = 0x0206,
    RecordBiff3Xf = 0x0243,
    RecordBiff4Formula = 0x0406,
    RecordBiff4Bof = 0x0409,
    RecordBiff4Xf = 0x0443,
    RecordEof = 0x000A,
    RecordFilePass = 0x002F,
    RecordDateMode = 0x0022,
    RecordCodePage = 0x0042,
    RecordBoundSheet = 0x0085,
    RecordMulRk = 0x00BD,
    RecordRString = 0x00D6,
    RecordXf = 0x00E0,
    RecordSst = 0x00FC,
    RecordLabelSst = 0x00FD,
    RecordNumber = 0x0203,
    RecordLabel = 0x0204,
    RecordBoolErr = 0x0205,
    RecordString = 0x0207,
    RecordRk = 0x027E,
    RecordFormat = 0x041E,
    RecordBof = 0x0809,
};

bool isBof(quint16 type)
{
    return type == RecordBof || type == RecordBiff4Bof || type == RecordBiff3Bof || type == RecordBiff2Bof;
}

QString numberText(const BiffWorkbookContext& context, bool withText, quint16 format, double value)
{
    return styledNumberText(context.formatKinds, format, value, context.dateSystem, withText);
}

void appendCell(QVector<SheetCell>& cells, quint16 row, quint16 column, QString text)
{
    if (text.isEmpty())
        return;
    SheetCell cell;
    cell.row = int(row) + 1;
    cell.column = int(column) + 1;
    cell.value = std::move(text);
    cells.append(std::move(cell));
}

// A string of a cell record: BIFF8 Unicode, BIFF2 to BIFF5 8-bit in the
// code page (BIFF2 with an 8-bit length).
bool readCellString(const BiffWorkbookContext& context, BiffFieldReader& fields, QString& text)
{
    if (context.biffVersion >= 8)
        return fields.readUnicodeString(2, text);
    return fields.readByteString(context.biffVersion == 2 ? 1 : 2, context.codec, text);
}

// The formula result of a FORMULA record from its first byte: a double, or,
// when its last two bytes are 0xFFFF, a type byte: 0 string (in the STRING
// record that follows), 1 boolean, 2 error, 3 empty string.
bool formulaResult(const BiffWorkbookContext& context, BiffFieldReader& fields, bool withText, quint16 row,
                   quint16 column, quint16 format, QVector<SheetCell>& cells, SheetCell& pendingFormula);

// The cell records of BIFF2, whose cells carry three bytes of attributes
// instead of an XF index: the second one's low six bits index the FORMAT
// records. False when the record is too short for its type.
bool biff2CellsOfRecord(const BiffWorkbookContext& context, const BiffRecord& record, QVector<SheetCell>& cells,
                        SheetCell& pendingFormula, bool withText)
{
    const quint16 type = record.type;
    if (type != RecordBiff2Integer && type != RecordBiff2Number && type != RecordBiff2Label
        && type != RecordBiff2BoolErr && type != RecordFormula && type != RecordBiff2String)
        return true;
    BiffFieldReader fields(record);
    if (type == RecordBiff2String) {
        if (pendingFormula.row == 0)
            return true;
        QString text;
        if (!fields.readByteString(1, context.codec, text))
            return false;
        appendCell(cells, quint16(pendingFormula.row - 1), quint16(pendingFormula.column - 1), text);
        pendingFormula.row = 0;
        return true;
    }
    quint16 row = 0, column = 0;
    quint8 attributes[3] = {};
    if (!fields.readUInt16(row) || !fields.readUInt16(column) || !fields.readUInt8(attributes[0])
        || !fields.readUInt8(attributes[1]) || !fields.readUInt8(attributes[2]))
        return false;
    pendingFormula.row = 0;
    const quint16 format = attributes[1] & 0x3F;
    switch (type) {
    case RecordBiff2Integer: {
        quint16 value = 0;
        if (!fields.readUInt16(value))
            return false;
        appendCell(cells, row, column, numberText(context, withText, format, value));
        return true;
    }
    case RecordBiff2Number: {
        double value = 0;
        if (!fields.readDouble(value))
            return false;
        appendCell(cells, row, column, numberText(context, withText, format, value));
        return true;
    }
    case RecordBiff2Label: {
        QString text;
        if (!fields.readByteString(1, context.codec, text))
            return false;
        appendCell(cells, row, column, text);
        return true;
    }
    case RecordBiff2BoolErr: {
        quint8 value = 0, isError = 0;
        if (!fields.readUInt8(value) || !fields.readUInt8(isError))
            return false;
        appendCell(cells, row, column,
                   isError ? cellErrorText(value) : value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        return true;
    }
    default: // FORMULA
        return formulaResult(context, fields, withText, row, column, format, cells, pendingFormula);
    }
}

bool formulaResult(const BiffWorkbookContext& context, BiffFieldReader& fields, bool withText, quint16 row,
                   quint16 column, quint16 format, QVector<SheetCell>& cells, SheetCell& pendingFormula)
{
    if (fields.remaining() < 8)
        return false;
    const uchar* result = reinterpret_cast<const uchar*>(fields.record().data.constData() + fields.offset());
    if (result[6] == 0xFF && result[7] == 0xFF) {
        const quint8 type = result[0];
        const quint8 value = result[2];
        if (type == 0) {
            pendingFormula.row = int(row) + 1;
            pendingFormula.column = int(column) + 1;
        } else if (type == 1) {
            appendCell(cells, row, column, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        } else if (type == 2) {
            appendCell(cells, row, column, cellErrorText(value));
        }
        return true;
    }
    double value = 0;
    if (!fields.readDouble(value))
        return false;
    appendCell(cells, row, column, numberText(context, withText, format, value));
    return true;
}

} // namespace

bool biffCellsOfRecord(const BiffWorkbookContext& context, const BiffRecord& record,
                       QVector<SheetCell>& cells, SheetCell& pendingFormula, bool withText)
{
    if (context.biffVersion == 2)
        return biff2CellsOfRecord(context, record, cells, pendingFormula, withText);
    BiffFieldReader fields(record);
    quint16 row = 0, column = 0, format = 0;
    // BIFF3 and BIFF4 number their FORMULA records apart.
    const quint16 type = record.type == RecordBiff3Formula || record.type == RecordBiff4Formula
        ? quint16(RecordFormula) : record.type;
    const bool isCell = type == RecordLabelSst || type == RecordLabel || type == RecordRString
        || type == RecordNumber || type == RecordRk || type == RecordBoolErr || type == RecordFormula;
    if (isCell) {
        if (!fields.readUInt16(row) || !fields.readUInt16(column) || !fields.readUInt16(format))
            return false;
        pendingFormula.row = 0; // a formula's STRING comes before any other cell
    }

    switch (type) {
    case RecordLabelSst: {
        // An index past the table (a damaged one keeps only the strings
        // before the damage) makes the record malformed.
        quint32 index = 0;
        if (!fields.readUInt32(index) || index >= quint32(context.sharedStrings.size()))
            return false;
        appendCell(cells, row, column, context.sharedStrings.at(int(index)));
        return true;
    }
    case RecordLabel:
    case RecordRString: {
        QString text;
        if (!readCellString(context, fields, text))
            return false;
        appendCell(cells, row, column, text);
        return true;
    }
    case RecordNumber: {
        double value = 0;
        if (!fields.readDouble(value))
            return false;
        appendCell(cells, row, column, numberText(context, withText, format, value));
        return true;
    }
    case RecordRk: {
        quint32 rk = 0;
        if (!fields.readUInt32(rk))
            return false;
        appendCell(cells, row, column, numberText(context, withText, format, rkNumberValue(rk)));
        return true;
    }
    case RecordMulRk: {
        // row, first column, (format, RK) for each column, last column.
        quint16 first = 0;
        if (!fields.readUInt16(row) || !fields.readUInt16(first))
            return false;
        pendingFormula.row = 0;
        const int count = (fields.remaining() - 2) / 6;
        for (int i = 0; i < count; ++i) {
            quint32 rk = 0;
            if (!fields.readUInt16(format) || !fields.readUInt32(rk))
                return false;
            appendCell(cells, row, quint16(first + i), numberText(context, withText, format, rkNumberValue(rk)));
        }
        return true;
    }
    case RecordBoolErr: {
        quint8 value = 0, isError = 0;
        if (!fields.readUInt8(value) || !fields.readUInt8(isError))
            return false;
        appendCell(cells, row, column,
                   isError ? cellErrorText(value) : value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        return true;
    }
    case RecordFormula:
        return formulaResult(context, fields, withText, row, column, format, cells, pendingFormula);
    case RecordString: {
        if (pendingFormula.row == 0)
            return true;
        QString text;
        if (!readCellString(context, fields, text))
            return false;
        appendCell(cells, quint16(pendingFormula.row - 1), quint16(pendingFormula.column - 1), text);
        pendingFormula.row = 0;
        return true;
    }
    default:
        return true;
    }
}

namespace {

// The cells of one worksheet substream, record by record: from its BOF to
// the EOF that closes it (embedded chart substreams inside it are passed
// over).
class XlsSheetStream : public SheetStream
{
public:
    // Without withText the cells carry a placeholder for numbers (see
    // biffCellsOfRecord): for finding the used range.
    XlsSheetStream(std::shared_ptr<OleCompoundFile> file, std::shared_ptr<OleStream> stream,
                   std::shared_ptr<BiffByteSource> source, std::shared_ptr<const BiffWorkbookContext> context,
                   qint64 offset, bool withText = true)
        : m_file(std::move(file)), m_stream(std::move(stream)), m_source(std::move(source)),
          m_context(std::move(context)), m_reader(*m_source, offset), m_withText(withText)
    {
        m_record.data.reserve(8224); // the largest BIFF8 record; kept from record to record
    }

    bool next(SheetCell& cell) override
    {
        while (m_ready == m_cells.size()) {
            m_cells.clear();
            m_ready = 0;
            if (m_done || !readRecord())
                return false;
        }
        cell = std::move(m_cells[m_ready++]);
        return true;
    }

    QString errorString() const override { return m_error; }
    // From the next record on, numbers with text or with a placeholder only.
    void setWithText(bool withText) { m_withText = withText; }

private:
    bool readRecord()
    {
        BiffRecord& record = m_record;
        switch (m_reader.next(record)) {
        case BiffRecordReader::Result::End:
            return finish(QStringLiteral("the sheet ends before its EOF record"));
        case BiffRecordReader::Result::Error:
            return finish(m_reader.errorString());
        case BiffRecordReader::Result::Record:
            break;
        }
        if (m_depth == 0) {
            if (!isBof(record.type))
                return finish(QStringLiteral("the sheet does not begin with a BOF record"));
            m_depth = 1;
            return true;
        }
        if (isBof(record.type)) {
            ++m_depth;
            return true;
        }
        if (record.type == RecordEof) {
            if (--m_depth == 0)
                return finish(QString());
            return true;
        }
        // A malformed cell record is passed over: the record lengths still
        // frame the ones after it. The first one is named at the end.
        if (m_depth == 1 && !biffCellsOfRecord(*m_context, record, m_cells, m_pendingFormula, m_withText)
            && m_malformed.isEmpty())
            m_malformed = QStringLiteral("record 0x%1 is malformed").arg(record.type, 4, 16, QLatin1Char('0'));
        return true;
    }

    bool finish(const QString& error)
    {
        m_done = true;
        m_error = error.isEmpty() ? m_malformed : error;
        return true; // cells read from the last record are still handed out
    }

    std::shared_ptr<OleCompoundFile> m_file; // the stream reads through it
    std::shared_ptr<OleStream> m_stream;
    std::shared_ptr<BiffByteSource> m_source; // the stream, or its decrypted bytes
    std::shared_ptr<const BiffWorkbookContext> m_context;
    BiffRecordReader m_reader;
    bool m_withText;
    BiffRecord m_record;
    int m_depth = 0;
    QVector<SheetCell> m_cells;
    int m_ready = 0;
    SheetCell m_pendingFormula;
    bool m_done = false;
    QString m_error;
    QString m_malformed; // the first malformed cell record, if any
};

} // namespace

XlsWorkbook::XlsWorkbook() = default;
XlsWorkbook::~XlsWorkbook() = default;

std::unique_ptr<WorkbookSource> XlsWorkbook::open(const QString& path, QString& error)
{
    // Excel 2.x to 4.0 wrote their records as the whole file: what does not
    // open as a compound file is read as such a record stream.
    std::unique_ptr<XlsWorkbook> book(new XlsWorkbook);
    if (book->load(path, error))
        return book;
    if (book->m_file->openFailure() == OleCompoundFile::OpenFailure::NotCompoundFile) {
        std::unique_ptr<XlsWorkbook> plain(new XlsWorkbook);
        error.clear();
        if (plain->loadRecordFile(path, error))
            return plain;
    }
    return nullptr;
}

bool XlsWorkbook::loadRecordFile(const QString& path, QString& error)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the file cannot be opened: %1").arg(file->errorString());
        return false;
    }
    // Its first record must be a BOF of some BIFF version.
    const QByteArray head = file->peek(2);
    const quint16 first = head.size() == 2 ? quint16(uchar(head[0]) | (uchar(head[1]) << 8)) : 0;
    if (!isBof(first)) {
        error = QStringLiteral("not an Excel 97-2003 workbook: the file is neither a compound file nor a "
                               "BIFF record stream of Excel 2.x to 4.0");
        return false;
    }
    m_source = std::make_shared<FileByteSource>(std::move(file));
    return readWorkbook(error);
}

bool XlsWorkbook::load(const QString& path, QString& error)
{
    m_file = std::make_shared<OleCompoundFile>();
    if (!m_file->open(path)) {
        error = m_file->errorString();
        if (m_file->openFailure() == OleCompoundFile::OpenFailure::Unreadable) {
            QFile file(path); // for the system's own reason
            file.open(QIODevice::ReadOnly);
            error = QStringLiteral("the file cannot be opened: %1").arg(file.errorString());
        }
        return false;
    }
    std::unique_ptr<OleStream> stream = m_file->openStream(QStringLiteral("Workbook"));
    if (!stream && m_file->streamFailure() == OleCompoundFile::StreamFailure::Missing)
        stream = m_file->openStream(QStringLiteral("Book")); // Excel 5 and 95
    if (!stream && m_file->streamFailure() == OleCompoundFile::StreamFailure::Damaged) {
        error = QStringLiteral("the compound file is damaged or truncated (%1)").arg(m_file->errorString());
        return false;
    }
    if (!stream) {
        error = m_file->openStream(QStringLiteral("EncryptedPackage"))
            ? QStringLiteral("the file is encrypted") // a password-protected OOXML workbook
            : QStringLiteral("not an Excel 97-2003 workbook: the compound file holds no workbook stream");
        return false;
    }
    m_stream = std::move(stream);
    m_source = std::make_shared<OleByteSource>(*m_stream);
    return readWorkbook(error);
}

bool XlsWorkbook::readWorkbook(QString& error)
{
    auto context = std::make_shared<BiffWorkbookContext>();
    qint64 filePassOffset = -1;
    if (!readGlobals(*context, filePassOffset, error)) {
        // Excel 2.x to 4.0 enciphered otherwise: those stay unread.
        if (filePassOffset < 0 || context->biffVersion < 5 || !decrypt(filePassOffset, error))
            return false;
        // Read again from the decrypted bytes.
        context = std::make_shared<BiffWorkbookContext>();
        m_sheetOffsets.clear();
        m_sheetNames.clear();
        m_workbookFailures.clear();
        filePassOffset = -1;
        if (!readGlobals(*context, filePassOffset, error))
            return false;
    }
    m_context = std::move(context);
    return true;
}

bool XlsWorkbook::decrypt(qint64 filePassOffset, QString& error)
{
    // The whole stream is deciphered at once: RC4 keys change every 1024
    // bytes of it, and XOR obfuscation depends on each byte's position.
    constexpr qint64 kLargestDecryptedStream = qint64(512) << 20;
    QByteArray bytes;
    if (m_source->size() > kLargestDecryptedStream) {
        error = QStringLiteral("the file is encrypted (its workbook stream is too large to be deciphered)");
        return false;
    }
    bytes.resize(int(m_source->size()));
    if (!m_source->read(0, m_source->size(), bytes.data())) {
        error = QStringLiteral("the workbook is truncated or corrupt: its stream cannot be read");
        return false;
    }
    if (!biffcrypto::decryptWorkbookStream(bytes, filePassOffset, QString::fromLatin1(biffcrypto::defaultPassword),
                                           error))
        return false;
    m_source = std::make_shared<MemoryByteSource>(std::move(bytes));
    m_decrypted = true;
    return true;
}

bool XlsWorkbook::readGlobals(BiffWorkbookContext& context, qint64& filePassOffset, QString& error)
{
    BiffRecordReader reader(*m_source, 0);
    BiffRecord record;
    if (reader.next(record) != BiffRecordReader::Result::Record || !isBof(record.type)
        || record.data.size() < 4) {
        error = QStringLiteral("not an Excel 97-2003 workbook: the workbook stream has no BOF record");
        return false;
    }
    // BOF: the version (0x0600 for BIFF8, 0x0500 for BIFF5; the record's own
    // type tells BIFF2 to BIFF4), then the substream type: the workbook
    // globals, or in the files of Excel 2.x to 4.0 a single worksheet or
    // macro sheet whose records are also its globals.
    const int version = uchar(record.data.at(0)) | (uchar(record.data.at(1)) << 8);
    const int substream = uchar(record.data.at(2)) | (uchar(record.data.at(3)) << 8);
    if (record.type == RecordBof) {
        if (version != 0x0600 && version != 0x0500) {
            error = QStringLiteral("not an Excel 5-2003 workbook (BIFF version 0x%1)")
                        .arg(version, 4, 16, QLatin1Char('0'));
            return false;
        }
        context.biffVersion = version == 0x0600 ? 8 : 5;
    } else {
        context.biffVersion = record.type == RecordBiff4Bof ? 4 : record.type == RecordBiff3Bof ? 3 : 2;
        constexpr int kWorksheet = 0x0010, kMacroSheet = 0x0040;
        if (substream == kWorksheet || substream == kMacroSheet) {
            m_sheetOffsets.append(0);
            m_sheetNames.append(QString());
        }
    }
    context.codec = codecForCodePage(1252);
    int formatCount = 0; // BIFF2 to BIFF4 number their FORMAT records by order

    QHash<int, NumberFormatKind> formats;
    QVector<quint16> xfFormats;
    for (;;) {
        const BiffRecordReader::Result result = reader.next(record);
        if (result == BiffRecordReader::Result::Error) {
            // Past the sheet list the sheets are still read at their offsets;
            // what the globals held after the damage (strings, formats) may
            // be missing, and the damage is named.
            if (!m_sheetOffsets.isEmpty()) {
                m_workbookFailures.append({QStringLiteral("workbook"), reader.errorString()});
                break;
            }
            error = QStringLiteral("the workbook is truncated or corrupt: %1").arg(reader.errorString());
            return false;
        }
        if (result == BiffRecordReader::Result::End || record.type == RecordEof)
            break;
        BiffFieldReader fields(record);
        switch (record.type) {
        case RecordFilePass:
            // Deciphered bytes keep their FILEPASS record: it is passed over.
            if (m_decrypted)
                break;
            filePassOffset = reader.position() - 4 - record.data.size();
            error = QStringLiteral("the file is encrypted");
            return false;
        case RecordCodePage: {
            quint16 codePage = 0;
            if (fields.readUInt16(codePage) && context.biffVersion <= 5)
                context.codec = codecForCodePage(codePage);
            break;
        }
        case RecordDateMode: {
            quint16 mode = 0;
            if (fields.readUInt16(mode) && mode == 1)
                context.dateSystem = DateSystem::Date1904;
            break;
        }
        case RecordFormat:
        case RecordBiff2Format: {
            quint16 id = 0;
            QString code;
            bool ok = false;
            if (context.biffVersion >= 5 && record.type == RecordFormat) {
                ok = fields.readUInt16(id)
                    && (context.biffVersion >= 8 ? fields.readUnicodeString(2, code)
                                                 : fields.readByteString(1, context.codec, code));
            } else if (context.biffVersion <= 4) {
                // BIFF4's record holds two unused bytes before the code.
                id = quint16(formatCount++);
                ok = (context.biffVersion < 4 || fields.skip(2)) && fields.readByteString(1, context.codec, code);
            }
            if (ok)
                formats.insert(id, numberFormatCodeKind(code));
            break;
        }
        case RecordXf: {
            quint16 font = 0, format = 0;
            if (fields.readUInt16(font) && fields.readUInt16(format))
                xfFormats.append(format);
            break;
        }
        case RecordBiff3Xf:
        case RecordBiff4Xf: {
            quint8 font = 0, format = 0;
            if (fields.readUInt8(font) && fields.readUInt8(format))
                xfFormats.append(format);
            break;
        }
        case RecordSheetHeader: {
            // An Excel 4.0 workbook holds its sheets inside its globals, each
            // after a record that gives its length and name: the sheet
            // begins with the next record, the globals go on after it.
            quint32 length = 0;
            QString name;
            if (context.biffVersion == 4 && fields.readUInt32(length)) {
                m_sheetOffsets.append(reader.position());
                m_sheetNames.append(fields.readByteString(1, context.codec, name) ? name : QString());
                reader.skipTo(reader.position() + qint64(length));
            }
            break;
        }
        case RecordBoundSheet: {
            // Stream offset of the sheet's BOF, visibility, sheet type: 0 a
            // worksheet, 1 an Excel 4.0 macro sheet, which Excel counts among
            // the worksheets; chart and VB module sheets are left out.
            // (An Excel 4.0 workbook's hold only the names: see below.)
            quint32 offset = 0;
            quint8 visibility = 0, type = 0;
            constexpr quint8 kWorksheet = 0, kMacroSheet = 1;
            if (context.biffVersion >= 5 && fields.readUInt32(offset) && fields.readUInt8(visibility) && fields.readUInt8(type)
                && (type == kWorksheet || type == kMacroSheet)) {
                m_sheetOffsets.append(qint64(offset));
                // Then the sheet's name; one that cannot be read is left unnamed.
                QString name;
                const bool named = context.biffVersion >= 8 ? fields.readUnicodeString(1, name)
                                                            : fields.readByteString(1, context.codec, name);
                m_sheetNames.append(named ? name : QString());
            }
            break;
        }
        case RecordSst: {
            // Total and unique counts, then the unique strings. A damaged
            // table keeps the strings read before the damage.
            quint32 total = 0, unique = 0;
            if (!fields.readUInt32(total) || !fields.readUInt32(unique))
                break;
            QString text;
            for (quint32 i = 0; i < unique && fields.readUnicodeString(2, text); ++i)
                context.sharedStrings.append(text);
            break;
        }
        default:
            break;
        }
    }
    // BIFF2 cells name their FORMAT record themselves: the kinds are by
    // format there, by XF in the later versions.
    if (context.biffVersion == 2) {
        xfFormats.clear();
        for (int format = 0; format < 64; ++format)
            xfFormats.append(quint16(format));
    }
    context.formatKinds.reserve(xfFormats.size());
    for (quint16 format : qAsConst(xfFormats))
        context.formatKinds.append(formats.contains(format) ? formats.value(format) : builtInNumberFormatKind(format));
    return true;
}

std::unique_ptr<SheetStream> XlsWorkbook::openStream(int sheet, QString&)
{
    return std::make_unique<XlsSheetStream>(m_file, m_stream, m_source, m_context, m_sheetOffsets.at(sheet));
}

// The DIMENSION record also counts blank cells that carry only formatting:
// the used range comes from a pass over the cells instead, which past the
// cache reads numbers as positions only.
void XlsWorkbook::positionsOnly(SheetStream& stream)
{
    static_cast<XlsSheetStream&>(stream).setWithText(false);
}

std::unique_ptr<WorkbookSource> openXlsWorkbook(const QString& path, QString& error)
{
    return XlsWorkbook::open(path, error);
}

} // namespace formats
