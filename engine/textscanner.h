#ifndef TEXTSCANNER_H
#define TEXTSCANNER_H

#include "engine/readbuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <memory>

// Searches the bytes of text files for the keywords of one search, one file
// at a time, in the file's own encoding: each keyword is encoded once into
// UTF-8, Windows-1252 and UTF-16 (LE and BE), and the file's bytes are
// searched for all keywords in one pass per buffer, without decoding. A file
// is streamed through in buffers of any size; a keyword is found wherever it
// stands, also across two buffers.
//
// The encoding of a file: a UTF-8, UTF-16LE or UTF-16BE byte-order mark at
// its start names it; a file without one is UTF-8 when it is valid UTF-8 and
// Windows-1252 otherwise. UTF-8 validity is only checked when a keyword is
// non-ASCII, since ASCII keywords match the same bytes in both.
//
// Matching is case-sensitive. The found list is ordered by the 2064-byte block
// in which each keyword's first occurrence starts, then by keyword-list order.
// The empty keyword occurs in every file of which a buffer was searched.
class TextScanner
{
public:
    // Size of the block that orders the found list.
    static constexpr qint64 kOrderBlockSize = 2064;
    // Size of the reusable read buffer.
    static constexpr std::size_t kBufferSize = std::size_t(256) << 10;

    // Hyperscan where it can be used, else (and on request) a portable search
    // that finds the same.
    enum class Searcher { Hyperscan, Portable };

    explicit TextScanner(const QStringList& keywords, Searcher searcher = Searcher::Hyperscan);
    ~TextScanner();
    TextScanner(const TextScanner&) = delete;
    TextScanner& operator=(const TextScanner&) = delete;

    // The buffer, kBufferSize bytes from a page boundary, into which the
    // reader reads a file.
    char* readBuffer() { return m_readBuffer.data(); }

    // Starts a new file; drops what the previous one found.
    void beginFile();
    // Searches the next bytes of the file, which follow those already given.
    void scan(const char* data, std::size_t length);
    // Keywords found in the bytes given so far, as written in the keyword
    // list, each once, in found-list order. atEndOfFile tells whether the
    // whole file was given (an unfinished UTF-8 sequence then makes it invalid).
    QStringList foundKeywords(bool atEndOfFile) const;

private:
    enum class Encoding { Undecided, Utf8Bom, Utf16Le, Utf16Be, Utf8OrWindows1252 };
    struct Keyword;
    struct Database;
    class Utf8Validator;

    void fallBackToPortableSearch(const QString& reason);
    void compile(Database& database, bool utf16);
    void scanPortably(Database& database, const char* data, std::size_t length, bool utf16);
    bool portableSearchHasFound(unsigned int id, bool utf16) const;
    void decideEncoding(const char* data, std::size_t length);
    void scanWith(Database& database, const char* data, std::size_t length);
    Database* databaseFor(Encoding encoding);
    // True when searching further bytes of this file cannot change the result.
    bool allFound() const;
    bool fileIsWindows1252(bool atEndOfFile) const;
    qint64 firstStartOf(const Keyword& keyword, bool windows1252) const;

    static int onMatch8Bit(unsigned int id, unsigned long long from, unsigned long long to,
                           unsigned int flags, void* context);
    static int onMatch16Bit(unsigned int id, unsigned long long from, unsigned long long to,
                            unsigned int flags, void* context);

    QVector<Keyword> m_keywords; // unique, non-empty, in keyword-list order
    int m_emptyKeywordIndex = -1; // list index of the empty keyword, -1 when none
    bool m_needsUtf8Check = false; // some keyword is non-ASCII

    std::unique_ptr<Database> m_database8Bit;
    std::unique_ptr<Database> m_databaseUtf16Le;
    std::unique_ptr<Database> m_databaseUtf16Be;
    struct ScratchDeleter {
        void operator()(void* scratch) const;
    };
    std::unique_ptr<void, ScratchDeleter> m_scratch;
    bool m_useHyperscan = true;

    // The current file.
    Encoding m_encoding = Encoding::Undecided;
    Database* m_database = nullptr;
    std::unique_ptr<Utf8Validator> m_validator;
    bool m_anyBytesScanned = false;
    qint64 m_scannedBytes = 0;
    int m_utf16FoundCount = 0;

    ReadBuffer m_readBuffer;
};

#endif
