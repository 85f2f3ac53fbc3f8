#include "engine/textscanner.h"

#include "engine/textkeywordset.h"
#include "formats/common/textencoding.h"
#include <QTextCodec>

#include <hs/hs.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Reports still to come start at most this far before the bytes given so far:
// the longest literal in any encoding, or the text the rich-text decoder still
// holds back, is shorter.
constexpr qint64 kSettleSlack = qint64(64) << 10;

bool startsWith(const char* data, std::size_t length, const char* prefix, std::size_t prefixLength)
{
    return length >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

} // namespace

// For the current file, the offset at which the keyword's first occurrence
// starts in each encoding (-1: none yet).
struct TextScanner::KeywordState {
    qint64 utf8Start = -1;
    qint64 windows1252Start = -1;
    qint64 utf16Start = -1;
    qint64 legacyStart = -1;  // in the detected legacy encoding
    qint64 visibleStart = -1; // in the text a rich-text file shows

    bool touched = false; // some start was set in the current file

    void forgetFile()
    {
        utf8Start = windows1252Start = utf16Start = legacyStart = visibleStart = -1;
        touched = false;
    }
};

// One of the scanner's streams over compiled literals, which every file
// reuses, or else the state of the portable search, which carries the tail of
// each buffer over to the next.
struct TextScanner::Stream {
    const TextLiterals* literals = nullptr;
    const CompiledParts* parts = nullptr; // of the streams
    std::vector<hs_stream_t*> streams; // one per database of the parts
    QByteArray window; // portable search: the carried tail, then the buffer
    int carried = 0;
    qint64 fed = 0; // bytes given to the stream in the current file

    ~Stream() { close(); }

    void close()
    {
        for (hs_stream_t* stream : streams)
            hs_close_stream(stream, nullptr, nullptr, nullptr);
        streams.clear();
        parts = nullptr;
    }
};

// Where the matches of one scan go: the stream's channel and the file offset
// of the stream's first byte.
struct TextScanner::MatchContext {
    TextScanner* scanner;
    Stream* stream;
    Channel channel;
    qint64 base;
};

void TextScanner::ScratchDeleter::operator()(void* scratch) const
{
    hs_free_scratch(static_cast<hs_scratch_t*>(scratch));
}

std::shared_ptr<const TextKeywordSet> TextScanner::prepareKeywords(const QStringList& keywords,
                                                                   Searcher searcher, CompilePlan plan,
                                                                   LetterCase letterCase)
{
    return std::make_shared<const TextKeywordSet>(keywords, searcher, plan, letterCase);
}

bool TextScanner::caselessScanFits(const QStringList& keywords)
{
    return std::all_of(keywords.cbegin(), keywords.cend(), [](const QString& keyword) {
        return std::all_of(keyword.cbegin(), keyword.cend(), [](QChar c) { return c.unicode() < 0x80; });
    });
}

TextScanner::TextScanner(const QStringList& keywords, Searcher searcher)
    : TextScanner(prepareKeywords(keywords, searcher))
{
}

TextScanner::TextScanner(std::shared_ptr<const TextKeywordSet> keywords)
    : m_set(std::move(keywords))
    , m_forms(&m_set->keywords())
    , m_states(std::size_t(m_forms->size()))
    , m_useHyperscan(m_set->usesHyperscan())
    , m_readBuffer(kBufferSize)
{
}

void TextScanner::fallBackToPortableSearch(const QString& reason)
{
    m_useHyperscan = false;
    logPortableSearch(reason);
}

TextScanner::~TextScanner() = default;

int TextScanner::keywordCount() const
{
    return int(m_states.size());
}

// A stream of this scanner over the literals, made on first use: hyperscan
// streams, one per part of the literals' split, with room in the scratch for
// their databases, or the portable search's state. Before a file's first
// bytes, the streams move to the split that scans fastest once it is made.
TextScanner::Stream* TextScanner::openStream(std::unique_ptr<Stream>& slot, const TextLiterals* literals)
{
    if (!literals)
        return slot.get();
    if (!slot) {
        slot = std::make_unique<Stream>();
        slot->literals = literals;
    }
    const CompiledParts* parts = m_useHyperscan ? literals->parts() : nullptr;
    if (slot->fed != 0 || parts == slot->parts)
        return slot.get();
    slot->close();
    if (!parts)
        return slot.get();
    for (hs_database_t* database : parts->databases) {
        hs_scratch_t* scratch = static_cast<hs_scratch_t*>(m_scratch.release());
        const hs_error_t scratchResult = hs_alloc_scratch(database, &scratch);
        m_scratch.reset(scratch);
        hs_stream_t* stream = nullptr;
        if (scratchResult != HS_SUCCESS || hs_open_stream(database, 0, &stream) != HS_SUCCESS) {
            slot->close();
            fallBackToPortableSearch(QStringLiteral("no memory for the search"));
            return slot.get();
        }
        slot->streams.push_back(stream);
    }
    slot->parts = parts;
    return slot.get();
}

TextScanner::Stream* TextScanner::streamFor(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16Le:
        return openStream(m_streamUtf16Le, m_set->utf16(false));
    case Encoding::Utf16Be:
        return openStream(m_streamUtf16Be, m_set->utf16(true));
    default:
        return openStream(m_stream8Bit, m_set->eightBit());
    }
}

TextScanner::Stream* TextScanner::visibleTextStream()
{
    return openStream(m_streamVisible, m_set->eightBit());
}

TextScanner::Stream* TextScanner::legacyStreamFor(QTextCodec* codec)
{
    for (auto& entry : m_legacyStreams)
        if (entry.first == codec)
            return entry.second.get();
    std::unique_ptr<Stream> stream;
    openStream(stream, m_set->legacy(codec));
    m_legacyStreams.emplace_back(codec, std::move(stream));
    return m_legacyStreams.back().second.get();
}

// Makes the stream ready for a new file.
void TextScanner::rewind(Stream* stream)
{
    if (!stream)
        return;
    if (stream->fed > 0)
        for (hs_stream_t* part : stream->streams)
            hs_reset_stream(part, 0, nullptr, nullptr, nullptr);
    stream->carried = 0;
    stream->fed = 0;
}

void TextScanner::beginFile()
{
    rewind(m_stream);
    rewind(m_legacyStream);
    rewind(m_streamVisible.get());
    m_stream = nullptr;
    m_legacyStream = nullptr;
    m_legacyDetected = false;
    m_legacyBase = 0;
    m_tail.clear();
    m_scannedBytes = 0;
    m_encoding = Encoding::Undecided;
    m_decision.reset();
    m_checkUtf8 = false;
    m_anyBytesScanned = false;
    m_head.clear();
    m_utf16FoundCount = 0;
    m_caseFoldingMarkerSeen = false;
    // Only the keywords this file touched have anything to forget: with
    // thousands of keywords, a pass over all of them per file would cost
    // more than the search of a small file.
    for (const int index : m_touched)
        m_states[std::size_t(index)].forgetFile();
    m_touched.clear();
    m_richText = false;
    m_holdingRichText = false;
    m_heldRichText.clear();
    m_visibleTextEnded = false;
    m_visibleText.clear();
    m_blockStarts.clear();
}

void TextScanner::decideEncoding(const char* data, std::size_t length)
{
    using formats::ByteOrderMark;
    switch (m_decision.decideMark(data, length).mark) {
    case ByteOrderMark::Utf8:
        m_encoding = Encoding::Utf8Bom;
        break;
    case ByteOrderMark::Utf16Le:
        m_encoding = Encoding::Utf16Le;
        break;
    case ByteOrderMark::Utf16Be:
        m_encoding = Encoding::Utf16Be;
        break;
    case ByteOrderMark::None:
        m_encoding = Encoding::Utf8OrWindows1252;
        break;
    }
    if (m_encoding == Encoding::Utf8OrWindows1252 && m_set->needsUtf8Check())
        m_checkUtf8 = true;
    // Rich text is 8-bit, with its signature first.
    const std::size_t bom = m_encoding == Encoding::Utf8Bom ? 3 : 0;
    m_richText = keywordCount() > 0 && m_encoding != Encoding::Utf16Le
                 && m_encoding != Encoding::Utf16Be
                 && startsWith(data + bom, length - bom, "{\\rtf", 5);
    if (m_richText) {
        if (!m_rtfDecoder) {
            m_rtfDecoder = std::make_unique<RtfTextDecoder>();
            // A match inside a run of plain text is the raw search's too.
            m_rtfDecoder->setPlainRunContext(visibleTextStream()->literals->longestLiteral - 1);
            m_rtfDecoder->setSourceBlockSize(kOrderBlockSize);
            std::vector<QByteArray> keywords;
            for (const KeywordForms& keyword : *m_forms)
                keywords.push_back(keyword.utf8);
            m_shownTextCheckUsable = m_shownTextCheck.setKeywords(keywords, visibleTextStream()->literals->caseless);
        }
        m_rtfDecoder->reset();
        m_shownTextCheck.reset();
        m_holdingRichText = m_shownTextCheckUsable && m_skipsNeedlessDecode;
    }
    m_stream = streamFor(m_encoding);
}

namespace {

// The most first bytes that decide how a file is read: a UTF-8 byte-order
// mark and the rich-text signature.
constexpr std::size_t kLongestSignature = 8;

// Whether the first bytes of a file, fewer than kLongestSignature, may still
// grow into a byte-order mark or the rich-text signature.
bool mayStartSignature(const std::string& head)
{
    for (const std::string signature : {"\xef\xbb\xbf{\\rtf", "{\\rtf", "\xff\xfe", "\xfe\xff"}) {
        if (head.size() < signature.size() && signature.compare(0, head.size(), head) == 0)
            return true;
    }
    return false;
}

} // namespace

void TextScanner::scan(const char* data, std::size_t length)
{
    if (length == 0)
        return;
    if (m_encoding == Encoding::Undecided) {
        if (m_head.empty() && length >= kLongestSignature) {
            decideEncoding(data, length);
        } else {
            // The first bytes came in a short piece: they wait until they
            // show whether they start a signature.
            const std::size_t taken = std::min(length, kLongestSignature - m_head.size());
            m_head.append(data, taken);
            if (m_head.size() < kLongestSignature && mayStartSignature(m_head))
                return;
            scanHead();
            data += taken;
            length -= taken;
            if (length == 0)
                return;
        }
    }
    scanDecided(data, length);
}

void TextScanner::scanHead()
{
    const std::string head = std::move(m_head);
    m_head.clear();
    decideEncoding(head.data(), head.size());
    scanDecided(head.data(), head.size());
}

void TextScanner::scanDecided(const char* data, std::size_t length)
{
    m_anyBytesScanned = true;
    if (!allFound()) {
        if (m_checkUtf8 && !m_decision.failed()) {
            if (m_decision.feed(data, length))
                startLegacySearch();
            else
                keepTail(data, length);
        }
        if (m_stream) {
            MatchContext context{this, m_stream, m_encoding == Encoding::Utf16Le
                                                           || m_encoding == Encoding::Utf16Be
                                                       ? Channel::Utf16
                                                       : Channel::Raw8Bit,
                                 0};
            scanWith(context, data, length);
        }
        if (m_legacyStream) {
            MatchContext context{this, m_legacyStream, Channel::Legacy, m_legacyBase};
            scanWith(context, data, length);
        }
        if (m_richText)
            followRichText(data, length);
    }
    m_scannedBytes += static_cast<qint64>(length);
}

// The file is not UTF-8: when the decision told its legacy encoding and some
// keyword reads otherwise there, searches from the kept end of the buffer
// before on.
void TextScanner::startLegacySearch()
{
    if (m_legacyDetected)
        return;
    m_legacyDetected = true;
    QTextCodec* codec = m_decision.legacyCodec();
    Stream* stream = codec ? legacyStreamFor(codec) : nullptr;
    if (!stream)
        return;
    m_legacyStream = stream;
    rewind(stream);
    m_legacyBase = m_scannedBytes - m_tail.size();
    if (!m_tail.isEmpty()) {
        MatchContext context{this, stream, Channel::Legacy, m_legacyBase};
        scanWith(context, m_tail.constData(), static_cast<std::size_t>(m_tail.size()));
    }
    m_tail.clear();
}

void TextScanner::keepTail(const char* data, std::size_t length)
{
    const int size = m_set->legacyTailSize();
    if (static_cast<qint64>(length) >= size) {
        m_tail = QByteArray(data + length - static_cast<std::size_t>(size), size);
        return;
    }
    m_tail.append(data, static_cast<int>(length));
    if (m_tail.size() > size)
        m_tail.remove(0, m_tail.size() - size);
}

// While the raw bytes prove that the text the file shows holds nothing more
// (RtfShownTextCheck), the file's bytes are held, not decoded; once they
// cannot, or too many are held, what was held is decoded, and the rest as it
// comes.
void TextScanner::followRichText(const char* data, std::size_t length)
{
    if (!m_holdingRichText) {
        scanVisibleText(data, length);
        return;
    }
    m_heldRichText.append(data, length);
    if (m_heldRichText.size() <= kMostRichTextHeld
        && m_shownTextCheck.follow(m_heldRichText.data(), m_heldRichText.size(), false))
        return;
    decodeHeldRichText();
}

void TextScanner::decodeHeldRichText()
{
    m_holdingRichText = false;
    scanVisibleText(m_heldRichText.data(), m_heldRichText.size());
    m_heldRichText.clear();
}

void TextScanner::scanVisibleText(const char* data, std::size_t length)
{
    m_visibleText.clear();
    m_rtfDecoder->feed(data, length, m_visibleText, m_blockStarts);
    Stream* stream = visibleTextStream();
    if (!stream)
        return;
    if (!m_visibleText.empty()) {
        MatchContext context{this, stream, Channel::Visible, 0};
        scanWith(context, m_visibleText.data(), m_visibleText.size());
    }
    // Keep the block starts of the output that a later match may still start in.
    const qint64 keepFrom = m_rtfDecoder->outputSize() - stream->literals->longestLiteral;
    auto after = std::upper_bound(m_blockStarts.begin(), m_blockStarts.end(), keepFrom,
                                  [](qint64 at, const RtfTextDecoder::BlockStart& start) { return at < start.output; });
    if (after != m_blockStarts.begin())
        m_blockStarts.erase(m_blockStarts.begin(), after - 1);
}

void TextScanner::endVisibleText()
{
    if (!m_richText || m_visibleTextEnded)
        return;
    if (m_holdingRichText) {
        if (m_shownTextCheck.follow(m_heldRichText.data(), m_heldRichText.size(), true)) {
            // Nothing to decode: the raw search found all there is.
            m_holdingRichText = false;
            m_heldRichText.clear();
            m_visibleTextEnded = true;
            return;
        }
        decodeHeldRichText();
    }
    m_visibleTextEnded = true;
    m_visibleText.clear();
    m_rtfDecoder->finish(m_visibleText, m_blockStarts);
    Stream* stream = visibleTextStream();
    if (stream && !m_visibleText.empty()) {
        MatchContext context{this, stream, Channel::Visible, 0};
        scanWith(context, m_visibleText.data(), m_visibleText.size());
    }
}

void TextScanner::scanWith(MatchContext& context, const char* data, std::size_t length)
{
    Stream& stream = *context.stream;
    if (!stream.streams.empty()) {
        // A stream that a callback ended reports HS_SCAN_TERMINATED from then
        // on: every keyword was found, nothing is lost.
        hs_error_t result = HS_SUCCESS;
        for (hs_stream_t* part : stream.streams) {
            result = hs_scan_stream(part, data, static_cast<unsigned int>(length), 0,
                                    static_cast<hs_scratch_t*>(m_scratch.get()), onMatch, &context);
            if (result != HS_SUCCESS && result != HS_SCAN_TERMINATED)
                break;
        }
        if (result == HS_SUCCESS || result == HS_SCAN_TERMINATED) {
            stream.fed += static_cast<qint64>(length);
            return;
        }
        // Should never happen; the portable search takes over from this buffer
        // on (a report it gives again changes nothing).
        stream.close();
        fallBackToPortableSearch(QStringLiteral("the search failed with error ")
                                 + QString::number(result));
    }
    scanPortably(context, data, length);
    stream.fed += static_cast<qint64>(length);
}

// The same reports as the compiled search gives, from QByteArray::indexOf over
// the carried tail of the previous buffer followed by this one. Only matches
// that end in this buffer are reported: the others were seen before.
void TextScanner::scanPortably(MatchContext& context, const char* data, std::size_t length)
{
    Stream& stream = *context.stream;
    const TextLiterals& literals = *stream.literals;
    QByteArray& window = stream.window;
    window.resize(stream.carried);
    window.append(literals.caseless ? asciiLowered(QByteArray(data, static_cast<int>(length)))
                                    : QByteArray::fromRawData(data, static_cast<int>(length)));
    const qint64 windowStart = stream.fed - stream.carried;
    for (std::size_t i = 0; i < literals.literals.size(); ++i) {
        const QByteArray& literal = literals.literals[i];
        const unsigned int id = literals.ids[i];
        if (context.channel == Channel::Visible && (id % 2) != 0)
            continue; // a Windows-1252 form: not in decoded text
        if (portableSearchHasFound(context, id))
            continue;
        for (int at = window.indexOf(literal); at >= 0; at = window.indexOf(literal, at + 1)) {
            if (at + literal.size() <= stream.carried)
                continue;
            const auto end = static_cast<unsigned long long>(windowStart + at + literal.size());
            if (onMatch(id, 0, end, 0, &context) != 0)
                return; // all found
            if (!literals.reportEvery || portableSearchHasFound(context, id))
                break; // the first one is all that counts
        }
    }
    stream.carried = std::min(window.size(), literals.longestLiteral - 1);
    window.remove(0, window.size() - stream.carried);
}

bool TextScanner::portableSearchHasFound(const MatchContext& context, unsigned int id) const
{
    switch (context.channel) {
    case Channel::Raw8Bit: {
        if (id / 2 >= unsigned(keywordCount()))
            return m_caseFoldingMarkerSeen;
        const KeywordState& keyword = m_states[id / 2];
        return ((id % 2) != 0 ? keyword.windows1252Start : keyword.utf8Start) >= 0;
    }
    case Channel::Utf16:
        if (id >= unsigned(keywordCount()))
            return m_caseFoldingMarkerSeen;
        return m_states[id].utf16Start >= 0;
    case Channel::Legacy:
    case Channel::Visible:
        return false; // the first match of the stream is searched for anew
    }
    return false;
}

int TextScanner::onMatch(unsigned int id, unsigned long long, unsigned long long to, unsigned int,
                         void* contextPointer)
{
    const MatchContext& context = *static_cast<MatchContext*>(contextPointer);
    TextScanner* self = context.scanner;
    const qint64 end = static_cast<qint64>(to);
    const auto keep = [](qint64& start, qint64 at) {
        if (start < 0 || at < start)
            start = at;
    };
    const unsigned int keywords = unsigned(self->keywordCount());
    switch (context.channel) {
    case Channel::Raw8Bit: {
        if (id / 2 >= keywords) {
            self->m_caseFoldingMarkerSeen = true;
            return 0;
        }
        KeywordState& keyword = self->touch(static_cast<int>(id / 2));
        const bool windows1252 = (id % 2) != 0;
        qint64& start = windows1252 ? keyword.windows1252Start : keyword.utf8Start;
        keep(start, end - context.stream->literals->lengthOfId[id]);
        return 0;
    }
    case Channel::Utf16: {
        if (id >= keywords) {
            self->m_caseFoldingMarkerSeen = true;
            return 0;
        }
        KeywordState& keyword = self->m_states[id];
        const qint64 start = end - context.stream->literals->lengthOfId[id];
        // The byte-order mark takes offsets 0 and 1, so code units start at even offsets.
        if (start % 2 != 0 || keyword.utf16Start >= 0)
            return 0;
        self->touch(static_cast<int>(id));
        keyword.utf16Start = start;
        ++self->m_utf16FoundCount;
        return self->m_utf16FoundCount == self->keywordCount() ? 1 : 0;
    }
    case Channel::Legacy:
        keep(self->touch(static_cast<int>(id)).legacyStart,
             context.base + end - context.stream->literals->lengthOfId[id]);
        return 0;
    case Channel::Visible: {
        if (id / 2 >= keywords) {
            self->m_caseFoldingMarkerSeen = true;
            return 0;
        }
        // The 8-bit literals: the UTF-8 forms count, Windows-1252 ones do not
        // stand in decoded text.
        if ((id % 2) != 0)
            return 0;
        const qint64 outputStart = end - context.stream->literals->lengthOfId[id];
        // Only the block counts: the start of the block stands for the offset.
        keep(self->touch(static_cast<int>(id / 2)).visibleStart,
             RtfTextDecoder::blockOf(self->m_blockStarts, outputStart) * kOrderBlockSize);
        return 0;
    }
    }
    return 0;
}

TextScanner::KeywordState& TextScanner::touch(int index)
{
    KeywordState& keyword = m_states[std::size_t(index)];
    if (!keyword.touched) {
        keyword.touched = true;
        m_touched.push_back(index);
    }
    return keyword;
}

bool TextScanner::allFound() const
{
    if (m_set->emptyKeywordIndex() >= 0 && !m_anyBytesScanned)
        return false;
    switch (m_encoding) {
    case Encoding::Undecided:
        return keywordCount() == 0;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return m_utf16FoundCount == keywordCount();
    case Encoding::Utf8Bom:
    case Encoding::Utf8OrWindows1252:
        // A keyword not yet touched is not found, so not settled.
        if (int(m_touched.size()) < keywordCount())
            return false;
        for (int k = 0; k < keywordCount(); ++k)
            if (!settled(k))
                return false;
        return true;
    }
    return false;
}

// True when no later report can give the keyword an earlier block, nor the
// rest of the file change which of its forms count.
bool TextScanner::settled(int index) const
{
    const KeywordState& keyword = m_states[std::size_t(index)];
    // Held rich text may still be decoded, with matches anywhere in it.
    if (m_holdingRichText)
        return false;
    const qint64 horizon = m_scannedBytes - kSettleSlack;
    if (horizon < 0)
        return false;
    const qint64 horizonBlock = horizon / kOrderBlockSize;
    const bool validityKnown = !m_checkUtf8 || m_decision.failed();
    const qint64 start = firstStartOf(index, validityKnown);
    if (start < 0 || start / kOrderBlockSize > horizonBlock)
        return false;
    if (validityKnown)
        return true;
    // While the file may still turn out not to be UTF-8, a legacy form in an
    // earlier block would then come first.
    for (const qint64 legacy : {keyword.windows1252Start, keyword.legacyStart})
        if (legacy >= 0 && legacy / kOrderBlockSize < start / kOrderBlockSize)
            return false;
    return true;
}

bool TextScanner::fileIsNotUtf8(bool atEndOfFile) const
{
    return m_encoding == Encoding::Utf8OrWindows1252 && m_checkUtf8 && m_decision.notUtf8(atEndOfFile);
}

// The start of the keyword's first occurrence among the forms that count:
// UTF-8 (raw or in the text a rich-text file shows) always, the legacy forms
// when legacyCounts.
qint64 TextScanner::firstStartOf(int index, bool legacyCounts) const
{
    const KeywordState& keyword = m_states[std::size_t(index)];
    qint64 first = -1;
    const auto take = [&first](qint64 start) {
        if (start >= 0 && (first < 0 || start < first))
            first = start;
    };
    switch (m_encoding) {
    case Encoding::Undecided:
        break;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        take(keyword.utf16Start);
        break;
    case Encoding::Utf8Bom:
        take(keyword.utf8Start);
        take(keyword.visibleStart);
        break;
    case Encoding::Utf8OrWindows1252:
        take(keyword.utf8Start);
        take(keyword.visibleStart);
        if (legacyCounts && !m_forms->at(index).ascii) {
            take(keyword.windows1252Start);
            take(keyword.legacyStart);
        }
        break;
    }
    return first;
}

QStringList TextScanner::foundKeywords(bool atEndOfFile)
{
    if (!m_head.empty())
        scanHead();
    if (atEndOfFile)
        endVisibleText();
    else if (m_holdingRichText)
        // The file was not read to its end (a read error, a stop): what the
        // bytes so far show counts as it does where each piece is decoded
        // as it comes.
        decodeHeldRichText();
    struct Hit {
        qint64 block;
        int listIndex;
        QString text;
    };
    std::vector<Hit> hits;
    if (m_set->emptyKeywordIndex() >= 0 && m_anyBytesScanned)
        hits.push_back({0, m_set->emptyKeywordIndex(), QString()});
    const bool legacyCounts = fileIsNotUtf8(atEndOfFile);
    for (const int index : m_touched) {
        const KeywordForms& keyword = m_forms->at(index);
        const qint64 start = firstStartOf(index, legacyCounts);
        if (start >= 0)
            hits.push_back({start / kOrderBlockSize, keyword.listIndex, keyword.text});
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.block != b.block ? a.block < b.block : a.listIndex < b.listIndex;
    });
    QStringList found;
    for (const Hit& hit : hits)
        found.append(hit.text);
    return found;
}
