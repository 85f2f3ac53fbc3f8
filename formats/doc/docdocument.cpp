#include "formats/doc/docdocument.h"

#include "formats/formatregistry.h"
#include "formats/common/olecompound.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace automation::native {

namespace doc {

namespace {

constexpr quint16 kWordIdentifier = 0xA5EC;
constexpr quint16 kFirstWord97Version = 0x00C1;
// Older word processors: Word 6.0/95 (in a compound file like Word 97),
// Word 2 and Word for DOS or Write (plain files, no compound file).
constexpr quint16 kWord6Identifier = 0xA5DC;
constexpr quint16 kWord2Identifier = 0xA5DB;
constexpr quint16 kWordDosIdentifier = 0xBE31;
constexpr quint16 kFirstWord6Version = 0x0065;

const char* const kOldVersionMessage = "documents of word processors before 1997 are not read";

// FibBase flags at offset 0x0A.
constexpr quint16 kFlagWhichTable = 0x0200;
constexpr quint16 kFlagEncrypted = 0x0100;

// Indexes into FibRgLw97 (32-bit values) and FibRgFcLcb97 (fc/lcb pairs).
constexpr int kCcpText = 3;
constexpr int kCcpFtn = 4;
constexpr int kCcpHdd = 5;
constexpr int kCcpAtn = 7;
constexpr int kCcpEdn = 8;
constexpr int kCcpTxbx = 9;
constexpr int kCcpHdrTxbx = 10;
constexpr int kClxPair = 33;

constexpr char kClxFormatting = 0x01; // Prc
constexpr char kClxPieceTable = 0x02; // Pcdt
constexpr int kPieceDescriptorSize = 8;

// Reads little-endian values from a byte array, remembering whether any
// read ran past its end.
class ByteReader
{
public:
    explicit ByteReader(const QByteArray& data)
        : m_data(data) {}

    bool has(qint64 offset, qint64 count) const
    {
        return offset >= 0 && count >= 0 && offset <= m_data.size() && count <= m_data.size() - offset;
    }
    quint8 u8(qint64 offset)
    {
        if (!has(offset, 1))
            return fail();
        return static_cast<quint8>(m_data.at(static_cast<int>(offset)));
    }
    quint16 u16(qint64 offset)
    {
        if (!has(offset, 2))
            return fail();
        return qFromLittleEndian<quint16>(m_data.constData() + offset);
    }
    quint32 u32(qint64 offset)
    {
        if (!has(offset, 4))
            return fail();
        return qFromLittleEndian<quint32>(m_data.constData() + offset);
    }
    qint32 i32(qint64 offset) { return static_cast<qint32>(u32(offset)); }
    bool failed() const { return m_failed; }

private:
    quint8 fail()
    {
        m_failed = true;
        return 0;
    }

    const QByteArray& m_data;
    bool m_failed = false;
};

// 8-bit pieces of Word 97 and later hold Windows-1252 whatever code page the
// file's property sets name (a Word for Mac file that names Mac Roman still
// has 1252 quote marks there), so that is the one table used. The bytes
// 0x80-0x9F map as below, the others are Latin-1; the five bytes that the
// code page leaves undefined stay as they are (C1 controls, which the
// collector drops).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t fromCp1252(quint8 byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

} // namespace

bool parseFileInformation(const QByteArray& head, FileInformation& fib, QString& error)
{
    fib = FileInformation();
    ByteReader in(head);
    const quint16 identifier = in.u16(0x00);
    fib.version = in.u16(0x02);
    const quint16 flags = in.u16(0x0A);
    if (in.failed()) {
        error = QStringLiteral("the file is not a Word document");
        return false;
    }
    const bool olderWord = identifier == kWord6Identifier || identifier == kWord2Identifier
                           || (fib.version >= kFirstWord6Version && fib.version < kFirstWord97Version);
    if (olderWord || (identifier == kWordIdentifier && fib.version < kFirstWord97Version)) {
        error = QString::fromLatin1(kOldVersionMessage);
        return false;
    }
    if (identifier != kWordIdentifier) {
        error = QStringLiteral("the file is not a Word document");
        return false;
    }
    // fObfuscated only has a meaning when fEncrypted is set; both hide the text.
    fib.encrypted = flags & kFlagEncrypted;
    if (fib.encrypted) {
        error = QStringLiteral("the file is encrypted");
        return false;
    }
    fib.tableInOneTable = flags & kFlagWhichTable;

    // FibBase (32 bytes), then three arrays, each preceded by its count.
    const qint64 shortsAt = 0x20;
    const quint16 shortCount = in.u16(shortsAt);
    const qint64 longsAt = shortsAt + 2 + 2 * qint64(shortCount);
    const quint16 longCount = in.u16(longsAt);
    const qint64 pairsAt = longsAt + 2 + 4 * qint64(longCount);
    const quint16 pairCount = in.u16(pairsAt);
    if (in.failed() || longCount <= kCcpHdrTxbx || pairCount <= kClxPair) {
        error = QStringLiteral("the file's header (FIB) is cut short or damaged");
        return false;
    }

    auto storyLength = [&](int index) { return in.i32(longsAt + 2 + 4 * qint64(index)); };
    const qint32 main = storyLength(kCcpText);
    const qint32 others[] = {storyLength(kCcpFtn), storyLength(kCcpHdd), storyLength(kCcpAtn),
                             storyLength(kCcpEdn), storyLength(kCcpTxbx), storyLength(kCcpHdrTxbx)};
    const qint64 clxAt = pairsAt + 2 + 8 * qint64(kClxPair);
    fib.clxOffset = in.u32(clxAt);
    fib.clxLength = in.u32(clxAt + 4);
    if (in.failed()) {
        error = QStringLiteral("the file's header (FIB) is cut short or damaged");
        return false;
    }
    if (main < 0 || std::any_of(std::begin(others), std::end(others), [](qint32 n) { return n < 0; })) {
        error = QStringLiteral("the file's header (FIB) gives a negative text length");
        return false;
    }
    qint64 total = main;
    bool hasSubDocuments = false;
    for (qint32 n : others) {
        total += n;
        hasSubDocuments = hasSubDocuments || n > 0;
    }
    // With any story beyond the main text, one last paragraph mark ends them all.
    fib.textLength = total + (hasSubDocuments ? 1 : 0);
    return true;
}

bool parsePieceTable(const QByteArray& clx, QVector<TextPiece>& pieces, QString& error)
{
    pieces.clear();
    ByteReader in(clx);
    qint64 at = 0;
    // Formatting runs (Prc) come first; each is skipped by its length.
    while (in.has(at, 1) && clx.at(static_cast<int>(at)) == kClxFormatting) {
        const qint16 runLength = static_cast<qint16>(in.u16(at + 1));
        if (in.failed() || runLength < 0 || !in.has(at + 3, runLength)) {
            error = QStringLiteral("the piece table is damaged: a formatting run runs past its end");
            return false;
        }
        at += 3 + runLength;
    }
    if (!in.has(at, 5) || clx.at(static_cast<int>(at)) != kClxPieceTable) {
        error = QStringLiteral("the piece table is damaged: no piece table found");
        return false;
    }
    const quint32 tableLength = in.u32(at + 1);
    const qint64 tableAt = at + 5;
    if (!in.has(tableAt, tableLength) || tableLength < 4 + 4 + kPieceDescriptorSize
        || (tableLength - 4) % (4 + kPieceDescriptorSize) != 0) {
        error = QStringLiteral("the piece table is damaged: its length (%1 bytes) does not fit").arg(tableLength);
        return false;
    }
    // n + 1 character positions, then n piece descriptors of 8 bytes.
    const qint64 count = (qint64(tableLength) - 4) / (4 + kPieceDescriptorSize);
    const qint64 descriptorsAt = tableAt + 4 * (count + 1);
    pieces.reserve(static_cast<int>(count));
    qint64 previousEnd = 0;
    for (qint64 i = 0; i < count; ++i) {
        TextPiece piece;
        piece.cpStart = in.i32(tableAt + 4 * i);
        piece.cpEnd = in.i32(tableAt + 4 * (i + 1));
        const quint32 fc = in.u32(descriptorsAt + kPieceDescriptorSize * i + 2);
        if (in.failed()) {
            error = QStringLiteral("the piece table is damaged: it runs past its end");
            return false;
        }
        if (piece.cpStart < previousEnd || piece.cpEnd < piece.cpStart) {
            error = QStringLiteral("the piece table is damaged: character positions go backwards");
            return false;
        }
        previousEnd = piece.cpEnd;
        piece.compressed = fc & 0x40000000u;
        const qint64 offset = fc & 0x3FFFFFFFu;
        piece.byteOffset = piece.compressed ? offset / 2 : offset;
        if (piece.length() > 0)
            pieces.append(piece);
    }
    return true;
}

bool limitPieces(QVector<TextPiece>& pieces, qint64 textLength, qint64 streamSize, QString& error)
{
    QVector<TextPiece> kept;
    qint64 totalBytes = 0;
    for (TextPiece piece : pieces) {
        if (piece.cpStart >= textLength)
            break;
        piece.cpEnd = std::min(piece.cpEnd, textLength);
        if (piece.byteOffset > streamSize || piece.byteLength() > streamSize - piece.byteOffset) {
            error = QStringLiteral("the file is truncated or damaged: text at byte %1 lies past the end "
                                   "of the WordDocument stream (%2 bytes)")
                        .arg(piece.byteOffset)
                        .arg(streamSize);
            return false;
        }
        totalBytes += piece.byteLength();
        if (totalBytes > streamSize) {
            error = QStringLiteral("the piece table is damaged: its pieces read more than the file holds");
            return false;
        }
        kept.append(piece);
    }
    pieces = kept;
    return true;
}

TextCollector::TextCollector(qint64 expectedLength)
{
    m_text.resize(static_cast<int>(std::clamp<qint64>(expectedLength, 0, maxLength)));
    m_data = m_text.data();
}

bool TextCollector::makeRoom(qint64 count)
{
    const qint64 needed = m_used + count;
    if (needed <= m_text.size())
        return true;
    if (needed > maxLength)
        return false;
    m_text.resize(static_cast<int>(std::clamp<qint64>(2 * qint64(m_text.size()), needed, maxLength)));
    m_data = m_text.data();
    return true;
}

void TextCollector::put(char16_t c)
{
    if (makeRoom(1))
        m_data[m_used++] = QChar(c);
}

// Printable characters go straight to the text unless a field code is open;
// C1 controls (0x80-0x9F) carry no text. Each character yields at most one,
// so room for count is made once.
template <typename Decode>
void TextCollector::addAll(qint64 count, Decode decode)
{
    if (!makeRoom(count))
        return;
    QChar* out = m_data + m_used;
    for (qint64 i = 0; i < count; ++i) {
        const char16_t c = decode(i);
        if (Q_LIKELY(c >= 0x20)) {
            if (Q_LIKELY(m_openCodes == 0) && (c < 0x80 || c >= 0xA0))
                *out++ = QChar(c);
            continue;
        }
        m_used = static_cast<int>(out - m_data);
        addControl(c);
        out = m_data + m_used;
    }
    m_used = static_cast<int>(out - m_data);
}

void TextCollector::addControl(char16_t c)
{
    switch (c) {
    case 0x13: // field begins: its code follows
        m_fieldInCode.push_back(true);
        ++m_openCodes;
        return;
    case 0x14: // field separator: its result follows
        if (!m_fieldInCode.empty() && m_fieldInCode.back()) {
            m_fieldInCode.back() = false;
            --m_openCodes;
        }
        return;
    case 0x15: // field ends
        if (!m_fieldInCode.empty()) {
            if (m_fieldInCode.back())
                --m_openCodes;
            m_fieldInCode.pop_back();
        }
        return;
    default:
        break;
    }
    if (m_openCodes > 0)
        return;
    switch (c) {
    case 0x0D: // paragraph end
    case 0x07: // cell or row end
    case 0x0C: // page or section break
        put(u'\r');
        return;
    case 0x0B: // line break
        put(u'\n');
        return;
    case 0x09:
        put(u'\t');
        return;
    case 0x1E: // non-breaking hyphen
        put(u'-');
        return;
    default: // objects, pictures, note references, optional hyphens
        return;
    }
}

void TextCollector::addCompressed(const char* bytes, qint64 count)
{
    addAll(count, [bytes](qint64 i) { return fromCp1252(static_cast<quint8>(bytes[i])); });
}

void TextCollector::addUtf16(const char* bytes, qint64 count)
{
    addAll(count, [bytes](qint64 i) { return char16_t(qFromLittleEndian<quint16>(bytes + 2 * i)); });
}

QString TextCollector::take()
{
    m_text.truncate(m_used);
    m_used = 0;
    m_data = nullptr;
    return std::move(m_text);
}

} // namespace doc

namespace {

using namespace doc;

constexpr qint64 kFibReadSize = 4096;
constexpr qint64 kChunkCharacters = 32 * 1024;

// Word 2, Word for DOS and Write files are plain files that start with
// their identifier.
bool isOlderPlainWordFile(const QString& path)
{
    QFile file(path);
    char head[2];
    if (!file.open(QIODevice::ReadOnly) || file.read(head, 2) != 2)
        return false;
    const quint16 identifier = qFromLittleEndian<quint16>(head);
    return identifier == kWord2Identifier || identifier == kWordDosIdentifier;
}

bool readPieces(OleStream& stream, const QVector<TextPiece>& pieces, TextCollector& collector, QString& error)
{
    QByteArray buffer;
    for (const TextPiece& piece : pieces) {
        const int width = piece.compressed ? 1 : 2;
        for (qint64 done = 0; done < piece.length(); done += kChunkCharacters) {
            const qint64 count = std::min(kChunkCharacters, piece.length() - done);
            if (!stream.read(piece.byteOffset + done * width, count * width, buffer)) {
                error = QStringLiteral("the file is truncated or damaged: its text cannot be read");
                return false;
            }
            if (piece.compressed)
                collector.addCompressed(buffer.constData(), count);
            else
                collector.addUtf16(buffer.constData(), count);
        }
    }
    return true;
}

} // namespace

bool readDocText(const QString& path, DocumentText& content, QString& error)
{
    QString& text = content.text;
    text.clear();
    OleCompoundFile file;
    if (!file.open(path)) {
        if (isOlderPlainWordFile(path)) {
            error = QString::fromLatin1(kOldVersionMessage);
            return false;
        }
        error = QStringLiteral("the file cannot be read as a Word 97-2003 document: %1").arg(file.errorString());
        return false;
    }
    std::unique_ptr<OleStream> document = file.openStream(QStringLiteral("WordDocument"));
    if (!document) {
        error = QStringLiteral("the file is not a Word document or is damaged: it has no readable "
                               "WordDocument stream");
        return false;
    }

    QByteArray head;
    FileInformation fib;
    if (!document->read(0, std::min(kFibReadSize, document->size()), head)) {
        error = QStringLiteral("the file is truncated or damaged: its header cannot be read");
        return false;
    }
    if (!parseFileInformation(head, fib, error))
        return false;

    const QString tableName = fib.tableInOneTable ? QStringLiteral("1Table") : QStringLiteral("0Table");
    std::unique_ptr<OleStream> table = file.openStream(tableName);
    if (!table) {
        error = QStringLiteral("the file is damaged: its table stream %1 is missing or unreadable").arg(tableName);
        return false;
    }
    QByteArray clx;
    if (fib.clxLength == 0 || !table->read(fib.clxOffset, fib.clxLength, clx)) {
        error = QStringLiteral("the file is truncated or damaged: its piece table lies outside the table stream");
        return false;
    }

    QVector<TextPiece> pieces;
    if (!parsePieceTable(clx, pieces, error) || !limitPieces(pieces, fib.textLength, document->size(), error))
        return false;

    qint64 characters = 0;
    for (const TextPiece& piece : pieces)
        characters += piece.length();
    if (characters > TextCollector::maxLength) {
        error = QStringLiteral("the file's text (%1 characters) is too large to be read").arg(characters);
        return false;
    }
    TextCollector collector(characters);
    if (!readPieces(*document, pieces, collector, error))
        return false;
    text = collector.take();
    return true;
}

} // namespace automation::native
