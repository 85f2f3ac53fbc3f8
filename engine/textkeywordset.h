#ifndef TEXTKEYWORDSET_H
#define TEXTKEYWORDSET_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <hs/hs.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine/textsearchmodes.h"

class QTextCodec;

// One distinct non-empty keyword in each encoding it is searched in.
struct KeywordForms {
    QString text;
    int listIndex = 0;
    QByteArray utf8;
    bool ascii = true;
    bool inWindows1252 = false; // only meaningful for a non-ASCII keyword
    QByteArray windows1252;
    QByteArray utf16Le;
    QByteArray utf16Be;
};

// The databases of one split of literals into parts, each searched in its
// own stream.
struct CompiledParts {
    std::vector<hs_database_t*> databases;

    CompiledParts() = default;
    CompiledParts(const CompiledParts&) = delete;
    CompiledParts& operator=(const CompiledParts&) = delete;
    ~CompiledParts()
    {
        for (hs_database_t* database : databases)
            hs_free_database(database);
    }
};

// The literals searched in files of one encoding, each with its id, compiled
// for hyperscan in one database or, for thousands of literals, in several
// (none when it cannot be used: the portable search then goes through the
// literals one by one). Read only once made, but for the split that scans
// fastest, which may come after a split that compiles fastest (see
// compileLiterals).
struct TextLiterals {
    std::vector<QByteArray> literals;
    std::vector<unsigned int> ids;
    std::vector<int> lengthOfId; // literal length by id
    bool reportEvery = false; // every match, not only each literal's first
    bool caseless = false;    // ASCII letters in any case; the literals are lower-case
    int longestLiteral = 0;

    std::unique_ptr<CompiledParts> first;   // the split searched first
    std::unique_ptr<CompiledParts> fastest; // made after first, on its own thread
    std::atomic<bool> fastestReady{false};
    std::thread fastestCompile;

    TextLiterals() = default;
    TextLiterals(const TextLiterals&) = delete;
    TextLiterals& operator=(const TextLiterals&) = delete;
    ~TextLiterals()
    {
        if (fastestCompile.joinable())
            fastestCompile.join();
    }

    // The split a file starts on: the one that scans fastest once it is
    // made; null when there is none (the portable search).
    const CompiledParts* parts() const
    {
        if (fastestReady.load(std::memory_order_acquire) && fastest)
            return fastest.get();
        return first.get();
    }

    void add(const QByteArray& literal, unsigned int id)
    {
        literals.push_back(literal);
        ids.push_back(id);
        if (lengthOfId.size() <= id)
            lengthOfId.resize(id + 1, 0);
        lengthOfId[id] = literal.size();
        longestLiteral = std::max(longestLiteral, int(literal.size()));
    }
};

// ASCII letters lower-cased, the other bytes as they are.
QByteArray asciiLowered(QByteArray bytes);

// Says once per reason that the text search runs without hyperscan.
void logPortableSearch(const QString& reason);

// The keywords of one search in every encoding a text file is searched in,
// with the compiled searches for them: built once per search and shared, read
// only, by the scanners of all reader threads, so that thousands of keywords
// are encoded and compiled once, not once per thread. Each compiled search is
// made when a scanner first needs it.
class TextKeywordSet
{
public:
    // Keeps the list; the keywords are encoded when a scanner first asks,
    // so that a search that meets no text file does not pay for it.
    TextKeywordSet(const QStringList& keywords, TextSearcher searcher,
                   TextCompilePlan plan, TextLetterCase letterCase);
    TextKeywordSet(const TextKeywordSet&) = delete;
    TextKeywordSet& operator=(const TextKeywordSet&) = delete;

    const QVector<KeywordForms>& keywords() const { return encoded().keywords; }
    int emptyKeywordIndex() const { return encoded().emptyKeywordIndex; }
    bool needsUtf8Check() const { return encoded().needsUtf8Check; }
    int legacyTailSize() const { return encoded().legacyTailSize; }
    bool usesHyperscan() const { return encoded().useHyperscan; }

    // 8-bit: id 2k is keyword k in UTF-8 (which is also its Windows-1252 form
    // when it is ASCII), id 2k+1 its Windows-1252 form. One report per literal
    // is enough there: the first one ends first and so also starts first.
    // The text a rich-text file shows is searched with these too, its
    // Windows-1252 reports left aside. Null when there is no keyword.
    const TextLiterals* eightBit() const
    {
        std::call_once(m_eightBitOnce, [this] { m_eightBit = make8Bit(); });
        return m_eightBit.get();
    }
    // UTF-16: id k; every report is needed, as one that starts off a code-unit
    // boundary does not count and must not hide a later one.
    const TextLiterals* utf16(bool bigEndian) const
    {
        if (bigEndian) {
            std::call_once(m_utf16BeOnce, [this] { m_utf16Be = makeUtf16(true); });
            return m_utf16Be.get();
        }
        std::call_once(m_utf16LeOnce, [this] { m_utf16Le = makeUtf16(false); });
        return m_utf16Le.get();
    }
    // The forms in the codec's encoding and in its close relative
    // (formats::closeRelativeOf), id k for keyword k, of the keywords that are
    // not ASCII and read there otherwise than in UTF-8 and Windows-1252; null
    // when there is none.
    const TextLiterals* legacy(QTextCodec* codec) const;

private:
    struct Encoded {
        QVector<KeywordForms> keywords; // unique, non-empty, in keyword-list order
        int emptyKeywordIndex = -1; // list index of the empty keyword, -1 when none
        bool needsUtf8Check = false; // some keyword is non-ASCII
        int legacyTailSize = 0; // bytes of a buffer kept for the legacy search
        bool useHyperscan = true;
    };

    const Encoded& encoded() const
    {
        std::call_once(m_encodedOnce, [this] { encode(); });
        return m_encoded;
    }
    void encode() const;
    std::unique_ptr<TextLiterals> make8Bit() const;
    std::unique_ptr<TextLiterals> makeUtf16(bool bigEndian) const;
    std::unique_ptr<TextLiterals> compiled(std::unique_ptr<TextLiterals> literals) const;

    const QStringList m_list;
    const TextSearcher m_searcher;
    const TextCompilePlan m_plan;
    const bool m_caseless;
    mutable std::once_flag m_encodedOnce;
    mutable Encoded m_encoded;

    mutable std::once_flag m_eightBitOnce;
    mutable std::once_flag m_utf16LeOnce;
    mutable std::once_flag m_utf16BeOnce;
    mutable std::unique_ptr<TextLiterals> m_eightBit;
    mutable std::unique_ptr<TextLiterals> m_utf16Le;
    mutable std::unique_ptr<TextLiterals> m_utf16Be;
    mutable std::mutex m_legacyMutex;
    mutable std::vector<std::pair<QTextCodec*, std::unique_ptr<TextLiterals>>> m_legacy;
};

#endif
