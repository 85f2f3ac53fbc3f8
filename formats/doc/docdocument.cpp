#include "formats/doc/docdocument.h"

#include "formats/common/binaryfieldreader.h"
#include "formats/common/codepage.h"
#include "formats/common/olecompound.h"

#include <QFile>
#include <QTextCodec>
#include <QtEndian>

#include <algorithm>

namespace formats {

namespace doc {

namespace {

constexpr quint16 kWordIdentifier = 0xA5EC;
constexpr quint16 kFirstWord97Version = 0x00C1;
// Word 6.0 and Word 95 (nFib 101 to 105) are compound files like Word 97,
// with the identifier 0xA5DC (0xA697 to 0xA699 from their Far East
// editions). Word 2
// and Word for DOS or Write are plain files that start with their identifier.
constexpr quint16 kWord6Identifier = 0xA5DC;
// The Far East editions: Japanese, Korean and Chinese.
constexpr quint16 kWord6JapaneseIdentifier = 0xA697;
constexpr quint16 kWord6KoreanIdentifier = 0xA698;
constexpr quint16 kWord6ChineseIdentifier = 0xA699;
constexpr quint16 kWord2Identifier = 0xA5DB;
constexpr quint16 kWordDosIdentifier = 0xBE31;
constexpr quint16 kFirstWord6Version = 0x0065;

const char* const kOldVersionMessage = "documents of word processors before Word 6.0 are not read";

// FibBase flags at offset 0x0A.
constexpr quint16 kFlagWhichTable = 0x0200;
constexpr quint16 kFlagEncrypted = 0x0100;
constexpr quint16 kFlagExtendedCharacters = 0x1000; // Word 6/95 only

// The Word 6/95 FIB: fixed offsets, the story lengths in the order of their
// character positions (main text, footnotes, headers and footers, macros,
// comments, endnotes, text boxes, header text boxes), then fc/lcb pairs.
constexpr qint64 kWord6Language = 0x06;
constexpr qint64 kWord6CharacterSet = 0x14; // chse
constexpr quint16 kMacCharacterSet = 256;
constexpr qint64 kWord6TextStart = 0x18; // fcMin
constexpr qint64 kWord6StoryLengths = 0x34;
constexpr int kWord6StoryCount = 8;
constexpr qint64 kWord6FontTable = 0xD0; // fcSttbfffn, lcbSttbfffn
constexpr qint64 kWord6Clx = 0x160;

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

namespace {

// The story lengths give the text's length; with any story beyond the main
// text, one last paragraph mark ends them all.
bool totalTextLength(const qint32* lengths, int count, qint64& total, QString& error)
{
    total = 0;
    bool hasSubDocuments = false;
    for (int i = 0; i < count; ++i) {
        if (lengths[i] < 0) {
            error = QStringLiteral("the file's header (FIB) gives a negative text length");
            return false;
        }
        total += lengths[i];
        hasSubDocuments = hasSubDocuments || (i > 0 && lengths[i] > 0);
    }
    total += hasSubDocuments ? 1 : 0;
    return true;
}

bool parseWord6FileInformation(LittleEndianFields& in, quint16 identifier, quint16 flags, FileInformation& fib,
                               QString& error)
{
    fib.word6 = true;
    fib.encrypted = flags & kFlagEncrypted;
    if (fib.encrypted) {
        error = QStringLiteral("the file is encrypted");
        return false;
    }
    fib.extendedCharacters = flags & kFlagExtendedCharacters;
    fib.farEastCodePage = identifier == kWord6JapaneseIdentifier ? 932
                          : identifier == kWord6KoreanIdentifier ? 949
                          : identifier == kWord6ChineseIdentifier ? 950
                                                                  : 0;
    fib.fontTableOffset = in.u32(kWord6FontTable);
    fib.fontTableLength = in.u32(kWord6FontTable + 4);
    fib.language = in.u16(kWord6Language);
    fib.macCharacters = in.u16(kWord6CharacterSet) == kMacCharacterSet;
    fib.textStart = in.u32(kWord6TextStart);
    qint32 lengths[kWord6StoryCount];
    for (int i = 0; i < kWord6StoryCount; ++i)
        lengths[i] = in.i32(kWord6StoryLengths + 4 * i);
    fib.clxOffset = in.u32(kWord6Clx);
    fib.clxLength = in.u32(kWord6Clx + 4);
    if (in.failed()) {
        error = QStringLiteral("the file's header (FIB) is cut short or damaged");
        return false;
    }
    return totalTextLength(lengths, kWord6StoryCount, fib.textLength, error);
}

} // namespace

bool parseFileInformation(const QByteArray& head, FileInformation& fib, QString& error)
{
    fib = FileInformation();
    LittleEndianFields in(head);
    const quint16 identifier = in.u16(0x00);
    fib.version = in.u16(0x02);
    const quint16 flags = in.u16(0x0A);
    if (in.failed()) {
        error = QStringLiteral("the file is not a Word document");
        return false;
    }
    const bool word6Identifier = identifier == kWord6Identifier || identifier == kWord6JapaneseIdentifier
                                 || identifier == kWord6KoreanIdentifier || identifier == kWord6ChineseIdentifier;
    if (word6Identifier && fib.version >= kFirstWord6Version && fib.version < kFirstWord97Version)
        return parseWord6FileInformation(in, identifier, flags, fib, error);
    if (identifier == kWord2Identifier || (word6Identifier && fib.version < kFirstWord6Version)) {
        error = QString::fromLatin1(kOldVersionMessage);
        return false;
    }
    if (identifier == kWordIdentifier && fib.version < kFirstWord97Version) {
        error = QStringLiteral("the file's header (FIB) is damaged: its version (nFib %1) is not one of Word 97 "
                               "or later").arg(fib.version);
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
    const qint32 lengths[] = {storyLength(kCcpText), storyLength(kCcpFtn), storyLength(kCcpHdd),
                              storyLength(kCcpAtn),  storyLength(kCcpEdn), storyLength(kCcpTxbx),
                              storyLength(kCcpHdrTxbx)};
    const qint64 clxAt = pairsAt + 2 + 8 * qint64(kClxPair);
    fib.clxOffset = in.u32(clxAt);
    fib.clxLength = in.u32(clxAt + 4);
    if (in.failed()) {
        error = QStringLiteral("the file's header (FIB) is cut short or damaged");
        return false;
    }
    return totalTextLength(lengths, int(std::size(lengths)), fib.textLength, error);
}

bool parsePieceTable(const QByteArray& clx, QVector<TextPiece>& pieces, QString& error, PieceOffsets offsets)
{
    pieces.clear();
    LittleEndianFields in(clx);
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
        if (offsets == PieceOffsets::Word6) {
            piece.compressed = true; // the caller knows whether they are 16-bit
            piece.byteOffset = fc;
        } else {
            piece.compressed = fc & 0x40000000u;
            const qint64 offset = fc & 0x3FFFFFFFu;
            piece.byteOffset = piece.compressed ? offset / 2 : offset;
        }
        if (piece.length() > 0)
            pieces.append(piece);
    }
    return true;
}

namespace {

bool isWindowsAnsiCodePage(int codePage)
{
    return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950
           || (codePage >= 1250 && codePage <= 1258);
}

// The Windows ANSI code page of a language id.
int codePageOfLanguage(quint16 language)
{
    const int primary = language & 0x3FF;
    switch (primary) {
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44: case 0x50:
        return 1251; // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian, Kazakh, Kyrgyz, Tatar, Mongolian
    case 0x1A: // Croatian, Bosnian and Serbian in Latin letters; Serbian in Cyrillic
        return language == 0x0C1A || language == 0x1C1A ? 1251 : 1250;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24:
        return 1250; // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
    case 0x08: return 1253; // Greek
    case 0x1F: case 0x2C: case 0x43: return 1254; // Turkish, Azeri, Uzbek in Latin letters
    case 0x0D: return 1255; // Hebrew
    case 0x01: case 0x20: case 0x29: return 1256; // Arabic, Urdu, Farsi
    case 0x25: case 0x26: case 0x27: return 1257; // Estonian, Latvian, Lithuanian
    case 0x2A: return 1258; // Vietnamese
    case 0x1E: return 874; // Thai
    case 0x11: return 932; // Japanese
    case 0x12: return 949; // Korean
    case 0x04: // Chinese: simplified in the PRC and Singapore, traditional elsewhere
        return language == 0x0804 || language == 0x1004 ? 936 : 950;
    default:
        return 1252;
    }
}

} // namespace

int farEastCodePageOfFonts(const QByteArray& fonts)
{
    // A count of bytes, then FFNs: the FFN's size less one, a byte of
    // flags, the weight (2 bytes), the character set, ...
    LittleEndianFields in(fonts);
    const qint64 end = std::min<qint64>(in.u16(0), fonts.size());
    for (qint64 at = 2; at < end && !in.failed(); at += qint64(in.u8(at)) + 1) {
        switch (in.u8(at + 4)) {
        case 128: return 932; // SHIFTJIS_CHARSET
        case 129: return 949; // HANGUL_CHARSET
        case 134: return 936; // GB2312_CHARSET
        case 136: return 950; // CHINESEBIG5_CHARSET
        default: break;
        }
    }
    return 0;
}

int word6CodePage(int propertySetCodePage, quint16 language, bool macCharacters, int farEastCodePage)
{
    constexpr int kMacRoman = 10000;
    if (macCharacters)
        return kMacRoman;
    if (farEastCodePage != 0)
        return farEastCodePage;
    if (isWindowsAnsiCodePage(propertySetCodePage))
        return propertySetCodePage;
    return codePageOfLanguage(language);
}

QString decodeExtendedCharacters(const char* bytes, qint64 count, QTextCodec* codec)
{
    QString text;
    text.reserve(static_cast<int>(count));
    for (qint64 i = 0; i < count; ++i) {
        const quint16 unit = qFromLittleEndian<quint16>(bytes + 2 * i);
        if (unit >= 0x8100) { // lead bytes of double-byte characters are 0x81 or more
            const char pair[2] = {char(unit >> 8), char(unit & 0xFF)};
            QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
            const QString decoded = codec->toUnicode(pair, 2, &state);
            if (decoded.size() == 1 && state.invalidChars == 0 && state.remainingChars == 0) {
                text += decoded;
                continue;
            }
        }
        text += QChar(fromCp1252(static_cast<quint8>(unit & 0xFF)));
    }
    return text;
}

int propertySetCodePage(const QByteArray& stream)
{
    // Header: byte order, version, system, class id, section count; then
    // the first section's format id and offset. A section holds its size,
    // its property count and (id, offset) pairs from the section's start.
    LittleEndianFields in(stream);
    if (in.u16(0) != 0xFFFE || in.u32(24) == 0)
        return 0;
    const qint64 section = in.u32(44);
    const quint32 count = in.u32(section + 4);
    for (quint32 i = 0; i < count && !in.failed(); ++i) {
        const qint64 entry = section + 8 + 8 * qint64(i);
        if (in.u32(entry) != 1) // PID_CODEPAGE
            continue;
        const qint64 value = section + in.u32(entry + 4);
        constexpr quint16 kTypeInt16 = 2;
        if (in.u16(value) != kTypeInt16)
            return 0;
        const int codePage = in.u16(value + 4); // unsigned: 65001 is stored as -535
        return in.failed() ? 0 : codePage;
    }
    return 0;
}

bool limitPieces(QVector<TextPiece>& pieces, qint64 textLength, qint64 streamSize, QString& error, QString& damage)
{
    QVector<TextPiece> kept;
    qint64 totalBytes = 0;
    damage.clear();
    for (TextPiece piece : pieces) {
        if (piece.cpStart >= textLength)
            break;
        piece.cpEnd = std::min(piece.cpEnd, textLength);
        if (piece.byteOffset > streamSize || piece.byteLength() > streamSize - piece.byteOffset) {
            if (damage.isEmpty())
                damage = QStringLiteral("the file is truncated or damaged: text at byte %1 lies past the end "
                                        "of the WordDocument stream (%2 bytes)")
                             .arg(piece.byteOffset)
                             .arg(streamSize);
            // What lies inside the stream is still read.
            const qint64 inside = std::max<qint64>(0, streamSize - piece.byteOffset);
            piece.cpEnd = piece.cpStart + std::min(piece.length(), piece.compressed ? inside : inside / 2);
            if (piece.length() <= 0)
                continue;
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

void TextCollector::addText(const QString& text)
{
    const QChar* chars = text.constData();
    addAll(text.size(), [chars](qint64 i) { return char16_t(chars[i].unicode()); });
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

// Reads the pieces' characters into the collector. With a codec (Word 6/95)
// 8-bit pieces are decoded by it and 16-bit ones are the extended characters
// of a Far East edition; without, 8-bit pieces are Windows-1252 and 16-bit
// ones UTF-16.
bool readPieces(OleStream& stream, const QVector<TextPiece>& pieces, QTextCodec* codec, TextCollector& collector,
                QString& error)
{
    std::unique_ptr<QTextDecoder> decoder(codec ? codec->makeDecoder() : nullptr);
    QByteArray buffer;
    for (const TextPiece& piece : pieces) {
        const int width = piece.compressed ? 1 : 2;
        for (qint64 done = 0; done < piece.length(); done += kChunkCharacters) {
            const qint64 count = std::min(kChunkCharacters, piece.length() - done);
            if (!stream.read(piece.byteOffset + done * width, count * width, buffer)) {
                error = QStringLiteral("the file is truncated or damaged: its text cannot be read");
                return false;
            }
            if (!piece.compressed && codec)
                collector.addText(decodeExtendedCharacters(buffer.constData(), count, codec));
            else if (!piece.compressed)
                collector.addUtf16(buffer.constData(), count);
            else if (decoder)
                collector.addText(decoder->toUnicode(buffer.constData(), static_cast<int>(count)));
            else
                collector.addCompressed(buffer.constData(), count);
        }
    }
    return true;
}

// The pieces of a Word 6/95 file: its piece table, or for a file saved in
// full, which has none, one piece of 8-bit text from fcMin.
bool word6Pieces(OleStream& document, const FileInformation& fib, QVector<TextPiece>& pieces, QString& error)
{
    if (fib.clxLength == 0) {
        TextPiece piece;
        piece.cpEnd = fib.textLength;
        piece.byteOffset = fib.textStart;
        piece.compressed = !fib.extendedCharacters;
        pieces = {piece};
        return true;
    }
    QByteArray clx;
    if (!document.read(fib.clxOffset, fib.clxLength, clx)) {
        error = QStringLiteral("the file is truncated or damaged: its piece table lies outside the WordDocument stream");
        return false;
    }
    if (!parsePieceTable(clx, pieces, error, PieceOffsets::Word6))
        return false;
    for (TextPiece& piece : pieces)
        piece.compressed = !fib.extendedCharacters;
    return true;
}

bool word97Pieces(OleCompoundFile& file, const FileInformation& fib, QVector<TextPiece>& pieces, QString& error)
{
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
    return parsePieceTable(clx, pieces, error);
}

// The codec of a Word 6/95 document's 8-bit text.
QTextCodec* word6Codec(OleCompoundFile& file, OleStream& document, const FileInformation& fib)
{
    int namedCodePage = 0;
    if (std::unique_ptr<OleStream> summary = file.openStream(QStringLiteral("\005SummaryInformation"))) {
        QByteArray bytes;
        constexpr qint64 kPropertySetReadSize = 64 * 1024;
        if (summary->read(0, std::min(summary->size(), kPropertySetReadSize), bytes))
            namedCodePage = propertySetCodePage(bytes);
    }
    // A Far East edition's double-byte code page is the one of its fonts
    // (Chinese comes simplified or traditional under one identifier), else
    // the edition's own.
    int farEastCodePage = 0;
    if (fib.farEastCodePage != 0 || fib.extendedCharacters) {
        constexpr quint32 kLargestFontTable = 64 * 1024;
        QByteArray fonts;
        if (fib.fontTableLength <= kLargestFontTable
            && document.read(fib.fontTableOffset, fib.fontTableLength, fonts))
            farEastCodePage = farEastCodePageOfFonts(fonts);
        if (farEastCodePage == 0)
            farEastCodePage = fib.farEastCodePage;
    }
    return codecForCodePage(word6CodePage(namedCodePage, fib.language, fib.macCharacters, farEastCodePage));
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
        error = QStringLiteral("the file cannot be read as a Word document: %1").arg(file.errorString());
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

    QVector<TextPiece> pieces;
    QString damage;
    const bool havePieces = fib.word6 ? word6Pieces(*document, fib, pieces, error) : word97Pieces(file, fib, pieces, error);
    if (!havePieces || !limitPieces(pieces, fib.textLength, document->size(), error, damage))
        return false;
    if (pieces.isEmpty() && !damage.isEmpty()) {
        error = damage;
        return false;
    }

    qint64 characters = 0;
    for (const TextPiece& piece : pieces)
        characters += piece.length();
    if (characters > TextCollector::maxLength) {
        error = QStringLiteral("the file's text (%1 characters) is too large to be read").arg(characters);
        return false;
    }
    TextCollector collector(characters);
    QString readError;
    const bool readAll = readPieces(*document, pieces, fib.word6 ? word6Codec(file, *document, fib) : nullptr, collector, readError);
    text = collector.take();
    // Text read before damage is searched, and the damage named.
    if (!readAll && damage.isEmpty())
        damage = readError;
    if (!damage.isEmpty()) {
        if (text.isEmpty()) {
            error = damage;
            return false;
        }
        content.failures.append({QStringLiteral("text"), damage});
    }
    return true;
}

} // namespace formats
