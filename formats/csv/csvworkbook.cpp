#include "formats/csv/csvworkbook.h"

#include "formats/common/byteordermark.h"
#include "formats/common/legacyencoding.h"
#include "formats/common/utf8validator.h"
#include "formats/common/readbudget.h"
#include "formats/common/singlebytetable.h"
#include "formats/common/workbookbookkeeping.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>
#include <QTextDecoder>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace formats {

namespace {

enum class CsvEncoding { Undecided, Utf8, Windows1252, Utf16LittleEndian, Utf16BigEndian };

constexpr qint64 chunkSize = 64 * 1024;
// Record and field numbers stay ints; a file with more ends there.
constexpr int lastNumber = INT_MAX - 1;

struct CsvEncodingMark {
    CsvEncoding encoding = CsvEncoding::Undecided;
    qint64 length = 0;
};

CsvEncodingMark readByteOrderMark(QFile& file)
{
    const QByteArray head = file.peek(3);
    const EncodingMark found = byteOrderMarkOf(head.constData(), std::size_t(head.size()));
    switch (found.mark) {
    case ByteOrderMark::Utf8:
        return {CsvEncoding::Utf8, found.length};
    case ByteOrderMark::Utf16Le:
        return {CsvEncoding::Utf16LittleEndian, found.length};
    case ByteOrderMark::Utf16Be:
        return {CsvEncoding::Utf16BigEndian, found.length};
    case ByteOrderMark::None:
        break;
    }
    return {};
}

bool isUtf16(CsvEncoding encoding)
{
    return encoding == CsvEncoding::Utf16LittleEndian || encoding == CsvEncoding::Utf16BigEndian;
}

// The bytes of an 8-bit file (UTF-8 or Windows-1252) in chunks; optionally
// checks on the way whether they are valid UTF-8.
class ByteSource
{
public:
    using Unit = uchar;

    ByteSource(QFile& file, bool checkUtf8)
        : m_file(file), m_checkUtf8(checkUtf8)
    {
    }

    bool refill(const Unit*& begin, const Unit*& end)
    {
        // A stop or skip request ends the reading between chunks, as the end
        // of the file does.
        if (readInterrupted()) {
            m_error = budgetreason::interrupted();
            return false;
        }
        m_chunk.resize(int(chunkSize));
        const qint64 got = m_file.read(m_chunk.data(), chunkSize);
        if (got <= 0) {
            if (got < 0)
                m_error = m_file.errorString();
            return false;
        }
        if (m_checkUtf8 && !m_utf8.failed())
            m_utf8.feed(reinterpret_cast<const unsigned char*>(m_chunk.constData()), std::size_t(got));
        begin = reinterpret_cast<const Unit*>(m_chunk.constData());
        end = begin + got;
        return true;
    }

    // After the whole file has been read: no invalid or unfinished sequence.
    bool validUtf8() const { return !m_utf8.failed() && !m_utf8.inSequence(); }
    QString errorString() const { return m_error; }

private:
    QFile& m_file;
    QByteArray m_chunk;
    bool m_checkUtf8;
    Utf8Validator m_utf8;
    QString m_error;
};

// The UTF-16 code units of a UTF-16 file, decoded chunk by chunk.
class Utf16Source
{
public:
    using Unit = char16_t;

    Utf16Source(QFile& file, CsvEncoding encoding)
        : m_file(file),
          m_decoder(QTextCodec::codecForName(encoding == CsvEncoding::Utf16LittleEndian ? "UTF-16LE" : "UTF-16BE"),
                    QTextCodec::IgnoreHeader)
    {
    }

    bool refill(const Unit*& begin, const Unit*& end)
    {
        m_text.clear();
        while (m_text.isEmpty()) {
            if (readInterrupted()) {
                m_error = budgetreason::interrupted();
                return false;
            }
            const QByteArray bytes = m_file.read(chunkSize);
            if (bytes.isEmpty()) {
                if (m_file.error() != QFileDevice::NoError)
                    m_error = m_file.errorString();
                return false;
            }
            m_text = m_decoder.toUnicode(bytes);
        }
        begin = reinterpret_cast<const Unit*>(m_text.utf16());
        end = begin + m_text.size();
        return true;
    }

    QString errorString() const { return m_error; }

private:
    QFile& m_file;
    QTextDecoder m_decoder;
    QString m_text;
    QString m_error;
};

// What a pass over a csv file found wrong with it, for the reader to name.
struct CsvDamage {
    int runawayQuoteRow = 0; // the record whose quoted field is never closed
    int longFieldRow = 0;    // the first field longer than csvMaxFieldLength
    int longFieldColumn = 0;

    QString describe() const
    {
        QStringList reasons;
        if (runawayQuoteRow > 0)
            reasons.append(QStringLiteral("the file is damaged: a quoted field that opens on row %1 is never "
                                          "closed and runs to the end of the file")
                               .arg(runawayQuoteRow));
        if (longFieldRow > 0)
            reasons.append(QStringLiteral("the field at row %1, column %2 is cut: only its first %3 characters "
                                          "are searched")
                               .arg(longFieldRow)
                               .arg(longFieldColumn)
                               .arg(csvMaxFieldLength));
        return reasons.join(QStringLiteral("; "));
    }
};

// Splits the units of a csv file into fields and records, the way a
// spreadsheet application opens it: a field that starts with a quote runs to
// the matching quote, "" inside it is one quote, and what follows the closing
// quote up to the next comma or line end belongs to the field; an unclosed
// quote runs to the end of the file.
template <typename Source>
class CsvTokenizer
{
public:
    using Unit = typename Source::Unit;
    using Text = std::basic_string<Unit>;

    // Without keepText, fields only say whether they are empty (for the
    // used range), and no text is collected.
    CsvTokenizer(Source& source, bool keepText, char delimiter)
        : m_source(source), m_keepText(keepText), m_delimiter(Unit(delimiter))
    {
        for (const char unit : {delimiter, '\n', '\r'})
            m_endsRun[static_cast<unsigned char>(unit)] = true;
    }

    // The next non-empty field: its 1-based record (row) and field (column)
    // number and its unquoted text; false at the end of the file.
    bool next(int& row, int& column, Text& text)
    {
        while (!m_atEnd) {
            text.clear();
            bool nonEmpty = false;
            const int fieldRow = m_row;
            const int fieldColumn = m_column;
            m_fieldLength = 0;
            const Ending ending = readField(text, nonEmpty);
            if (m_fieldLength > csvMaxFieldLength && m_damage.longFieldRow == 0) {
                m_damage.longFieldRow = fieldRow;
                m_damage.longFieldColumn = fieldColumn;
            }
            if (ending == Ending::Comma) {
                if (m_column >= lastNumber)
                    m_atEnd = true;
                ++m_column;
            } else if (ending == Ending::Line) {
                if (m_row >= lastNumber)
                    m_atEnd = true;
                ++m_row;
                m_column = 1;
            } else {
                m_atEnd = true;
            }
            if (nonEmpty) {
                row = fieldRow;
                column = fieldColumn;
                return true;
            }
        }
        return false;
    }

private:
    enum class Ending { Comma, Line, File };

    bool peekIs(Unit wanted)
    {
        if (m_position == m_end && !m_source.refill(m_position, m_end))
            return false;
        return *m_position == wanted;
    }

    void append(Text& text, bool& nonEmpty, Unit unit) { appendRun(text, nonEmpty, &unit, &unit + 1); }

    // A run of a field's units, appended at once up to the longest field kept.
    void appendRun(Text& text, bool& nonEmpty, const Unit* begin, const Unit* end)
    {
        if (begin == end)
            return;
        nonEmpty = true;
        m_fieldLength += end - begin;
        if (m_keepText && text.size() < size_t(csvMaxFieldLength))
            text.append(begin, std::min<size_t>(size_t(end - begin), size_t(csvMaxFieldLength) - text.size()));
    }

    // One look-up a unit: the delimiter and the line ends are all below 256.
    bool endsUnquotedRun(Unit unit) const
    {
        if constexpr (sizeof(Unit) == 1)
            return m_endsRun[unit];
        else
            return unit < 256 && m_endsRun[unit];
    }

    // Where a run outside quotes ends: bytes are looked at eight at a time.
    const Unit* unquotedRunEnd(const Unit* at, const Unit* end) const
    {
        if constexpr (sizeof(Unit) == 1 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            constexpr std::uint64_t ones = 0x0101010101010101ull;
            constexpr std::uint64_t highs = 0x8080808080808080ull;
            const auto holds = [](std::uint64_t word, std::uint64_t spread) {
                // Exact in its lowest flagged byte, which is all that is used.
                const std::uint64_t x = word ^ spread;
                return (x - ones) & ~x & highs;
            };
            const std::uint64_t delimiter = ones * std::uint64_t(m_delimiter);
            while (end - at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, at, sizeof word);
                const std::uint64_t found = holds(word, delimiter) | holds(word, ones * '\n') | holds(word, ones * '\r');
                if (found)
                    return at + (__builtin_ctzll(found) >> 3);
                at += 8;
            }
        }
        while (at != end && !endsUnquotedRun(*at))
            ++at;
        return at;
    }

    // The units between two stops are taken a run at a time: outside quotes
    // up to a separator or line end, inside them up to the next quote.
    Ending readField(Text& text, bool& nonEmpty)
    {
        if (m_position == m_end && !m_source.refill(m_position, m_end))
            return Ending::File;
        bool quoted = *m_position == Unit('"');
        if (quoted)
            ++m_position;
        for (;;) {
            if (m_position == m_end && !m_source.refill(m_position, m_end)) {
                if (quoted)
                    m_damage.runawayQuoteRow = m_row;
                return Ending::File;
            }
            const Unit* stop = m_position;
            if (quoted) {
                stop = std::find(m_position, m_end, Unit('"'));
            } else {
                stop = unquotedRunEnd(m_position, m_end);
            }
            appendRun(text, nonEmpty, m_position, stop);
            m_position = stop;
            if (stop == m_end)
                continue;
            const Unit unit = *m_position++;
            if (quoted) {
                // "" inside quotes is one quote; another one closes them.
                if (peekIs(Unit('"'))) {
                    ++m_position;
                    append(text, nonEmpty, unit);
                } else {
                    quoted = false;
                }
            } else if (unit == m_delimiter) {
                return Ending::Comma;
            } else if (unit == Unit('\n')) {
                return Ending::Line;
            } else {
                if (peekIs(Unit('\n')))
                    ++m_position;
                return Ending::Line;
            }
        }
    }

    Source& m_source;
    bool m_keepText;
    Unit m_delimiter;
    bool m_endsRun[256] = {};
    const Unit* m_position = nullptr;
    const Unit* m_end = nullptr;
    int m_row = 1;
    int m_column = 1;
    bool m_atEnd = false;
    qint64 m_fieldLength = 0;
    CsvDamage m_damage;

public:
    const CsvDamage& damage() const { return m_damage; }
};

// The encoding an 8-bit file that is not UTF-8 is read in: its legacy
// encoding when one was told, else Windows-1252.
QTextCodec* eightBitCodec(QTextCodec* legacy)
{
    static QTextCodec* const windows1252 = QTextCodec::codecForName("windows-1252");
    return legacy ? legacy : windows1252;
}

// A field's text into the cell's value, in the storage the value already has
// where it is its own: ASCII, which reads the same in every 8-bit encoding
// here, a unit a byte.
void decodeField(const uchar* units, std::size_t size, CsvEncoding encoding, QTextCodec* codec,
                 const SingleByteTable* table, QString& value)
{
    const char* data = reinterpret_cast<const char*>(units);
    value.resize(int(size));
    ushort* out = reinterpret_cast<ushort*>(value.data());
    uchar any = 0;
    for (std::size_t i = 0; i < size; ++i) {
        any |= units[i];
        out[i] = units[i];
    }
    if (any < 0x80)
        return;
    if (encoding == CsvEncoding::Windows1252)
        value = table ? table->decode(data, int(size)) : codec->toUnicode(data, int(size));
    else
        value = QString::fromUtf8(data, int(size));
}

void decodeField(const char16_t* units, std::size_t size, CsvEncoding, QTextCodec*, const SingleByteTable*,
                 QString& value)
{
    value.resize(int(size));
    std::copy(units, units + size, reinterpret_cast<char16_t*>(value.data()));
}

// The non-empty fields of a small file, split once by the pass that measures
// it and streamed from memory after: the file is read and split only once.
template <typename Unit>
struct KeptFields {
    struct Field {
        int row;
        int column;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::basic_string<Unit> text;
    std::vector<Field> fields;
};

// Files of at most this many bytes (after the mark) keep their fields: the
// text and 16 bytes a field, at most 2.25 MiB for fields of one character.
constexpr qint64 mostBytesKept = qint64(256) << 10;

// The cells of kept fields, decoded one at a time.
template <typename Unit>
class KeptSheetStream : public SheetStream
{
public:
    KeptSheetStream(const KeptFields<Unit>& kept, CsvEncoding encoding, QTextCodec* codec)
        : m_kept(kept), m_encoding(encoding), m_codec(codec), m_table(SingleByteTable::of(codec))
    {
    }

    bool next(SheetCell& cell) override
    {
        if (m_next == m_kept.fields.size())
            return false;
        // A stop or skip request ends the cells, as it ends a read (asked
        // every 256 cells).
        if (m_next % 256 == 0 && readInterrupted()) {
            m_interrupted = true;
            return false;
        }
        const auto& field = m_kept.fields[m_next++];
        cell.row = field.row;
        cell.column = field.column;
        decodeField(m_kept.text.data() + field.offset, field.length, m_encoding, m_codec, m_table, cell.value);
        return true;
    }

    QString errorString() const override { return m_interrupted ? budgetreason::interrupted() : QString(); }

private:
    const KeptFields<Unit>& m_kept;
    CsvEncoding m_encoding;
    QTextCodec* m_codec;
    const SingleByteTable* m_table;
    std::size_t m_next = 0;
    bool m_interrupted = false;
};

template <typename Source>
class CsvSheetStream : public SheetStream
{
public:
    template <typename... SourceArguments>
    CsvSheetStream(std::unique_ptr<QFile> file, CsvEncoding encoding, QTextCodec* legacy, char delimiter,
                   SourceArguments... arguments)
        : m_file(std::move(file)), m_encoding(encoding), m_codec(eightBitCodec(legacy)),
          m_table(SingleByteTable::of(m_codec)), m_source(*m_file, arguments...),
          m_tokenizer(m_source, true, delimiter)
    {
    }

    bool next(SheetCell& cell) override
    {
        if (!m_tokenizer.next(cell.row, cell.column, m_text))
            return false;
        decodeField(m_text.data(), m_text.size(), m_encoding, m_codec, m_table, cell.value);
        return true;
    }

    QString errorString() const override { return m_source.errorString(); }

private:
    std::unique_ptr<QFile> m_file;
    CsvEncoding m_encoding;
    QTextCodec* m_codec;
    const SingleByteTable* m_table; // null for an encoding of more bytes per character
    Source m_source;
    CsvTokenizer<Source> m_tokenizer;
    typename CsvTokenizer<Source>::Text m_text;
};

// The bounding box of the non-empty fields, in one pass; the fields' text is
// built only where they are kept.
template <typename Source>
bool measureFields(Source& source, char delimiter, CellRange& range, CsvDamage& damage, QString& error,
                   KeptFields<typename Source::Unit>* kept)
{
    CsvTokenizer<Source> tokenizer(source, kept != nullptr, delimiter);
    typename CsvTokenizer<Source>::Text text;
    int row = 0, column = 0;
    BoundingBox box;
    while (tokenizer.next(row, column, text)) {
        box.add(row, column);
        if (kept) {
            kept->fields.push_back({row, column, std::uint32_t(kept->text.size()), std::uint32_t(text.size())});
            kept->text += text;
        }
    }
    if (!source.errorString().isEmpty()) {
        error = source.errorString();
        return false;
    }
    range = box.range();
    damage = tokenizer.damage();
    return true;
}

class CsvWorkbook : public BookkeptWorkbook
{
public:
    CsvWorkbook(QString path, CsvEncodingMark mark, char delimiter, QTextCodec* legacy)
        : m_path(std::move(path)), m_encoding(mark.encoding), m_dataStart(mark.length), m_delimiter(delimiter),
          m_legacy(legacy)
    {
    }

    int sheetCount() const override { return 1; }

protected:
    // One pass: the range, the damage, and the encoding of a file that names
    // none; the fields of a small file are kept for its stream.
    bool measureSheet(int, CellRange& range, QString& error) override
    {
        if (!measured(error))
            return false;
        range = *m_range;
        // A damaged or cut file is read as far as it goes, and named.
        error = m_damage.describe();
        return error.isEmpty();
    }

    std::unique_ptr<SheetStream> openStream(int, QString& error) override
    {
        // The pass that finds the range also settles the encoding.
        if (!measured(error))
            return nullptr;
        if (m_kept8)
            return std::make_unique<KeptSheetStream<uchar>>(*m_kept8, m_encoding, eightBitCodec(m_legacy));
        if (m_kept16)
            return std::make_unique<KeptSheetStream<char16_t>>(*m_kept16, m_encoding, eightBitCodec(m_legacy));
        std::unique_ptr<QFile> file = openData(error);
        if (!file)
            return nullptr;
        if (isUtf16(m_encoding))
            return std::make_unique<CsvSheetStream<Utf16Source>>(std::move(file), m_encoding, m_legacy,
                                                                 m_delimiter, m_encoding);
        return std::make_unique<CsvSheetStream<ByteSource>>(std::move(file), m_encoding, m_legacy, m_delimiter,
                                                            false);
    }

private:
    std::unique_ptr<QFile> openData(QString& error) const
    {
        auto file = std::make_unique<QFile>(m_path);
        if (!file->open(QIODevice::ReadOnly) || !file->seek(m_dataStart)) {
            error = file->errorString();
            return nullptr;
        }
        return file;
    }

    bool measured(QString& error)
    {
        if (!m_range && m_rangeError.isEmpty())
            measure();
        error = m_rangeError;
        return bool(m_range);
    }

    void measure()
    {
        std::unique_ptr<QFile> file = openData(m_rangeError);
        if (!file)
            return;
        CellRange range;
        const bool keep = file->size() - m_dataStart <= mostBytesKept;
        if (isUtf16(m_encoding)) {
            Utf16Source source(*file, m_encoding);
            KeptFields<char16_t> kept;
            if (!measureFields(source, m_delimiter, range, m_damage, m_rangeError, keep ? &kept : nullptr))
                return;
            if (keep)
                m_kept16 = std::move(kept);
        } else {
            ByteSource source(*file, m_encoding == CsvEncoding::Undecided);
            KeptFields<uchar> kept;
            if (!measureFields(source, m_delimiter, range, m_damage, m_rangeError, keep ? &kept : nullptr))
                return;
            if (m_encoding == CsvEncoding::Undecided)
                m_encoding = source.validUtf8() ? CsvEncoding::Utf8 : CsvEncoding::Windows1252;
            if (keep)
                m_kept8 = std::move(kept);
        }
        m_range = range;
    }

    QString m_path;
    CsvEncoding m_encoding;
    qint64 m_dataStart;
    char m_delimiter;
    QTextCodec* m_legacy;
    std::optional<CellRange> m_range;
    CsvDamage m_damage;
    QString m_rangeError;
    std::optional<KeptFields<uchar>> m_kept8;
    std::optional<KeptFields<char16_t>> m_kept16;
};

} // namespace

namespace {

std::unique_ptr<WorkbookSource> openDelimited(const QString& path, char delimiter, QTextCodec* legacy,
                                              QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return nullptr;
    }
    return std::make_unique<CsvWorkbook>(path, readByteOrderMark(file), delimiter, legacy);
}

// The legacy encoding of the first bytes of a text that is not UTF-8 (a
// character cut at their end does not count); null for UTF-8 or when the
// detector cannot tell.
QTextCodec* legacyEncodingOf(const QByteArray& head)
{
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(head.constData(), head.size(), &state);
    if (state.invalidChars == 0)
        return nullptr;
    return LegacyEncodingDetector().detect(head.constData(), std::size_t(head.size()));
}

} // namespace

std::unique_ptr<WorkbookSource> openDelimitedTextWorkbook(const QString& path, char delimiter, QString& error)
{
    return openDelimited(path, delimiter, nullptr, error);
}

std::unique_ptr<WorkbookSource> openCsvWorkbook(const QString& path, QString& error)
{
    return openDelimitedTextWorkbook(path, ',', error);
}

std::unique_ptr<WorkbookSource> openTextWorkbook(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return nullptr;
    }
    // A tab in the first lines makes the text tab-separated, as Excel reads
    // a text file it opens; else the fields are separated by commas.
    // Text that is not UTF-8 is read in the legacy encoding its start tells.
    const QByteArray head = file.read(64 * 1024);
    return openDelimited(path, head.contains('\t') ? '\t' : ',', legacyEncodingOf(head), error);
}

} // namespace formats
