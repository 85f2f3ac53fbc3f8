#include "nativedocument.h"

#include <QtGlobal>

namespace automation::native {

namespace {

enum class CharKind { Word, Blank, Mark, Symbol };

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
        return CharKind::Mark;
    default:
        break;
    }
    if (QChar::isSpace(codePoint))
        return CharKind::Blank;
    if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)
        || QChar::category(codePoint) == QChar::Punctuation_Connector)
        return CharKind::Word;
    return CharKind::Symbol;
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

bool isApostrophe(uint codePoint)
{
    return codePoint == '\'' || codePoint == 0x2019;
}

class WordSplitter
{
public:
    explicit WordSplitter(const QString& text)
        : m_begin(reinterpret_cast<const ushort*>(text.constData()))
        , m_end(m_begin + text.size())
        , m_at(m_begin)
    {
        static const AsciiKinds asciiKinds;
        m_asciiKinds = asciiKinds.kinds;
    }

    QVector<int> starts()
    {
        QVector<int> result;
        while (m_at < m_end) {
            result.append(int(m_at - m_begin));
            const ushort* next = nullptr;
            const uint codePoint = codePointAt(m_at, next);
            switch (kindOfPoint(codePoint)) {
            case CharKind::Mark:
                m_at = next;
                break;
            case CharKind::Blank:
                skipBlanks();
                break;
            case CharKind::Word:
                skipWord();
                skipBlanks();
                break;
            case CharKind::Symbol:
                m_at = next;
                skipBlanks();
                break;
            }
        }
        return result;
    }

private:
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
        return codePoint < 0x80 ? m_asciiKinds[codePoint] : kindOf(codePoint);
    }

    bool isAsciiOfKind(ushort unit, CharKind kind) const { return unit < 0x80 && m_asciiKinds[unit] == kind; }

    void skipBlanks()
    {
        while (m_at < m_end) {
            if (isAsciiOfKind(*m_at, CharKind::Blank)) {
                ++m_at;
                continue;
            }
            const ushort* next = nullptr;
            if (*m_at < 0x80 || kindOfPoint(codePointAt(m_at, next)) != CharKind::Blank)
                return;
            m_at = next;
        }
    }

    // Letters and digits, with apostrophes inside a word ("don't").
    void skipWord()
    {
        while (m_at < m_end) {
            if (isAsciiOfKind(*m_at, CharKind::Word)) {
                ++m_at;
                continue;
            }
            const ushort* next = nullptr;
            const uint codePoint = codePointAt(m_at, next);
            if (kindOfPoint(codePoint) == CharKind::Word || (isApostrophe(codePoint) && followedByWord(next)))
                m_at = next;
            else
                return;
        }
    }

    bool followedByWord(const ushort* at) const
    {
        if (at >= m_end)
            return false;
        const ushort* next = nullptr;
        return kindOfPoint(codePointAt(at, next)) == CharKind::Word;
    }

    const ushort* m_begin;
    const ushort* m_end;
    const ushort* m_at;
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
    QString text;
    QString error;
    const bool read = application()->readers().readDocumentText
                      && application()->readers().readDocumentText(argument1.toString(), text, error);
    if (!read) {
        if (error.isEmpty())
            error = QStringLiteral("the document could not be read");
        application()->raiseException(NativeApplication::FileNotReadable, error);
        return nullptr;
    }
    return new NativeDocument(application(), this, std::move(text));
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
    m_wordStarts = QVector<int>();
    m_indexed = true; // nothing is left to index
}

void NativeDocument::indexWords()
{
    if (m_indexed)
        return;
    m_wordStarts = wordItemStarts(m_text);
    m_indexed = true;
}

int NativeDocument::wordCount()
{
    indexWords();
    return m_wordStarts.size();
}

QString NativeDocument::wordText(int item)
{
    indexWords();
    if (item < 1 || item > m_wordStarts.size())
        return QString();
    const int start = m_wordStarts.at(item - 1);
    const int end = item < m_wordStarts.size() ? m_wordStarts.at(item) : m_text.size();
    return m_text.mid(start, end - start);
}

// --- Words and their items ----------------------------------------------

NativeWords::NativeWords(NativeApplication* application, NativeDocument* document)
    : NativeObject(application, document)
    , m_document(document)
{
}

AutomationObject* NativeWords::querySubObject(const char* name, const QVariant& argument1, const QVariant&)
{
    if (!isMember(name, "Item(int)"))
        return nullptr;
    const int item = argument1.toInt();
    if (item < 1 || item > m_document->wordCount())
        return nullptr;
    return new NativeWordItem(application(), this, m_document, item);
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
        return variantTaking(m_document->wordText(m_item));
    return QVariant();
}

} // namespace automation::native
