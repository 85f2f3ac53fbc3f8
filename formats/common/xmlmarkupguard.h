#ifndef XMLMARKUPGUARD_H
#define XMLMARKUPGUARD_H

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

namespace formats {

// Watches the bytes of an XML part as they stream past, before a parser sees
// them, for markup past the read budget (readbudget.h): elements nested
// deeper than xmlDepth, an element with more than xmlAttributes attributes
// (namespace declarations included; XML parsers check them pairwise,
// in quadratic time), an attribute value or a text longer than its limit.
// It tells tags, quoted values, comments, CDATA sections and processing
// instructions apart, which is all it needs of XML.
class XmlMarkupGuard
{
public:
    XmlMarkupGuard();
    // Looks at the next bytes; the number of them that are within the
    // budget: length, or less once the markup is past it.
    qint64 feed(const char* data, qint64 length);
    // Why the markup is past the budget, naming the part; empty while it is not.
    QString problem(const QString& part) const;

private:
    enum class State : quint8 { Text, TagOpen, Bang, StartTag, EndTag, Quoted, Comment, CData, Instruction, Declaration };
    enum class Excess : quint8 { None, Depth, Attributes, AttributeValue, Text };

    void fail(Excess excess) { m_excess = excess; }

    State m_state = State::Text;
    Excess m_excess = Excess::None;
    char m_quote = 0;
    char m_previous = 0;
    int m_bangLength = 0;   // characters after "<!" while telling what it opens
    int m_endMatched = 0;   // characters of the closing "-->", "]]>" or "?>" seen
    qint64 m_depth = 0;
    qint64 m_attributes = 0;
    qint64 m_valueBytes = 0;
    qint64 m_textBytes = 0;
    qint64 m_maxDepth;
    qint64 m_maxAttributes;
    qint64 m_maxValueBytes;
    qint64 m_maxTextBytes;
};

// The same for a part read whole: empty when its markup is within the
// budget, else why not.
QString xmlMarkupProblem(const QByteArray& data, const QString& part);

// Passes an XML part through its guard: the data ends early, with the
// guard's reason as the device's error, once the markup is past the budget,
// or with "PART cannot be read: " and the source's error when a zip member
// source fails.
class GuardedXmlDevice : public QIODevice
{
public:
    GuardedXmlDevice(std::unique_ptr<QIODevice> source, QString part);

    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<QIODevice> m_source;
    QString m_part;
    XmlMarkupGuard m_guard;
    bool m_failed = false;
    bool m_failsNext = false; // the bytes before the excess were handed out
};

} // namespace formats

#endif
