#ifndef TEXTSCANNER_H
#define TEXTSCANNER_H

#include "formats/rtf/rtfshowntextcheck.h"
#include "formats/rtf/rtftextdecoder.h"
#include "engine/readbuffer.h"
#include "engine/textsearchmodes.h"
#include "formats/common/textencoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QTextCodec;


// The keywords of one search, encoded and compiled (see textkeywordset.h).
class TextKeywordSet;
struct TextLiterals;
struct KeywordForms;

// Searches the bytes of text files for the keywords of one search, one file
// at a time, in the file's own encoding: each keyword is encoded once into
// UTF-8, Windows-1252 and UTF-16 (LE and BE), and the file's bytes are
// searched for all keywords in one pass per buffer, without decoding. A file
// is streamed through in buffers of any size; a keyword is found wherever it
// stands, also across two buffers.
//
// The encoding of a file: a UTF-8, UTF-16LE or UTF-16BE byte-order mark at
// its start names it. In a file without one, the UTF-8 form of a keyword is
// always searched; where the file is not valid UTF-8, its Windows-1252 form
// counts too, and so does its form in the legacy encoding that
// formats::TextEncodingDecision tells from the first buffer that is not valid
// UTF-8 (searched from there on, with the end of the buffer before), and its
// form in that encoding's close relative, which the detector may have taken
// for it. ASCII keywords read the same in all of these, so for them nothing is
// validated or detected. Buffers are given from the start of the file, in
// pieces of formats::TextEncodingDecision::kPieceSize (kBufferSize) bytes, so
// that every reader of the file tells the same encoding.
//
// A rich-text file (one that starts with "{\rtf", whatever its name) is also
// searched in the text it shows (see RtfTextDecoder), for the UTF-8 forms of
// the keywords; a keyword found there counts as found at the byte where its
// first character stands in the file. Where the raw bytes prove that the
// shown text holds no occurrence that they do not (RtfShownTextCheck), the
// file is not decoded.
//
// Matching is case-sensitive, or for a caseless set (LetterCase) ASCII
// letters match in any case. The found list is ordered by the 2064-byte block
// in which each keyword's first occurrence starts, then by keyword-list order.
// The empty keyword occurs in every file of which a buffer was searched.
class TextScanner
{
public:
    // Size of the block that orders the found list.
    static constexpr qint64 kOrderBlockSize = 2064;
    // Size of the reusable read buffer.
    static constexpr std::size_t kBufferSize = formats::TextEncodingDecision::kPieceSize;
    // Most bytes of a rich-text file held undecoded (see followRichText).
    static constexpr std::size_t kMostRichTextHeld = std::size_t(4) << 20;

    using Searcher = TextSearcher;
    using CompilePlan = TextCompilePlan;

    explicit TextScanner(const QStringList& keywords, Searcher searcher = Searcher::Hyperscan);
    // A scanner over keywords prepared once for several scanners.
    explicit TextScanner(std::shared_ptr<const TextKeywordSet> keywords);
    // How letters compare: exactly, or ASCII letters in any letter case. A
    // caseless set takes keywords all in ASCII (caselessScanFits); it finds
    // what QString::toLower on both sides finds, but in a file holding one of
    // the two characters that lower-case to ASCII letters without being
    // ones, which needsCaseFolding() then tells.
    using LetterCase = TextLetterCase;
    static bool caselessScanFits(const QStringList& keywords);

    static std::shared_ptr<const TextKeywordSet>
    prepareKeywords(const QStringList& keywords, Searcher searcher = Searcher::Hyperscan,
                    CompilePlan plan = CompilePlan::QuickFirst, LetterCase letterCase = LetterCase::Exact);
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
    // First bytes still waiting to show whether they start a byte-order mark
    // or the rich-text signature are searched now.
    QStringList foundKeywords(bool atEndOfFile);
    // Whether a rich-text file whose raw bytes prove its decode needless
    // skips it (the default); false decodes every one, to compare against.
    // Takes effect from the next file on.
    void setSkipsNeedlessDecode(bool skips) { m_skipsNeedlessDecode = skips; }
    // With a caseless set: the bytes given so far hold U+0130 or U+212A, so
    // the file must be searched as lower-cased text to find what that finds.
    bool needsCaseFolding() const { return m_caseFoldingMarkerSeen; }

private:
    enum class Encoding { Undecided, Utf8Bom, Utf16Le, Utf16Be, Utf8OrWindows1252 };
    // The streams a file's matches come from.
    enum class Channel { Raw8Bit, Utf16, Legacy, Visible };
    struct KeywordState;
    struct Stream;
    struct MatchContext;

    void fallBackToPortableSearch(const QString& reason);
    Stream* openStream(std::unique_ptr<Stream>& slot, const TextLiterals* literals);
    void scanPortably(MatchContext& context, const char* data, std::size_t length);
    bool portableSearchHasFound(const MatchContext& context, unsigned int id) const;
    void decideEncoding(const char* data, std::size_t length);
    void scanHead();
    void scanDecided(const char* data, std::size_t length);
    void scanWith(MatchContext& context, const char* data, std::size_t length);
    void rewind(Stream* stream);
    Stream* streamFor(Encoding encoding);
    Stream* visibleTextStream();
    Stream* legacyStreamFor(QTextCodec* codec);
    void startLegacySearch();
    void keepTail(const char* data, std::size_t length);
    void followRichText(const char* data, std::size_t length);
    void decodeHeldRichText();
    void scanVisibleText(const char* data, std::size_t length);
    void endVisibleText();
    int keywordCount() const;
    // True when searching further bytes of this file cannot change the result.
    bool allFound() const;
    // The state of the keyword at index, noted as having a start in the current file.
    KeywordState& touch(int index);
    bool settled(int index) const;
    bool fileIsNotUtf8(bool atEndOfFile) const;
    qint64 firstStartOf(int index, bool legacyCounts) const;

    static int onMatch(unsigned int id, unsigned long long from, unsigned long long to,
                       unsigned int flags, void* context);

    std::shared_ptr<const TextKeywordSet> m_set;
    const QVector<KeywordForms>* m_forms; // the set's keywords, encoded
    std::vector<KeywordState> m_states; // per keyword of the set, for the current file
    std::vector<int> m_touched;  // indices of the keywords with a start in the current file

    std::unique_ptr<Stream> m_stream8Bit;
    std::unique_ptr<Stream> m_streamUtf16Le;
    std::unique_ptr<Stream> m_streamUtf16Be;
    std::unique_ptr<Stream> m_streamVisible;
    std::vector<std::pair<QTextCodec*, std::unique_ptr<Stream>>> m_legacyStreams;
    struct ScratchDeleter {
        void operator()(void* scratch) const;
    };
    std::unique_ptr<void, ScratchDeleter> m_scratch;
    bool m_useHyperscan = true;
    std::unique_ptr<RtfTextDecoder> m_rtfDecoder;
    RtfShownTextCheck m_shownTextCheck;
    bool m_shownTextCheckUsable = false;
    bool m_skipsNeedlessDecode = true;

    // The current file.
    Encoding m_encoding = Encoding::Undecided;
    Stream* m_stream = nullptr;
    Stream* m_legacyStream = nullptr;
    bool m_legacyDetected = false;
    qint64 m_legacyBase = 0; // file offset of the legacy stream's first byte
    QByteArray m_tail; // the end of the last buffer, while the file may be UTF-8
    formats::TextEncodingDecision m_decision; // how the current file reads
    bool m_checkUtf8 = false; // its bytes are followed by the decision
    bool m_anyBytesScanned = false;
    std::string m_head; // the first bytes, while they may start a signature
    qint64 m_scannedBytes = 0;
    int m_utf16FoundCount = 0;
    bool m_caseFoldingMarkerSeen = false;
    bool m_richText = false;
    bool m_visibleTextEnded = false;
    // Rich text held undecoded while the check proves the decode needless.
    bool m_holdingRichText = false;
    std::string m_heldRichText;
    std::string m_visibleText;
    std::vector<RtfTextDecoder::BlockStart> m_blockStarts;

    ReadBuffer m_readBuffer;
};

#endif
