#include "platform/automation/native/nativedocument.h"

#include <QtAlgorithms>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define DORVALE_WORDSPLIT_SSE2 1
#endif

namespace automation::native {
using namespace formats;

namespace {

// The kinds of character that decide where word items begin. The values
// index beginsItem below.
enum CharKind : unsigned char { Word, Blank, Mark, Symbol, NoCharacter };

CharKind kindOf(uint codePoint)
{
    switch (codePoint) {
    case '\r': // paragraph mark
    case '\n':
    case '\v': // manual line break
    case '\f': // page or section break
    case '\t':
    case 0x07:   // end of a table cell or row
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return Mark;
    default:
        break;
    }
    if (QChar::isSpace(codePoint))
        return Blank;
    if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)
        || QChar::category(codePoint) == QChar::Punctuation_Connector)
        return Word;
    return Symbol;
}

// kindOf for the ASCII characters, worked out once: most text is ASCII, and
// a table look-up spares Qt's Unicode tables for each of its characters.
struct AsciiKinds {
    AsciiKinds()
    {
        for (uint codePoint = 0; codePoint < 0x80; ++codePoint)
            kinds[codePoint] = kindOf(codePoint);
    }
    CharKind kinds[0x80];
};

// kindOf for every unit of the Basic Multilingual Plane, worked out once,
// the first time a text holds a character outside ASCII: Qt's Unicode tables
// cost several times a look-up for each character of a text in, say,
// Cyrillic or Greek. Surrogates get the kind of a lone surrogate; the caller
// pairs them first.
CharKind kindOfBmpUnit(ushort unit)
{
    struct BmpKinds {
        BmpKinds()
        {
            for (uint unit = 0; unit < 0x10000; ++unit)
                kinds[unit] = kindOf(unit);
        }
        CharKind kinds[0x10000];
    };
    static const BmpKinds bmpKinds;
    return bmpKinds.kinds[unit];
}

bool isApostrophe(uint codePoint)
{
    return codePoint == '\'' || codePoint == 0x2019;
}

// Whether a character of one kind begins a new item after one of another: a
// word is one item with the blanks after it; a punctuation mark or other
// symbol is one item with the blanks after it; a paragraph mark, line break,
// tab or cell mark is an item alone; blanks that follow none of these are
// one item. Indexed [before][this].
constexpr bool beginsItem[5][4] = {
    //              Word   Blank  Mark  Symbol
    /* Word   */ {false, false, true, true},
    /* Blank  */ {true, false, true, true},
    /* Mark   */ {true, true, true, true},
    /* Symbol */ {true, false, true, true},
    /* none   */ {true, true, true, true},
};

#ifdef DORVALE_WORDSPLIT_SSE2
// For each set of starts among eight units (a bit per unit), the positions
// of the set bits in order and how many there are.
struct StartPositions {
    constexpr StartPositions()
    {
        for (int bits = 0; bits < 256; ++bits) {
            int count = 0;
            for (int bit = 0; bit < 8; ++bit) {
                if (bits & (1 << bit))
                    positions[bits][count++] = char(bit);
            }
            counts[bits] = count;
        }
    }
    char positions[256][8] = {};
    int counts[256] = {};
};
constexpr StartPositions startPositions;
#endif

// Cuts a text into word items in one pass. Whether a character begins an
// item depends only on its kind and on the kind of the character before it
// (an apostrophe between two word characters counts as a word character, as
// in "don't"), so ASCII text is cut sixteen units at a time with vector
// compares and bit masks where the processor has them, and by table
// look-ups otherwise, without a branch at each item boundary.
class WordSplitter
{
public:
    explicit WordSplitter(const QString& text)
        : m_begin(reinterpret_cast<const ushort*>(text.constData()))
        , m_end(m_begin + text.size())
    {
        static const AsciiKinds asciiKinds;
        m_asciiKinds = asciiKinds.kinds;
    }

    QVector<int> starts()
    {
        QVector<int> result;
        // Room for items of four characters on average (a word and a
        // blank), so that the list of a long text is seldom copied as it
        // grows; room not written costs address space only.
        result.reserve(int(qMin<qint64>((m_end - m_begin) / 4 + 16, qint64(1) << 26)));
        // Kept in locals, so that the loop does not reload them after each
        // store into pending.
        const ushort* const begin = m_begin;
        const ushort* const end = m_end;
        const CharKind* const asciiKinds = m_asciiKinds;
        int pending[PendingCapacity];
        int pendingCount = 0;
        CharKind before = NoCharacter;
        for (const ushort* at = begin; at < end;) {
            if (Q_UNLIKELY(pendingCount > PendingCapacity - BlockUnits))
                flush(result, pending, pendingCount);
#ifdef DORVALE_WORDSPLIT_SSE2
            // Sixteen units of ASCII without an apostrophe at once; any other
            // block goes unit by unit below.
            if (end - at >= BlockUnits && splitAsciiBlock(at, int(at - begin), before, pending, pendingCount)) {
                at += BlockUnits;
                continue;
            }
#endif
            const ushort* const stop = qMin(at + BlockUnits, end);
            while (at < stop) {
                const ushort unit = *at;
                const ushort* next = at + 1;
                CharKind kind;
                if (unit < 0x80 && unit != '\'')
                    kind = asciiKinds[unit];
                else if (!QChar::isSurrogate(unit) && !isApostrophe(unit))
                    kind = kindOfBmpUnit(unit);
                else
                    kind = kindInContext(at, next, before);
                pending[pendingCount] = int(at - begin);
                pendingCount += beginsItem[before][kind];
                before = kind;
                at = next;
            }
        }
        flush(result, pending, pendingCount);
        return result;
    }

private:
    // Units looked at together. The pending list has room for one block's
    // starts (and the slots written past them) whenever a block begins.
    static constexpr int BlockUnits = 16;
    static constexpr int PendingCapacity = 1024;

#ifdef DORVALE_WORDSPLIT_SSE2
    // Appends offset plus the position of each set bit of bits (eight units'
    // starts) to pending, without a branch per start: all eight slots are
    // written and the count moves on by the number of starts. pending must
    // have room for eight more.
    static void appendStarts(uint bits, int offset, int* pending, int& pendingCount)
    {
        constexpr const StartPositions& table = startPositions;
        const __m128i zero = _mm_setzero_si128();
        const __m128i positions = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table.positions[bits])), zero);
        const __m128i base = _mm_set1_epi32(offset);
        int* const to = pending + pendingCount;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi32(_mm_unpacklo_epi16(positions, zero), base));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm_add_epi32(_mm_unpackhi_epi16(positions, zero), base));
        pendingCount += table.counts[bits];
    }

    // Cuts the 16 units at (offset from the text's start) when they are all
    // ASCII and none is an apostrophe (whose kind depends on its neighbours):
    // appends the starts among them to pending, sets before to the kind of
    // the last one and returns true. Returns false and changes nothing
    // otherwise. The kinds are the ones of kindOf: letters, digits and '_'
    // words; ' ' a blank; tab, line feed, line break, page break, carriage
    // return and 0x07 marks; everything else a symbol.
    static bool splitAsciiBlock(const ushort* at, int offset, CharKind& before, int* pending, int& pendingCount)
    {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        const __m128i notAscii = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(short(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(notAscii, _mm_setzero_si128())) != 0xFFFF)
            return false;
        // Every unit is below 0x80 now, so packing keeps it and the signed
        // byte comparisons below order it as a code point.
        const __m128i bytes = _mm_packus_epi16(low, high);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''))) != 0)
            return false;

        const auto inRange = [](__m128i value, char first, char last) {
            return _mm_and_si128(_mm_cmpgt_epi8(value, _mm_set1_epi8(char(first - 1))),
                                 _mm_cmplt_epi8(value, _mm_set1_epi8(char(last + 1))));
        };
        // Upper-case letters and only they become lower-case ones with 0x20 set.
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const __m128i word = _mm_or_si128(_mm_or_si128(inRange(folded, 'a', 'z'), inRange(bytes, '0', '9')),
                                          _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')));
        const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
        const __m128i mark = _mm_or_si128(inRange(bytes, '\t', '\r'), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x07)));
        const uint words = uint(_mm_movemask_epi8(word));
        const uint blanks = uint(_mm_movemask_epi8(blank));
        const uint marks = uint(_mm_movemask_epi8(mark));

        // beginsItem as bit masks: a unit begins an item unless it is a
        // blank after anything but a mark (or the text's start), or a word
        // character after a word character.
        const uint wordBefore = (words << 1) | uint(before == Word);
        const uint markBefore = (marks << 1) | uint(before == Mark || before == NoCharacter);
        const uint starts = ~((blanks & ~markBefore) | (words & wordBefore)) & 0xFFFFu;
        appendStarts(starts & 0xFF, offset, pending, pendingCount);
        appendStarts(starts >> 8, offset + 8, pending, pendingCount);

        constexpr uint last = 1u << (BlockUnits - 1);
        before = (words & last) ? Word : (blanks & last) ? Blank : (marks & last) ? Mark : Symbol;
        return true;
    }
#endif

    Q_NEVER_INLINE static void flush(QVector<int>& result, const int* pending, int& pendingCount)
    {
        const int size = result.size();
        result.resize(size + pendingCount);
        std::copy(pending, pending + pendingCount, result.data() + size);
        pendingCount = 0;
    }

    // The code point at, and where the next one begins. A lone surrogate
    // counts as one unit of its own.
    uint codePointAt(const ushort* at, const ushort*& next) const
    {
        const ushort first = *at;
        if (QChar::isHighSurrogate(first) && at + 1 < m_end && QChar::isLowSurrogate(at[1])) {
            next = at + 2;
            return QChar::surrogateToUcs4(first, at[1]);
        }
        next = at + 1;
        return first;
    }

    CharKind kindOfPoint(uint codePoint) const
    {
        if (codePoint < 0x80)
            return m_asciiKinds[codePoint];
        return codePoint < 0x10000 ? kindOfBmpUnit(ushort(codePoint)) : kindOf(codePoint);
    }

    // The kind of the code point at (outside ASCII, or an apostrophe), with
    // an apostrophe inside a word counted as part of it; next is set past it.
    CharKind kindInContext(const ushort* at, const ushort*& next, CharKind before) const
    {
        const uint codePoint = codePointAt(at, next);
        if (isApostrophe(codePoint) && before == Word && next < m_end) {
            const ushort* afterNext = nullptr;
            if (kindOfPoint(codePointAt(next, afterNext)) == Word)
                return Word;
        }
        return kindOfPoint(codePoint);
    }

    const ushort* m_begin;
    const ushort* m_end;
    const CharKind* m_asciiKinds = nullptr;
};

} // namespace

QVector<int> wordItemStarts(const QString& text)
{
    return WordSplitter(text).starts();
}

// --- Documents -----------------------------------------------------------

AutomationObject* NativeDocuments::querySubObject(const char* name, const QVariant& argument1,
                                                  const QVariant&)
{
    if (!isMember(name, "Open(const QString&)"))
        return nullptr;
    DocumentText document;
    QString error;
    const bool read = application()->readers().readDocumentText
                      && application()->readers().readDocumentText(argument1.toString(), document, error);
    if (!read) {
        if (error.isEmpty())
            error = QStringLiteral("the document could not be read");
        application()->raiseException(NativeApplication::FileNotReadable, error);
        return nullptr;
    }
    // The document opens with the parts that were read; the others are told
    // to the caller now, as the office application warns while opening.
    for (const PartFailure& failure : qAsConst(document.failures))
        application()->tellUnreadPart(failure);
    return new NativeDocument(application(), this, std::move(document.text));
}

bool NativeDocuments::writeProperty(const char* name, const QVariant&)
{
    // No dialog is ever shown here, so the setting has nothing to change.
    return isMember(name, "DisplayAlerts");
}

// --- Document ------------------------------------------------------------

NativeDocument::NativeDocument(NativeApplication* application, NativeObject* owner, QString text)
    : NativeObject(application, owner)
    , m_text(std::move(text))
{
}

AutomationObject* NativeDocument::querySubObject(const char* name, const QVariant&, const QVariant&)
{
    if (isMember(name, "Words"))
        return new NativeWords(application(), this);
    return nullptr;
}

QVariant NativeDocument::dynamicCall(const char* function)
{
    if (isMember(function, "Close()"))
        release();
    return QVariant();
}

void NativeDocument::release()
{
    m_text = QString();
    m_wordBuffer = QString();
    m_wordStarts = QVector<int>();
    m_starts = nullptr;
    m_characters = nullptr;
    m_wordCount = 0;
    m_textSize = 0;
    m_indexed = true; // nothing is left to index
}

void NativeDocument::indexWords()
{
    m_indexed = true;
    // A text too large to cut into items in the memory left gives no items,
    // and the document is named unreadable, as a failing application call is.
    try {
        m_wordStarts = wordItemStarts(m_text);
    } catch (const std::bad_alloc&) {
        m_wordStarts = QVector<int>();
        application()->raiseException(NativeApplication::FileNotReadable, budgetreason::outOfMemory());
    }
    m_starts = m_wordStarts.constData();
    m_characters = m_text.constData();
    m_wordCount = m_wordStarts.size();
    m_textSize = m_text.size();
}

QVariant NativeDocument::wordText(int item)
{
    if (item < 1 || item > wordCount())
        return QString();
    const int start = itemStart(item);
    const int end = itemEnd(item);
    // resize() keeps the buffer while nobody else holds it and detaches otherwise.
    m_wordBuffer.resize(end - start);
    std::copy(m_characters + start, m_characters + end, m_wordBuffer.data());
    return m_wordBuffer;
}

void NativeDocument::appendWordText(int item, QString& text)
{
    if (item < 1 || item > wordCount())
        return;
    const int start = itemStart(item);
    const int length = itemEnd(item) - start;
    const int size = text.size();
    // Most items are a few characters long and land in room reserved ahead:
    // then a fixed block of 16 characters is copied (the part past the item
    // is overwritten by the next one or lies in unused room) and the size
    // and closing zero set in place, as QString::resize would set them for
    // a string of its own with room enough, which spares two calls per item.
    constexpr int block = 16;
    if (length <= block && m_textSize - start >= block && text.isDetached() && text.capacity() - size >= block) {
        QChar* const to = text.data() + size;
        std::memcpy(static_cast<void*>(to), m_characters + start, block * sizeof(QChar));
        QString::DataPtr& data = text.data_ptr();
        data->size = size + length;
        data->data()[data->size] = 0;
        return;
    }
    text.append(m_characters + start, length);
}

// --- Words and their items ----------------------------------------------

NativeWords::NativeWords(NativeApplication* application, NativeDocument* document)
    : NativeObject(application, document)
    , m_document(document)
{
}

AutomationObject* NativeWords::querySubObject(const char* name, const QVariant& argument1, const QVariant&)
{
    return isMember(name, "Item(int)") ? this->item(argument1.toInt()) : nullptr;
}

AutomationObject* NativeWords::queryIndexed(const char* name, int index)
{
    return isMember(name, "Item(int)") ? item(index) : nullptr;
}

AutomationObject* NativeWords::item(int item)
{
    if (item < 1 || item > m_document->wordCount())
        return nullptr;
    if (m_spareHandedOut)
        return new NativeWordItem(application(), this, m_document, item);
    if (!m_spareItem)
        m_spareItem = new NativeWordItem(application(), this, m_document, item);
    m_spareItem->setItem(item);
    m_spareHandedOut = true;
    return m_spareItem;
}

void NativeWords::subObjectDestroyed(NativeObject* subObject)
{
    // A caller may destroy an item rather than release it.
    if (subObject == m_spareItem) {
        m_spareItem = nullptr;
        m_spareHandedOut = false;
    }
}

void NativeWords::releaseSubObject(AutomationObject* subObject)
{
    if (subObject && subObject == m_spareItem)
        m_spareHandedOut = false;
    else
        delete subObject;
}

QVariant NativeWords::dynamicCall(const char* function)
{
    if (isMember(function, "Count()"))
        return m_document->wordCount();
    return QVariant();
}

NativeWordItem::NativeWordItem(NativeApplication* application, NativeObject* owner,
                               NativeDocument* document, int item)
    : NativeObject(application, owner)
    , m_document(document)
    , m_item(item)
{
}

QVariant NativeWordItem::dynamicCall(const char* function)
{
    if (isMember(function, "Text()"))
        return m_document->wordText(m_item);
    return QVariant();
}

void NativeWordItem::appendCallResult(const char* function, QString& text)
{
    if (isMember(function, "Text()"))
        m_document->appendWordText(m_item, text);
}

} // namespace automation::native
