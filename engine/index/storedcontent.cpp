#include "engine/index/storedcontent.h"

#include "engine/keywordmatching.h"
#include "formats/common/readbudget.h"
#include "formats/formatregistry.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace fileindex {

namespace {

constexpr quint32 kFormatMagic = 0x44564958; // "DVIX"
constexpr quint16 kFormatVersion = 1;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A stored workbook handed back to the searcher: every answer as the
// workbook's own source gave it when the file was read.
class StoredWorkbook : public formats::WorkbookSource
{
public:
    explicit StoredWorkbook(const StoredContent& content) : m_content(content) {}

    int sheetCount() const override { return m_content.sheets.size(); }
    bool usedRange(int sheet, formats::CellRange& range, QString& error) override
    {
        const StoredSheet& stored = m_content.sheets.at(sheet);
        range = stored.range;
        error = stored.rangeError;
        return stored.rangeRead;
    }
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
        bool next(formats::SheetCell& cell) override
        {
            if (m_next >= m_cells.size())
                return false;
            cell = m_cells.at(m_next++);
            return true;
        }

    private:
        const QVector<formats::SheetCell>& m_cells;
        int m_next = 0;
    };

    const StoredContent& m_content;
};

// The path the format readers are given: the name itself when it survives
// the trip to a QString and back, else the open descriptor's name.
QString readerPathFor(const QByteArray& path, int fd)
{
    const QString decoded = QFile::decodeName(path);
    if (QFile::encodeName(decoded) == path)
        return decoded;
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

void readWorkbook(formats::WorkbookSource& workbook, StoredContent& content, const std::atomic<bool>& stop)
{
    content.kind = ContentKind::Workbook;
    content.workbookFailures = workbook.workbookFailures();
    const int count = workbook.sheetCount();
    for (int sheet = 0; sheet < count && !stop.load(std::memory_order_relaxed); ++sheet) {
        StoredSheet stored;
        stored.rangeRead = workbook.usedRange(sheet, stored.range, stored.rangeError);
        stored.name = workbook.sheetName(sheet);
        // The cells are read where the searcher would read them: a range
        // with cells in it.
        if (stored.range.rowCount > 0 && stored.range.columnCount > 0) {
            const std::unique_ptr<formats::SheetStream> cells = workbook.openSheet(sheet, stored.openError);
            stored.opened = cells != nullptr;
            formats::SheetCell cell;
            while (cells && !stop.load(std::memory_order_relaxed) && cells->next(cell))
                stored.cells.append(cell);
        }
        content.sheets.append(std::move(stored));
    }
}

void failWith(StoredContent& content, const QString& error)
{
    content = StoredContent();
    content.kind = ContentKind::Failed;
    content.error = error.isEmpty() ? QStringLiteral("the file could not be opened") : error;
}

void writeFailures(QDataStream& out, const formats::PartFailures& failures)
{
    out << qint32(failures.size());
    for (const formats::PartFailure& failure : failures)
        out << failure.part << failure.reason;
}

bool readFailures(QDataStream& in, formats::PartFailures& failures)
{
    qint32 count = 0;
    in >> count;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        formats::PartFailure failure;
        in >> failure.part >> failure.reason;
        failures.append(failure);
    }
    return count >= 0 && in.status() == QDataStream::Ok;
}

void writeStories(QDataStream& out, const QVector<formats::DocumentText::StoryStart>& stories)
{
    out << qint32(stories.size());
    for (const auto& story : stories)
        out << qint32(story.offset) << story.name;
}

bool readStories(QDataStream& in, QVector<formats::DocumentText::StoryStart>& stories)
{
    qint32 count = 0;
    in >> count;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        formats::DocumentText::StoryStart story;
        qint32 offset = 0;
        in >> offset >> story.name;
        story.offset = offset;
        stories.append(story);
    }
    return count >= 0 && in.status() == QDataStream::Ok;
}

QDataStream& operator<<(QDataStream& out, const formats::CellRange& range)
{
    return out << qint32(range.firstRow) << qint32(range.firstColumn) << qint32(range.rowCount)
               << qint32(range.columnCount) << qint64(range.storedCells);
}
QDataStream& operator>>(QDataStream& in, formats::CellRange& range)
{
    qint32 firstRow = 0, firstColumn = 0, rows = 0, columns = 0;
    qint64 stored = 0;
    in >> firstRow >> firstColumn >> rows >> columns >> stored;
    range = {firstRow, firstColumn, rows, columns, stored};
    return in;
}

} // namespace

bool identityOf(const QByteArray& path, FileIdentity& identity, QString& error)
{
    struct stat status;
    if (::stat(path.constData(), &status) != 0) {
        error = systemReason(errno);
        return false;
    }
    identity.device = qint64(status.st_dev);
    identity.inode = qint64(status.st_ino);
    identity.size = qint64(status.st_size);
    identity.modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    identity.changedNs = qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return true;
}

QByteArray StoredContent::serialize() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kFormatMagic << kFormatVersion << quint8(kind);
    switch (kind) {
    case ContentKind::Failed:
        out << error;
        break;
    case ContentKind::Live:
        break;
    case ContentKind::Text:
        out << bytes;
        break;
    case ContentKind::Document:
        out << document.text;
        writeFailures(out, document.failures);
        writeStories(out, document.stories);
        out << document.pageName;
        break;
    case ContentKind::Workbook:
        writeFailures(out, workbookFailures);
        out << qint32(sheets.size());
        for (const StoredSheet& sheet : sheets) {
            out << sheet.name << sheet.rangeRead << sheet.range << sheet.rangeError << sheet.opened
                << sheet.openError << qint32(sheet.cells.size());
            for (const formats::SheetCell& cell : sheet.cells)
                out << qint32(cell.row) << qint32(cell.column) << cell.value;
        }
        break;
    }
    return data;
}

bool StoredContent::deserialize(const QByteArray& data, StoredContent& content)
{
    content = StoredContent();
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0;
    quint16 version = 0;
    quint8 kind = 0;
    in >> magic >> version >> kind;
    if (magic != kFormatMagic || version != kFormatVersion)
        return false;
    content.kind = ContentKind(kind);
    switch (content.kind) {
    case ContentKind::Failed:
        in >> content.error;
        break;
    case ContentKind::Live:
        break;
    case ContentKind::Text:
        in >> content.bytes;
        break;
    case ContentKind::Document:
        in >> content.document.text;
        if (!readFailures(in, content.document.failures) || !readStories(in, content.document.stories))
            return false;
        in >> content.document.pageName;
        break;
    case ContentKind::Workbook: {
        qint32 sheetCount = 0;
        if (!readFailures(in, content.workbookFailures))
            return false;
        in >> sheetCount;
        if (sheetCount < 0 || in.status() != QDataStream::Ok)
            return false;
        for (qint32 s = 0; s < sheetCount && in.status() == QDataStream::Ok; ++s) {
            StoredSheet sheet;
            qint32 cellCount = 0;
            in >> sheet.name >> sheet.rangeRead >> sheet.range >> sheet.rangeError >> sheet.opened
                >> sheet.openError >> cellCount;
            if (cellCount < 0)
                return false;
            for (qint32 c = 0; c < cellCount && in.status() == QDataStream::Ok; ++c) {
                qint32 row = 0, column = 0;
                formats::SheetCell cell;
                in >> row >> column >> cell.value;
                cell.row = row;
                cell.column = column;
                sheet.cells.append(std::move(cell));
            }
            content.sheets.append(std::move(sheet));
        }
        break;
    }
    default:
        return false;
    }
    return in.status() == QDataStream::Ok && in.atEnd();
}

QString StoredContent::filterText() const
{
    QString text;
    if (kind == ContentKind::Document) {
        keywordmatching::lowerInto(document.text, text);
        return text;
    }
    if (kind != ContentKind::Workbook)
        return text;
    QString lowered;
    for (const StoredSheet& sheet : sheets) {
        for (const formats::SheetCell& cell : sheet.cells) {
            keywordmatching::lowerInto(cell.value, lowered);
            text += lowered;
            text += QLatin1Char('\n');
        }
    }
    return text;
}

namespace {

// Three code points packed in one number, 21 bits each.
using PackedTrigram = quint64;

void addTrigrams(const QString& lowered, std::unordered_set<PackedTrigram>& trigrams)
{
    const QVector<uint> characters = lowered.toUcs4();
    for (int i = 0; i + 3 <= characters.size(); ++i) {
        const uint a = characters[i], b = characters[i + 1], c = characters[i + 2];
        if (a <= 1 || b <= 1 || c <= 1)
            continue;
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
            for (const formats::SheetCell& cell : sheet.cells) {
                keywordmatching::lowerInto(cell.value, lowered);
                addTrigrams(lowered, trigrams);
            }
        }
    }
    QByteArray terms;
    terms.reserve(int(trigrams.size()) * 4);
    for (const PackedTrigram trigram : trigrams) {
        if (!terms.isEmpty())
            terms += kTrigramSeparator;
        terms += utf8Of(trigram);
    }
    return terms;
}

QList<QByteArray> StoredContent::trigramsOf(const QString& loweredKeyword)
{
    std::unordered_set<PackedTrigram> trigrams;
    addTrigrams(loweredKeyword, trigrams);
    QList<QByteArray> list;
    for (const PackedTrigram trigram : trigrams)
        list.append(utf8Of(trigram));
    return list;
}

StoredContent readContent(const filesearch::FileToSearch& file, const std::atomic<bool>& stop)
{
    StoredContent content;
    int fd;
    do {
        fd = ::open(file.path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    const Descriptor descriptor(fd);
    if (fd < 0) {
        failWith(content, systemReason(errno));
        return content;
    }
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
        switch (file.family) {
        case fileextension::Family::Text: {
            if (status.st_size > kLargestKeptText) {
                content.kind = ContentKind::Live;
                return content;
            }
            content.kind = ContentKind::Text;
            char buffer[1 << 16];
            for (;;) {
                const ssize_t count = ::read(fd, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count < 0) {
                    failWith(content, QStringLiteral("read error: ") + systemReason(errno));
                    return content;
                }
                if (count == 0)
                    break;
                content.bytes.append(buffer, int(count));
                if (content.bytes.size() > kLargestKeptText) {
                    content = StoredContent();
                    content.kind = ContentKind::Live;
                    return content;
                }
            }
            return content;
        }
        case fileextension::Family::Spreadsheet: {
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
        case fileextension::Family::WordProcessor: {
            formats::OpenedFile opened =
                formats::open(readerPathFor(file.path, fd), file.extension, formats::Reader::WordProcessor);
            content.kind = ContentKind::Document;
            if (!opened.isOpen())
                failWith(content, opened.error);
            else
                content.document = std::move(opened.document);
            return content;
        }
        case fileextension::Family::Container:
            // Archives and mail are searched member by member from disk.
            content.kind = ContentKind::Live;
            return content;
        case fileextension::Family::None:
            break;
        }
    } catch (const std::bad_alloc&) {
        failWith(content, formats::budgetreason::outOfMemory());
        return content;
    }
    failWith(content, QStringLiteral("not a file of a searched family"));
    return content;
}

filesearch::FileOutcome searchContent(filesearch::FileSearcher& searcher, const StoredContent& content,
                                      const filesearch::FileToSearch& file, const std::atomic<bool>& stop)
{
    switch (content.kind) {
    case ContentKind::Live:
        return searcher.search(file, stop);
    case ContentKind::Text: {
        // The kept bytes are searched through an anonymous memory file, by
        // the same descriptor path as the file on disk.
        const Descriptor memory(::memfd_create("dorvale-text", MFD_CLOEXEC));
        filesearch::FileOutcome outcome = searcher.emptyOutcome();
        if (memory.get() < 0) {
            outcome.error = systemReason(errno);
            return outcome;
        }
        qint64 written = 0;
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
        return searcher.searchOpenedText(memory.get(), stop);
    }
    case ContentKind::Workbook: {
        StoredWorkbook workbook(content);
        return searcher.searchReadWorkbook(workbook, stop);
    }
    case ContentKind::Document:
        return searcher.searchReadDocument(content.document, stop);
    case ContentKind::Failed:
        break;
    }
    filesearch::FileOutcome outcome = searcher.emptyOutcome();
    outcome.error = content.error;
    return outcome;
}

} // namespace fileindex
