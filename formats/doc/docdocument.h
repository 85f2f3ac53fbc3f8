#ifndef DOCDOCUMENT_H
#define DOCDOCUMENT_H

#include "formats/document.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QTextCodec;

#include <vector>

// The binary Word document (.doc, .dot) of Word 6.0 to Word 2003: its text
// is found through the File Information Block (FIB) at the start of the
// WordDocument stream and the piece table (Clx) in the table stream (Word 97
// and later) or in the WordDocument stream itself (Word 6.0 and Word 95).
// The parts are public so that the bounds checks can be tested on hand-made
// bytes.
namespace formats::doc {

// What the reader needs from the FIB.
struct FileInformation {
    quint16 version = 0;           // nFib
    // Word 6.0 and Word 95 keep their tables in the WordDocument stream and
    // their text in 8-bit pieces of the document's code page.
    bool word6 = false;
    bool encrypted = false;
    bool tableInOneTable = false;  // the table stream is "1Table", not "0Table"
    quint32 clxOffset = 0;         // the Clx in the table stream
    quint32 clxLength = 0;         // 0: a Word 6/95 file without piece table
    quint32 textStart = 0;         // fcMin: where such a file's text begins
    quint16 language = 0;          // lid: the document's language
    bool macCharacters = false;    // chse 256: Word for the Macintosh's character set
    // fExtChar, set by the Far East editions of Word 6/95: 16-bit characters,
    // double-byte ones of the code page or single bytes of Windows-1252.
    bool extendedCharacters = false;
    int farEastCodePage = 0;       // of a Far East edition's identifier; 0 for others
    quint32 fontTableOffset = 0;   // the font table (STTBFFFN) in the WordDocument stream
    quint32 fontTableLength = 0;
    // The character positions of all stories together: main text, footnotes,
    // headers and footers, comments, endnotes and text boxes.
    qint64 textLength = 0;
};

// Parses the FIB from the first bytes of the WordDocument stream. False with
// a reason for a file that is not a Word document, one of a version before
// Word 6.0, an encrypted one, or a FIB that is cut short.
bool parseFileInformation(const QByteArray& head, FileInformation& fib, QString& error);

// One run of text: character positions [cpStart, cpEnd) whose characters
// lie from byteOffset in the WordDocument stream, one byte each when
// compressed (Windows-1252 in Word 97 and later, the document's code page in
// Word 6/95), else two (UTF-16LE).
struct TextPiece {
    qint64 cpStart = 0;
    qint64 cpEnd = 0;
    qint64 byteOffset = 0;
    bool compressed = false;

    qint64 length() const { return cpEnd - cpStart; }
    qint64 byteLength() const { return compressed ? length() : 2 * length(); }
};

// How a piece descriptor gives its text's place: Word 97 and later mark
// 8-bit pieces in the fc's bit 30 (and store twice their offset); in Word
// 6/95 every piece is 8-bit and the fc is its offset.
enum class PieceOffsets { Word97, Word6 };

// Parses the Clx (formatting runs, then the piece table). False with a
// reason when a length runs past the end or the positions go backwards.
bool parsePieceTable(const QByteArray& clx, QVector<TextPiece>& pieces, QString& error,
                     PieceOffsets offsets = PieceOffsets::Word97);

// The code page of a Word 6/95 document's 8-bit text: Mac Roman (10000) in
// a file of Word for the Macintosh, else a Far East edition's double-byte
// code page, else the one its summary property set names when that is a
// Windows ANSI code page, else the one of its language (lid), else 1252.
int word6CodePage(int propertySetCodePage, quint16 language, bool macCharacters = false, int farEastCodePage = 0);

// The code page of the first double-byte character set (Japanese, Korean,
// simplified or traditional Chinese) among the fonts of a Word 6/95 font
// table; 0 when none has one.
int farEastCodePageOfFonts(const QByteArray& fonts);

// Decodes count 16-bit characters of a Far East Word 6/95 file: one whose
// high byte leads a double-byte character of codec's code page is that
// character, any other is its low byte in Windows-1252.
QString decodeExtendedCharacters(const char* bytes, qint64 count, QTextCodec* codec);

// The code page (property 1) of an OLE property set stream such as
// "\005SummaryInformation"; 0 when it names none or cannot be read.
int propertySetCodePage(const QByteArray& stream);

// Cuts the pieces to the first textLength characters and to what lies inside
// a WordDocument stream of streamSize bytes (damage then says what was cut),
// and checks that together they read no more bytes than the stream holds, so
// that the text never outgrows the file. False with a reason otherwise.
bool limitPieces(QVector<TextPiece>& pieces, qint64 textLength, qint64 streamSize, QString& error,
                 QString& damage);

// Turns the characters of the pieces into searchable text: paragraph, cell
// and page marks become "\r", line breaks "\n"; field codes are left out
// while field results are kept; objects and other control characters are
// dropped.
class TextCollector
{
public:
    // The most characters one text holds (512 MB of UTF-16); what comes
    // after is dropped.
    static constexpr qint64 maxLength = qint64(1) << 28;

    explicit TextCollector(qint64 expectedLength = 0);

    void addCompressed(const char* bytes, qint64 count);
    void addUtf16(const char* bytes, qint64 count); // count characters
    void addText(const QString& text);               // already decoded
    QString take();

private:
    template <typename Decode>
    void addAll(qint64 count, Decode decode);
    bool makeRoom(qint64 count);
    void addControl(char16_t c);
    void put(char16_t c);

    QString m_text;
    int m_used = 0;
    QChar* m_data = nullptr; // m_text's buffer, m_text.size() long
    std::vector<bool> m_fieldInCode; // per open field: still in its code part
    int m_openCodes = 0;
};

} // namespace formats::doc

namespace formats {

// The text of a Word 97-2003 document: the main text, footnotes, headers and
// footers, comments, endnotes and text boxes; false with a reason for an
// older, encrypted or damaged file.
bool readDocText(const QString& path, DocumentText& content, QString& error);

} // namespace formats

#endif
