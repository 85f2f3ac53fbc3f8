/*
 * Makes a copy of what a file holds, packs it into bytes, and later searches the copy in place of
 * the file. readContent fills a StoredContent by the file's reader type; serialize and
 * compressContent turn it into bytes, decompressContent and deserialize bring it back, and
 * searchContent passes it to a FileSearcher. Live content carries no copy and sends searchContent
 * back to the file on disk. filterTrigrams and trigramsOf cut content and keywords with the same
 * helpers, so their terms can be compared byte for byte. The functions share no changing state and
 * work on their arguments alone.
 */
#include "engine/index/storedcontent.h"

#include "engine/directorywalker.h"
#include "engine/filedescriptor.h"

#include "engine/keywordmatching.h"
#include "formats/common/readbudget.h"
#include "formats/formatregistry.h"

#include <QFile>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <zstd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <type_traits>
#include <unordered_set>

namespace fileindex {

namespace {

// Written low byte first like the other numbers, so the stored bytes begin 58 49 56 44.
constexpr quint32 kFormatMagic = 0x44564958; // "DVIX"
// deserialize accepts only this exact number. A change to the order, width or meaning of what
// serialize writes needs a new value here, or old data would be read in the wrong layout.
constexpr quint16 kFormatVersion = 2;

// A stored workbook handed back to the searcher: every answer as the
// workbook's own source gave it when the file was read.
class StoredWorkbook : public formats::WorkbookSource
{
public:
    // Keeps a reference, not a copy: the content must outlive this object and each stream that
    // openSheet hands out.
    explicit StoredWorkbook(const StoredContent& content) : m_content(content) {}

    int sheetCount() const override { return m_content.sheets.size(); }
    bool usedRange(int sheet, formats::CellRange& range, QString& error) override
    {
        const StoredSheet& stored = m_content.sheets.at(sheet);
        range = stored.range;
        error = stored.rangeError;
        return stored.rangeRead;
    }
    // A sheet whose range had no cells was not opened by readWorkbook, so it gives null here with
    // an empty error. A sheet its source failed to open gives null with the reason kept from that
    // time.
    std::unique_ptr<formats::SheetStream> openSheet(int sheet, QString& error) override
    {
        const StoredSheet& stored = m_content.sheets.at(sheet);
        if (!stored.opened) {
            error = stored.openError;
            return nullptr;
        }
        return std::make_unique<Cells>(stored.cells);
    }
    QString sheetName(int sheet) const override { return m_content.sheets.at(sheet).name; }
    formats::PartFailures workbookFailures() const override { return m_content.workbookFailures; }

private:
    class Cells : public formats::SheetStream
    {
    public:
        explicit Cells(const QVector<formats::SheetCell>& cells) : m_cells(cells) {}
        // Copies out one cell in stored order; at the end it returns false and leaves cell as it
        // was.
        bool next(formats::SheetCell& cell) override
        {
            if (m_next >= m_cells.size())
                return false;
            cell = m_cells.at(m_next++);
            return true;
        }

    private:
        // Refers to the vector inside the StoredContent, so opening a sheet copies no cells.
        const QVector<formats::SheetCell>& m_cells;
        int m_next = 0;
    };

    const StoredContent& m_content;
};

// Asks the source for everything in one pass and keeps errors beside the sheet they belong to, so
// one bad sheet doesn't fail the workbook. Once stop is set, the sheets and cells read so far are
// all the content holds.
void readWorkbook(formats::WorkbookSource& workbook, StoredContent& content, const std::atomic<bool>& stop)
{
    content.kind = ContentKind::Workbook;
    content.workbookFailures = workbook.workbookFailures();
    const int count = workbook.sheetCount();
    for (int sheet = 0; sheet < count && !stop.load(std::memory_order_relaxed); ++sheet) {
        StoredSheet stored;
        // Must come before the cells are read: the range filled in here decides whether the sheet
        // is opened at all.
        stored.rangeRead = workbook.usedRange(sheet, stored.range, stored.rangeError);
        stored.name = workbook.sheetName(sheet);
        // The cells are read where the searcher would read them: a range
        // with cells in it.
        if (stored.range.rowCount > 0 && stored.range.columnCount > 0) {
            const std::unique_ptr<formats::SheetStream> cells = workbook.openSheet(sheet, stored.openError);
            // Records a refusal apart from an empty sheet: both have no cells, but only the
            // refused one has opened false.
            stored.opened = cells != nullptr;
            formats::SheetCell cell;
            while (cells && !stop.load(std::memory_order_relaxed) && cells->next(cell))
                stored.cells.append(cell);
        }
        content.sheets.append(std::move(stored));
    }
}

// Starts from a fresh StoredContent so that nothing read before the failure stays beside the
// error. An empty reason is replaced by a general one, so Failed content set here has a text to
// show.
void failWith(StoredContent& content, const QString& error)
{
    content = StoredContent();
    content.kind = ContentKind::Failed;
    content.error = error.isEmpty() ? QStringLiteral("the file could not be opened") : error;
}

// The stored form: little-endian numbers, strings as their UTF-16 length
// and code units, read straight from memory with every length checked.
class ByteWriter
{
public:
    explicit ByteWriter(QByteArray& out) : m_out(out) {}
    template <typename T>
    void number(T value)
    {
        static_assert(std::is_integral<T>::value, "a number");
        char bytes[sizeof(T)];
        // Shifts rather than copying memory, so the bytes are the same on any processor. A
        // negative value keeps its low bytes: qint32 -1 becomes ff ff ff ff and reads back as -1.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bytes[i] = char((quint64(value) >> (8 * i)) & 0xff);
        m_out.append(bytes, int(sizeof(T)));
    }
    void string(const QString& text)
    {
        // The length counts UTF-16 units, not bytes or characters: "ab" takes 4 + 2 * 2 = 8 bytes,
        // and a character outside the basic plane counts as two units.
        number(qint32(text.size()));
        for (const QChar c : text)
            number(quint16(c.unicode()));
    }
    void bytes(const QByteArray& data)
    {
        number(qint32(data.size()));
        m_out.append(data);
    }

private:
    QByteArray& m_out;
};

// Failure is sticky: after the first read that doesn't fit, numbers come back as zero and strings
// as empty, and the position stays put. Callers can therefore read a whole run of fields and test
// ok() once. The data must outlive the reader, which keeps only pointers into it.
class ByteReader
{
public:
    explicit ByteReader(const QByteArray& data)
        : m_at(reinterpret_cast<const unsigned char*>(data.constData())), m_end(m_at + data.size())
    {
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_at == m_end; }
    template <typename T>
    T number()
    {
        // The bytes are checked before any is touched, so a cut-off number gives zero rather than
        // a read past the end.
        if (!take(sizeof(T)))
            return T();
        quint64 value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value |= quint64(m_at[i]) << (8 * i);
        m_at += sizeof(T);
        return T(value);
    }
    // A count of things that take at least unit bytes each: no more than
    // the bytes left can hold.
    qint32 count(std::size_t unit)
    {
        const qint32 n = number<qint32>();
        // With 100 bytes left and a unit of 8, a count of 20 would need 160 bytes and is refused.
        // This keeps a damaged count from causing a huge reserve or a long loop in the callers.
        if (n < 0 || std::size_t(n) * unit > std::size_t(m_end - m_at))
            m_ok = false;
        return m_ok ? n : 0;
    }
    QString string()
    {
        // A failed count gives length 0, so the loop and the step forward below do nothing and an
        // empty string results.
        const qint32 length = count(2);
        QString text(length, Qt::Uninitialized);
        QChar* out = text.data();
        for (qint32 i = 0; i < length; ++i)
            out[i] = QChar(ushort(m_at[2 * i] | (m_at[2 * i + 1] << 8)));
        m_at += 2 * length;
        return text;
    }
    QByteArray bytes()
    {
        const qint32 length = count(1);
        QByteArray data(reinterpret_cast<const char*>(m_at), length);
        m_at += length;
        return data;
    }

private:
    bool take(std::size_t size)
    {
        if (!m_ok || std::size_t(m_end - m_at) < size)
            m_ok = false;
        return m_ok;
    }
    const unsigned char* m_at;
    const unsigned char* m_end;
    bool m_ok = true;
};

void writeFailures(ByteWriter& out, const formats::PartFailures& failures)
{
    out.number(qint32(failures.size()));
    for (const formats::PartFailure& failure : failures) {
        out.string(failure.part);
        out.string(failure.reason);
    }
}

void readFailures(ByteReader& in, formats::PartFailures& failures)
{
    // Each failure is two strings, and an empty string still takes its 4-byte length, so 8 bytes
    // is the least one can take.
    const qint32 count = in.count(8);
    for (qint32 i = 0; i < count && in.ok(); ++i) {
        formats::PartFailure failure;
        failure.part = in.string();
        failure.reason = in.string();
        failures.append(failure);
    }
}

void writeRange(ByteWriter& out, const formats::CellRange& range)
{
    out.number(qint32(range.firstRow));
    out.number(qint32(range.firstColumn));
    out.number(qint32(range.rowCount));
    out.number(qint32(range.columnCount));
    out.number(qint64(range.storedCells));
}

// Reads the fields in the order writeRange puts them, 24 bytes in all: four 4-byte numbers and one
// of 8. The two must change together.
formats::CellRange readRange(ByteReader& in)
{
    formats::CellRange range;
    range.firstRow = in.number<qint32>();
    range.firstColumn = in.number<qint32>();
    range.rowCount = in.number<qint32>();
    range.columnCount = in.number<qint32>();
    range.storedCells = in.number<qint64>();
    return range;
}

} // namespace

// Sizes the buffer for the worst case first, then trims it to what was written. Any zstd error is
// thrown as std::bad_alloc, so callers get either a whole frame or an exception.
QByteArray compressContent(const QByteArray& serialized)
{
    QByteArray compressed(int(ZSTD_compressBound(std::size_t(serialized.size()))), Qt::Uninitialized);
    const std::size_t size = ZSTD_compress(compressed.data(), std::size_t(compressed.size()), serialized.constData(),
                                           std::size_t(serialized.size()), 1);
    if (ZSTD_isError(size))
        throw std::bad_alloc();
    compressed.resize(int(size));
    return compressed;
}

// An empty result can only mean failure for data made by serialize, whose shortest form is 7
// bytes: 4 for the magic number, 2 for the version and 1 for the kind.
QByteArray decompressContent(const QByteArray& compressed)
{
    const unsigned long long size = ZSTD_getFrameContentSize(compressed.constData(), std::size_t(compressed.size()));
    // The size comes from the frame's own header and is tested before memory is set aside for it.
    // The limit of 2147483647 is the largest value that survives the cast to int below.
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (1ull << 31) - 1)
        return QByteArray();
    QByteArray serialized(int(size), Qt::Uninitialized);
    const std::size_t written = ZSTD_decompress(serialized.data(), std::size_t(size), compressed.constData(),
                                                std::size_t(compressed.size()));
    // A frame that unpacks to fewer bytes than it announced is refused too, since the rest of the
    // buffer would be uninitialized.
    if (ZSTD_isError(written) || written != size)
        return QByteArray();
    return serialized;
}

// On failure identity is left untouched and error holds the reason.
bool identityOf(const filesearch::FileToSearch& file, FileIdentity& identity, QString& error)
{
    struct stat status;
    const int found = file.directory && file.directory->descriptor() >= 0
                          ? ::fstatat(file.directory->descriptor(), file.name.constData(), &status, 0)
                          : ::stat(file.path.constData(), &status);
    if (found != 0) {
        error = systemReason(errno);
        return false;
    }
    identity.device = qint64(status.st_dev);
    identity.inode = qint64(status.st_ino);
    identity.size = qint64(status.st_size);
    // Seconds and nanoseconds are joined in one number: 5 s and 7 ns give 5000000007. Two writes
    // within the same second can thus still differ.
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // The status change time moves even when a program sets the modification time back, so a
    // rewrite hidden that way still alters the identity.
    identity.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
}

// The order of the writes is the format: deserialize reads the same fields in the same order, with
// no names or tags between them. Only the fields that belong to the kind are written; Live and
// Binary end after the 7-byte head.
QByteArray StoredContent::serialize() const
{
    QByteArray data;
    ByteWriter out(data);
    out.number(kFormatMagic);
    out.number(kFormatVersion);
    out.number(quint8(kind));
    switch (kind) {
    case ContentKind::Failed:
        out.string(error);
        break;
    case ContentKind::Live:
    case ContentKind::Binary:
        break;
    case ContentKind::Text:
        out.bytes(bytes);
        break;
    case ContentKind::Document:
        out.string(document.text);
        writeFailures(out, document.failures);
        out.number(qint32(document.stories.size()));
        for (const auto& story : document.stories) {
            out.number(qint32(story.offset));
            out.string(story.name);
        }
        out.string(document.pageName);
        break;
    case ContentKind::Workbook:
        writeFailures(out, workbookFailures);
        out.number(qint32(sheets.size()));
        for (const StoredSheet& sheet : sheets) {
            out.string(sheet.name);
            out.number(quint8(sheet.rangeRead));
            writeRange(out, sheet.range);
            out.string(sheet.rangeError);
            out.number(quint8(sheet.opened));
            out.string(sheet.openError);
            out.number(qint32(sheet.cells.size()));
            for (const formats::SheetCell& cell : sheet.cells) {
                out.number(qint32(cell.row));
                out.number(qint32(cell.column));
                out.string(cell.value);
            }
        }
        break;
    }
    return data;
}

// On false, content may hold the part read before the fault and must not be used.
bool StoredContent::deserialize(const QByteArray& data, StoredContent& content)
{
    content = StoredContent();
    ByteReader in(data);
    if (in.number<quint32>() != kFormatMagic || in.number<quint16>() != kFormatVersion || !in.ok())
        return false;
    // Data cut off before this byte gives kind 0, which matches no case and ends in the default
    // branch.
    content.kind = ContentKind(in.number<quint8>());
    switch (content.kind) {
    case ContentKind::Failed:
        content.error = in.string();
        break;
    case ContentKind::Live:
    case ContentKind::Binary:
        break;
    case ContentKind::Text:
        content.bytes = in.bytes();
        break;
    case ContentKind::Document: {
        content.document.text = in.string();
        readFailures(in, content.document.failures);
        // A story takes at least 8 bytes: its 4-byte offset and the 4-byte length of its name.
        const qint32 stories = in.count(8);
        for (qint32 i = 0; i < stories && in.ok(); ++i) {
            formats::DocumentText::StoryStart story;
            story.offset = in.number<qint32>();
            story.name = in.string();
            content.document.stories.append(story);
        }
        content.document.pageName = in.string();
        break;
    }
    case ContentKind::Workbook: {
        readFailures(in, content.workbookFailures);
        // Here 4 is only a low bound that keeps the reserve in proportion to the data; a sheet
        // with empty strings and no cells takes 42 bytes.
        const qint32 sheetCount = in.count(4);
        content.sheets.reserve(sheetCount);
        for (qint32 s = 0; s < sheetCount && in.ok(); ++s) {
            StoredSheet sheet;
            sheet.name = in.string();
            sheet.rangeRead = in.number<quint8>() != 0;
            sheet.range = readRange(in);
            sheet.rangeError = in.string();
            sheet.opened = in.number<quint8>() != 0;
            sheet.openError = in.string();
            // Row, column and the length of the value take 4 bytes each, so a cell takes at least
            // 12.
            const qint32 cellCount = in.count(12);
            sheet.cells.reserve(cellCount);
            for (qint32 c = 0; c < cellCount && in.ok(); ++c) {
                formats::SheetCell cell;
                cell.row = in.number<qint32>();
                cell.column = in.number<qint32>();
                cell.value = in.string();
                sheet.cells.append(std::move(cell));
            }
            content.sheets.append(std::move(sheet));
        }
        break;
    }
    default:
        return false;
    }
    // Leftover bytes are refused as well as missing ones: they mean the data doesn't follow this
    // layout.
    return in.ok() && in.atEnd();
}

namespace {

// Three code points packed in one number, 21 bits each.
using PackedTrigram = quint64;

// Works on code points, so a surrogate pair counts as one character. Text shorter than three
// characters adds nothing, and a repeated trigram is kept once.
void addTrigrams(const QString& lowered, std::unordered_set<PackedTrigram>& trigrams)
{
    const QVector<uint> characters = lowered.toUcs4();
    for (int i = 0; i + 3 <= characters.size(); ++i) {
        const uint a = characters[i], b = characters[i + 1], c = characters[i + 2];
        // A window is dropped when any of its three characters is U+0000 or U+0001, but the scan
        // goes on: "abc", U+0001, "def" gives just "abc" and "def". A trigram holding U+0001 would
        // otherwise be split at the separator.
        if (a <= 1 || b <= 1 || c <= 1)
            continue;
        // The highest code point, 0x10FFFF, fits in 21 bits, so three take 63 bits and never
        // overlap. utf8Of undoes this with the same shifts.
        trigrams.insert((PackedTrigram(a) << 42) | (PackedTrigram(b) << 21) | PackedTrigram(c));
    }
}

QByteArray utf8Of(PackedTrigram trigram)
{
    const uint characters[3] = {uint(trigram >> 42), uint((trigram >> 21) & 0x1fffff), uint(trigram & 0x1fffff)};
    return QString::fromUcs4(characters, 3).toUtf8();
}

} // namespace

QByteArray StoredContent::filterTrigrams() const
{
    std::unordered_set<PackedTrigram> trigrams;
    QString lowered;
    if (kind == ContentKind::Document) {
        keywordmatching::lowerInto(document.text, lowered);
        addTrigrams(lowered, trigrams);
    } else if (kind == ContentKind::Workbook) {
        for (const StoredSheet& sheet : sheets) {
            // Each cell is cut on its own, so no trigram spans two cells: "ab" beside "cd" gives
            // none.
            for (const formats::SheetCell& cell : sheet.cells) {
                keywordmatching::lowerInto(cell.value, lowered);
                addTrigrams(lowered, trigrams);
            }
        }
    }
    QByteArray terms;
    // Four bytes fit three ASCII characters and a separator; other text simply makes the array
    // grow.
    terms.reserve(int(trigrams.size()) * 4);
    for (const PackedTrigram trigram : trigrams) {
        if (!terms.isEmpty())
            terms += kTrigramSeparator;
        terms += utf8Of(trigram);
    }
    return terms;
}

// "abcd" gives "abc" and "bcd", in no fixed order. A keyword of fewer than three characters gives
// an empty list, which means the filter can't judge it, not that nothing matches.
QList<QByteArray> StoredContent::trigramsOf(const QString& loweredKeyword)
{
    std::unordered_set<PackedTrigram> trigrams;
    addTrigrams(loweredKeyword, trigrams);
    QList<QByteArray> list;
    for (const PackedTrigram trigram : trigrams)
        list.append(utf8Of(trigram));
    return list;
}

// Failures are returned as content of kind Failed rather than thrown or reported apart. Only the
// workbook branch looks at stop, and when stopped it returns the part read so far with no mark of
// it, so the caller has to check stop itself before keeping the result.
StoredContent readContent(const filesearch::FileToSearch& file, const std::atomic<bool>& stop)
{
    StoredContent content;
    // Opened as the live search opens it (by its folder's handle where the
    // walk kept one).
    const int fd = filesearch::openFileToSearch(file);
    // Holds fd until the function returns; none of the return paths below closes it by hand.
    const FileDescriptor descriptor(fd);
    if (fd < 0) {
        failWith(content, systemReason(errno));
        return content;
    }
    // Asked of the open descriptor, not the path, so the type and size belong to the very file
    // that is read below even if the path is replaced meanwhile.
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        failWith(content, systemReason(errno));
        return content;
    }
    if (!S_ISREG(status.st_mode)) {
        failWith(content, QStringLiteral("not a regular file"));
        return content;
    }
    try {
        switch (file.reader) {
        case formats::Reader::Text: {
            // Spares reading a file already known to be too large. One of exactly 67108864 bytes
            // is still kept.
            if (status.st_size > kLargestKeptText) {
                content.kind = ContentKind::Live;
                return content;
            }
            content.kind = ContentKind::Text;
            char buffer[1 << 16];
            for (;;) {
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                // A signal that interrupts the read is no error; the same read is tried again.
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0) {
                    failWith(content, QStringLiteral("read error: ") + systemReason(errno));
                    return content;
                }
                if (count == 0)
                    break;
                content.bytes.append(buffer, int(count));
                // Checked again while reading, because a file can grow after fstat or report a
                // size smaller than what it yields.
                if (content.bytes.size() > kLargestKeptText) {
                    content = StoredContent();
                    content.kind = ContentKind::Live;
                    return content;
                }
            }
            // Only a file taken as text by its content gets this test. Its bytes are then dropped,
            // since the kind alone is enough for searchContent to answer.
            if (file.textByContent && filesearch::startLooksBinary(content.bytes.constData(),
                                                                   std::size_t(content.bytes.size()))) {
                content = StoredContent();
                content.kind = ContentKind::Binary;
            }
            return content;
        }
        case formats::Reader::Spreadsheet: {
            formats::OpenedFile opened =
                formats::open(readerPathFor(file.path, fd), file.extension, formats::Reader::Spreadsheet);
            if (!opened.isOpen()) {
                failWith(content, opened.error);
                return content;
            }
            const std::unique_ptr<formats::WorkbookSource> workbook = std::move(opened.workbook);
            readWorkbook(*workbook, content, stop);
            return content;
        }
        case formats::Reader::WordProcessor: {
            formats::OpenedFile opened =
                formats::open(readerPathFor(file.path, fd), file.extension, formats::Reader::WordProcessor);
            content.kind = ContentKind::Document;
            // failWith also replaces the Document kind set above with Failed.
            if (!opened.isOpen())
                failWith(content, opened.error);
            else
                content.document = std::move(opened.document);
            return content;
        }
        case formats::Reader::Container:
            // Archives and mail are searched member by member from disk.
            content.kind = ContentKind::Live;
            return content;
        case formats::Reader::None:
            break;
        }
    } catch (const std::bad_alloc&) {
        // Memory running out in any branch ends here; the partly built copy is dropped and the
        // file is kept as failed with that reason.
        failWith(content, formats::budgetreason::outOfMemory());
        return content;
    }
    // Reached for Reader::None, or for a reader value that has no case above.
    failWith(content, QStringLiteral("not a file of a searched family"));
    return content;
}

// file is used only for Live content; the other kinds are answered from content alone, whatever is
// on disk by then.
filesearch::FileOutcome searchContent(filesearch::FileSearcher& searcher, const StoredContent& content,
                                      const filesearch::FileToSearch& file, const std::atomic<bool>& stop)
{
    switch (content.kind) {
    case ContentKind::Live:
        return searcher.search(file, stop);
    case ContentKind::Binary: {
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        outcome.binary = true;
        return outcome;
    }
    case ContentKind::Text: {
        // The kept bytes are searched through an anonymous memory file, by
        // the same descriptor path as the file on disk.
        const FileDescriptor memory(::memfd_create("dorvale-text", MFD_CLOEXEC));
        // Carries the reason if the memory file can't be made or filled; otherwise the searcher's
        // own outcome is returned.
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        if (memory.get() < 0) {
            outcome.error = systemReason(errno);
            return outcome;
        }
        qint64 written = 0;
        // A write may take fewer bytes than offered, so the loop goes on from where the last one
        // ended. Empty text skips it and searches an empty memory file.
        while (written < content.bytes.size()) {
            const ssize_t count =
                ::write(memory.get(), content.bytes.constData() + written, std::size_t(content.bytes.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                outcome.error = systemReason(errno);
                return outcome;
            }
            written += count;
        }
        ::lseek(memory.get(), 0, SEEK_SET);
        // The rewind just before this matters because the writes leave the offset at the end,
        // where a plain read would find nothing.
        return searcher.searchOpenedText(memory.get(), stop);
    }
    case ContentKind::Workbook: {
        // Only a view over content, with no cells copied; it has to live until the search returns.
        StoredWorkbook workbook(content);
        return searcher.searchReadWorkbook(workbook, stop);
    }
    case ContentKind::Document:
        return searcher.searchReadDocument(content.document, stop);
    case ContentKind::Failed:
        break;
    }
    // Failed content gives the reason kept when the file was read, without trying the file again.
    filesearch::FileOutcome outcome = searcher.emptyOutcome();
    outcome.error = content.error;
    return outcome;
}

} // namespace fileindex
