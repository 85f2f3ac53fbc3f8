// The Word 97-2003 reader: the input's parts are the WordDocument stream and
// the table stream. The FIB and the piece table are parsed from them directly,
// then they go into a compound file (the table as both 0Table and 1Table)
// read as a .doc.
#include "formats/doc/docdocument.h"
#include "formats/formatregistry.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<QByteArray> parts = fuzzing::splitParts(data, size, 2);
    const QByteArray document = parts[0];
    const QByteArray table = parts.size() > 1 ? parts[1] : QByteArray();

    doc::FileInformation fib;
    QString error, damage;
    if (doc::parseFileInformation(document.left(4096), fib, error)) {
        QVector<doc::TextPiece> pieces;
        if (doc::parsePieceTable(table.mid(int(std::min<quint32>(fib.clxOffset, quint32(table.size()))),
                                           int(std::min<quint32>(fib.clxLength, quint32(table.size())))),
                                 pieces, error)
            && doc::limitPieces(pieces, fib.textLength, document.size(), error, damage)) {
            doc::TextCollector collector;
            for (const doc::TextPiece& piece : pieces) {
                if (piece.compressed)
                    collector.addCompressed(document.constData() + piece.byteOffset, piece.length());
                else
                    collector.addUtf16(document.constData() + piece.byteOffset, piece.length());
            }
            collector.take();
        }
    }

    const QString path = fuzzing::writeCompoundFile({{QStringLiteral("WordDocument"), document},
                                                     {QStringLiteral("0Table"), table},
                                                     {QStringLiteral("1Table"), table}},
                                                    ".doc");
    DocumentText text;
    readDocumentText(path, text, error);
    return 0;
}
