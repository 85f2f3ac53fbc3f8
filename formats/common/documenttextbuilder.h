#ifndef DOCUMENTTEXTBUILDER_H
#define DOCUMENTTEXTBUILDER_H

#include <QString>
#include <QStringRef>

#include <string_view>
#include <vector>

namespace formats {

// Collects the text of a word-processor document as its reader walks the
// markup. Text boxes and notes sit inside the paragraph that anchors them; so
// that the anchoring paragraph's words stay together, such a nested story is
// collected apart and placed right after the end of that paragraph.
class DocumentTextBuilder
{
public:
    // A document whose text would exceed maxCharacters is not read to the end:
    // full() turns true and further text is dropped.
    DocumentTextBuilder(QString& out, qint64 maxCharacters);

    // Makes room at once for a text of about this many characters (at most
    // the maximum, and what the reader expects: a part's size in bytes bounds
    // the characters it holds), so that a long text is not copied as it
    // grows, which would hold it twice for a moment. Room never written
    // costs address space only.
    void expect(qint64 characters);
    void append(const QStringRef& text);
    // Text in UTF-8, as the XML reader gives it.
    void appendUtf8(std::string_view text);
    void append(QChar character);
    void appendRepeated(QChar character, int count);
    // Ends the current paragraph with "\r" and places the nested stories it
    // anchored after it.
    void endParagraph();

    // A text box or note inside the current paragraph begins or ends.
    void beginNestedStory();
    void endNestedStory();

    // Closes any story left open and places what is still waiting.
    void finish();

    bool full() const { return m_full; }
    // Characters taken so far, across all stories; grows only.
    qint64 taken() const { return m_taken; }

private:
    struct Story {
        QString text;
        QString after; // nested stories waiting for the end of a paragraph
    };
    QString& currentText() { return m_nested.empty() ? m_out : m_nested.back().text; }
    QString& currentAfter() { return m_nested.empty() ? m_after : m_nested.back().after; }
    bool reserve(qint64 count);

    QString& m_out;
    QString m_after;
    std::vector<Story> m_nested;
    qint64 m_max;
    qint64 m_taken = 0;
    bool m_full = false;
};

} // namespace formats

#endif
