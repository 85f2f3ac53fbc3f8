#ifndef XMLPULLREADER_H
#define XMLPULLREADER_H

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>
#include <string_view>

namespace formats {

// One attribute of a start element: its namespace (empty for an
// unprefixed one), local name and value, in UTF-8.
struct XmlAttribute {
    std::string_view namespaceUri;
    std::string_view name;
    std::string_view value;
};

// The attributes of the current start element (namespace declarations are
// not among them). Valid until the next readNext().
class XmlAttributes
{
public:
    class Iterator;
    int size() const { return m_count; }
    XmlAttribute at(int index) const;
    // The value of the attribute of that namespace and local name; empty
    // when there is none.
    std::string_view value(std::string_view namespaceUri, std::string_view name) const;
    // The value of the unprefixed attribute of that name.
    std::string_view value(std::string_view name) const { return value(std::string_view(), name); }
    bool contains(std::string_view namespaceUri, std::string_view name) const;

private:
    friend class XmlPullReader;
    XmlAttributes(const class XmlPullReader* reader, int first, int count)
        : m_reader(reader), m_first(first), m_count(count)
    {
    }
    const XmlPullReader* m_reader;
    int m_first;
    int m_count;
};

// A pull reader of XML with namespaces over expat, in the manner of
// QXmlStreamReader (readNext, skipCurrentElement) but without Qt's
// process-wide text-codec lock, so that parts parse in parallel without
// contention. Names, attributes and text are UTF-8 views, valid until the
// next readNext(). Character data comes as one Characters token up to the
// next markup (references do not end it).
//
// Input is decoded as QXmlStreamReader decodes it: UTF-8 unless a
// byte-order mark, the first bytes or the XML declaration say otherwise,
// encodings that expat does not know by Qt's codecs. A device is read and
// parsed in 16 KiB pieces, bytes held whole as one piece; a piece not valid
// in its encoding is refused whole, and text that no markup ends before the
// data ends (cut short, damaged) is not given. Entity expansion is bounded:
// a document that expands its entities a hundredfold past 64 KiB (a billion
// laughs) is refused as not well-formed, and external entities are never
// read.
class XmlPullReader
{
public:
    enum TokenType : quint8 { NoToken, StartElement, EndElement, Characters, EndDocument, Invalid };

    XmlPullReader();
    ~XmlPullReader();
    XmlPullReader(const XmlPullReader&) = delete;
    XmlPullReader& operator=(const XmlPullReader&) = delete;

    // Starts over on a device (read to its end) or on bytes held whole.
    void setDevice(QIODevice* device);
    void setData(const QByteArray& data);

    TokenType readNext();
    TokenType tokenType() const { return m_token; }
    // True after EndDocument or Invalid.
    bool atEnd() const { return m_token == EndDocument || m_token == Invalid; }
    // Reads on to the next start element (true) or to the end of the
    // current element (false).
    bool readNextStartElement();
    // From a start element: reads on past its end element.
    void skipCurrentElement();

    std::string_view name() const { return m_name; }
    std::string_view namespaceUri() const { return m_namespaceUri; }
    std::string_view text() const { return m_text; }
    XmlAttributes attributes() const;

    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    qint64 lineNumber() const { return m_errorLine; }

    struct Parse;

private:
    friend class XmlAttributes;
    void reset();

    std::unique_ptr<Parse> m_parse;
    TokenType m_token = NoToken;
    std::string_view m_name;
    std::string_view m_namespaceUri;
    std::string_view m_text;
    int m_attributeFirst = 0;
    int m_attributeCount = 0;
    QString m_error;
    qint64 m_errorLine = 0;
};

// UTF-8 bytes as a QString.
inline QString toQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Appends UTF-8 bytes to a QString.
inline void appendUtf8(QString& out, std::string_view text)
{
    if (!text.empty())
        out += QString::fromUtf8(text.data(), int(text.size()));
}

} // namespace formats

#endif
