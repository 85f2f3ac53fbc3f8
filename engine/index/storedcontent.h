#ifndef STOREDCONTENT_H
#define STOREDCONTENT_H

#include "engine/filesearcher.h"
#include "formats/document.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>

// What the format readers gave for one file, kept so that the file can be
// searched again without being read: a text file's bytes, a workbook's
// sheets and cells as its source handed them out, a document's text. The
// stored copy is searched by the same FileSearcher as the file itself, so
// an indexed search answers exactly as a live one.
namespace fileindex {

// The identity of a file on its device: when all of it is unchanged, the
// file's content is taken as unchanged.
struct FileIdentity
{
    qint64 device = 0;
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size
            && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity of a file to search (links followed), found as the live
// search opens it: by its folder's handle where the walk kept one; false
// with the system's reason.
bool identityOf(const filesearch::FileToSearch& file, FileIdentity& identity, QString& error);

enum class ContentKind : quint8 {
    Failed = 1,   // the file could not be opened or read: error says why
    Text = 2,     // a text file's bytes
    Workbook = 3, // sheets and cells
    Document = 4, // a document's text
    Live = 5,     // a text file too large to keep: read from disk each time
    Binary = 6,   // a file taken as text by its content whose first bytes look binary
};

struct StoredSheet
{
    QString name;
    bool rangeRead = false;
    formats::CellRange range;
    QString rangeError;
    bool opened = false;
    QString openError;
    QVector<formats::SheetCell> cells;
};

struct StoredContent
{
    ContentKind kind = ContentKind::Failed;
    QString error;                       // Failed
    QByteArray bytes;                    // Text
    formats::DocumentText document;      // Document
    formats::PartFailures workbookFailures; // Workbook
    QVector<StoredSheet> sheets;         // Workbook

    // A compact, versioned byte form, and back; false when data is not one.
    QByteArray serialize() const;
    static bool deserialize(const QByteArray& data, StoredContent& content);

    // The distinct trigrams (three characters in a row within a unit) of
    // every unit lower-cased as the office matchers lower it, each as UTF-8,
    // separated by U+0001: a unit holding a keyword in any letter case holds
    // each of the lowered keyword's trigrams. Trigrams holding U+0000 or
    // U+0001, which no filtered keyword holds, are left out. Empty for the
    // kinds that are always searched.
    QByteArray filterTrigrams() const;
    static constexpr char kTrigramSeparator = '\x01';
    // A lowered keyword's trigrams as filterTrigrams() writes them.
    static QList<QByteArray> trigramsOf(const QString& loweredKeyword);
    // Whether the candidate filter can rule this content out.
    bool filterable() const { return kind == ContentKind::Workbook || kind == ContentKind::Document; }
};

// A stored content compressed for the index (zstd), and back; empty when
// data is not one.
QByteArray compressContent(const QByteArray& serialized);
QByteArray decompressContent(const QByteArray& compressed);

// Text files larger than this are searched on disk each time, not kept.
constexpr qint64 kLargestKeptText = 64ll << 20;

// Reads the file as the live search reads it, into a stored copy. A file
// that cannot be read gives kind Failed with the reason; a failure of a
// part is kept where the reader gave it.
StoredContent readContent(const filesearch::FileToSearch& file, const std::atomic<bool>& stop);

// Searches a stored copy as the live search searches the file.
filesearch::FileOutcome searchContent(filesearch::FileSearcher& searcher, const StoredContent& content,
                                      const filesearch::FileToSearch& file, const std::atomic<bool>& stop);

} // namespace fileindex

#endif
