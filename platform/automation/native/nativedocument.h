#ifndef NATIVEDOCUMENT_H
#define NATIVEDOCUMENT_H

#include "platform/automation/native/nativeapplication.h"

#include <QVector>

namespace automation::native {
using namespace formats;

// Where each word item of a text begins, split the way a word processor
// splits its Words collection: a word together with the blanks after it; a
// punctuation mark or other symbol, with the blanks after it, on its own;
// a paragraph mark, line break, tab or cell mark alone; blanks that follow
// none of these as one item. The items cover the text without gap or
// overlap, so their texts join back to exactly the text.
QVector<int> wordItemStarts(const QString& text);

// "Documents": opens documents.
class NativeDocuments : public NativeObject
{
public:
    using NativeObject::NativeObject;
    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    bool writeProperty(const char* name, const QVariant& value) override;
};

// One open document: its text and, once "Words" is asked for, where each
// word item begins. Until "Close()".
class NativeDocument : public NativeObject
{
public:
    NativeDocument(NativeApplication* application, NativeObject* owner, QString text);

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    void release() override;

    int wordCount()
    {
        if (!m_indexed)
            indexWords();
        return m_wordCount;
    }
    // The text of the 1-based word item; empty when out of range or closed.
    // It is copied into one buffer that the next word reuses once the caller
    // has let go of this one (as a reader that appends each word and drops
    // it does), so that the words of a document cost no allocation each; a
    // caller that keeps the value keeps its text, the next word then gets a
    // buffer of its own.
    QVariant wordText(int item);
    // Appends the text of the 1-based word item to text; nothing when out of
    // range or closed.
    void appendWordText(int item, QString& text);

private:
    void indexWords();

    // Where the item begins and where the next one does (the text's end
    // after the last), for an item in range.
    int itemStart(int item) const { return m_starts[item - 1]; }
    int itemEnd(int item) const { return item < m_wordCount ? m_starts[item] : m_textSize; }

    QString m_text;
    QString m_wordBuffer;
    QVector<int> m_wordStarts;
    // m_wordStarts' and m_text's contents, read once per item each.
    const int* m_starts = nullptr;
    const QChar* m_characters = nullptr;
    int m_wordCount = 0;
    int m_textSize = 0;
    bool m_indexed = false;
};

class NativeWordItem;

// "Words": "Count()" and "Item(int)". One item object serves every query
// whose item the caller has released before the next: a document's items
// cost no object each.
class NativeWords : public NativeObject
{
public:
    NativeWords(NativeApplication* application, NativeDocument* document);
    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    AutomationObject* queryIndexed(const char* name, int index) override;
    QVariant dynamicCall(const char* function) override;
    void releaseSubObject(AutomationObject* subObject) override;

private:
    // "Item(int)": the item object for the 1-based item, or null.
    AutomationObject* item(int item);

    void subObjectDestroyed(NativeObject* subObject) override;

    NativeDocument* m_document;
    NativeWordItem* m_spareItem = nullptr; // owned, as a sub-object
    bool m_spareHandedOut = false;
};

// One word item: "Text()", made from the document's text when asked.
class NativeWordItem : public NativeObject, public RecycledMemory<NativeWordItem>
{
public:
    NativeWordItem(NativeApplication* application, NativeObject* owner, NativeDocument* document, int item);
    QVariant dynamicCall(const char* function) override;
    // "Text()" straight from the document's text.
    void appendCallResult(const char* function, QString& text) override;
    void setItem(int item) { m_item = item; }

private:
    NativeDocument* m_document;
    int m_item;
};

} // namespace automation::native

#endif
