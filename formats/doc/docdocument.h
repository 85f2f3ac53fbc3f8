#ifndef DOCDOCUMENT_H
#define DOCDOCUMENT_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <vector>

// The binary Word 97-2003 document (.doc, .dot): its text is found through
// the File Information Block (FIB) at the start of the WordDocument stream
// and the piece table (Clx) in the table stream. The parts are public so
// that the bounds checks can be tested on hand-made bytes.
namespace automation::native::doc {

// What the reader needs from the FIB.
struct FileInformation {
    quint16 version = 0;           // nFib
    bool encrypted = false;
    bool tableInOneTable = false;  // the table stream is "1Table", not "0Table"
    quint32 clxOffset = 0;         // the Clx in the table stream
    quint32 clxLength = 0;
    // The character positions of all stories together: main text, footnotes,
    // headers and footers, comments, endnotes and text boxes.
    qint64 textLength = 0;
};

// Parses the FIB from the first bytes of the WordDocument stream. False with
// a reason for a file that is not a Word document, one of a version before
// Word 97, an encrypted one, or a FIB that is cut short.
bool parseFileInformation(const QByteArray& head, FileInformation& fib, QString& error);

// One run of text: character positions [cpStart, cpEnd) whose characters
// lie from byteOffset in the WordDocument stream, one byte each when
// compressed (Windows-1252), else two (UTF-16LE).
struct TextPiece {
    qint64 cpStart = 0;
    qint64 cpEnd = 0;
    qint64 byteOffset = 0;
    bool compressed = false;

    qint64 length() const { return cpEnd - cpStart; }
    qint64 byteLength() const { return compressed ? length() : 2 * length(); }
};

// Parses the Clx (formatting runs, then the piece table). False with a
// reason when a length runs past the end or the positions go backwards.
bool parsePieceTable(const QByteArray& clx, QVector<TextPiece>& pieces, QString& error);

// Cuts the pieces to the first textLength characters and checks that each
// one lies inside a WordDocument stream of streamSize bytes and that together
// they read no more bytes than the stream holds, so that the text never
// outgrows the file. False with a reason otherwise.
bool limitPieces(QVector<TextPiece>& pieces, qint64 textLength, qint64 streamSize, QString& error);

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

} // namespace automation::native::doc

#endif
