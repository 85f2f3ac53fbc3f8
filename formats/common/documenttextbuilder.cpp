/*
 * Routes incoming text to the innermost open story, or to the output when none is open, and counts
 * it against one shared limit. A closed story waits in its parent's after-text until endParagraph
 * or finish places it: "Hello", a nested "box\r", then " world" and a paragraph end give "Hello
 * world\rbox\r". Call finish last, or text still waiting stays out of the output.
 */
#include "formats/common/documenttextbuilder.h"

#include <new>

namespace formats {

DocumentTextBuilder::DocumentTextBuilder(QString& out, qint64 maxCharacters)
    : m_out(out)
    , m_max(maxCharacters)
{
}

bool DocumentTextBuilder::reserve(qint64 count)
{
    // A piece that does not fit is dropped whole, and m_full then refuses shorter ones too, so
    // nothing is added after a gap.
    if (m_full || count > m_max - m_taken) {
        m_full = true;
        return false;
    }
    m_taken += count;
    return true;
}

void DocumentTextBuilder::expect(qint64 characters)
{
    // A size past this (or a lying one) is not reserved for: the text grows
    // as it is read.
    constexpr qint64 largestRoom = qint64(1) << 25;
    const qint64 room = qMin(qMin(characters, m_max - m_taken), largestRoom);
    if (room <= m_out.capacity())
        return;
    try {
        m_out.reserve(int(room));
    } catch (const std::bad_alloc&) {
        // Only a hint: without the room the text grows as it is read.
    }
}

void DocumentTextBuilder::append(const QStringRef& text)
{
    if (!text.isEmpty() && reserve(text.size()))
        currentText().append(text);
}

void DocumentTextBuilder::appendUtf8(std::string_view text)
{
    if (text.empty())
        return;
    bool ascii = true;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        if (reserve(qint64(text.size())))
            currentText().append(QLatin1String(text.data(), int(text.size())));
        return;
    }
    // The limit counts UTF-16 units, so the size is known only after decoding: a two-byte é counts
    // as 1.
    const QString decoded = QString::fromUtf8(text.data(), int(text.size()));
    if (reserve(decoded.size()))
        currentText().append(decoded);
}

void DocumentTextBuilder::append(QChar character)
{
    if (reserve(1))
        currentText().append(character);
}

void DocumentTextBuilder::appendRepeated(QChar character, int count)
{
    if (count > 0 && reserve(count))
        currentText().append(QString(count, character));
}

void DocumentTextBuilder::endParagraph()
{
    append(QLatin1Char('\r'));
    QString& after = currentAfter();
    if (!after.isEmpty()) {
        // Not reserved again, because these characters were counted when they were first appended.
        currentText().append(after);
        after.clear();
    }
}

void DocumentTextBuilder::beginNestedStory()
{
    m_nested.emplace_back();
}

void DocumentTextBuilder::endNestedStory()
{
    if (m_nested.empty())
        return;
    Story story = std::move(m_nested.back());
    m_nested.pop_back();
    // Taken after the pop, so that this is the parent's waiting text.
    QString& after = currentAfter();
    after.append(story.text);
    after.append(story.after);
}

void DocumentTextBuilder::finish()
{
    while (!m_nested.empty())
        endNestedStory();
    m_out.append(m_after);
    m_after.clear();
}

} // namespace formats
