// The XML pull reader gives what QXmlStreamReader gave the office readers:
// namespaces resolved, text decoded as Qt decodes it (byte-order marks, the
// declared encoding; a piece in bad UTF-8 refused), entities expanded but a
// billion laughs refused, and text cut short by the end of the data dropped.
#include "formats/common/xmlpullreader.h"

#include <QBuffer>
#include <QTextCodec>
#include <QtTest>

using namespace formats;

namespace {

// The tokens as "<{uri}name {uri}attribute=value>text</name>", then "!" when
// the reader ended with an error.
QString tokensOf(XmlPullReader& xml)
{
    // Neighbouring Characters tokens run together here, so the expected strings do not depend on
    // how the reader splits a text. Tokens such as the start of the document add nothing.
    QString out;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case XmlPullReader::StartElement: {
            out += QLatin1Char('<');
            if (!xml.namespaceUri().empty())
                out += QLatin1Char('{') + toQString(xml.namespaceUri()) + QLatin1Char('}');
            out += toQString(xml.name());
            const XmlAttributes attributes = xml.attributes();
            for (int i = 0; i < attributes.size(); ++i) {
                const XmlAttribute attribute = attributes.at(i);
                out += QLatin1Char(' ');
                if (!attribute.namespaceUri.empty())
                    out += QLatin1Char('{') + toQString(attribute.namespaceUri) + QLatin1Char('}');
                out += toQString(attribute.name) + QLatin1Char('=') + toQString(attribute.value);
            }
            out += QLatin1Char('>');
            break;
        }
        // The end tag is written without its namespace; the start tag has already shown it.
        case XmlPullReader::EndElement:
            out += QLatin1String("</") + toQString(xml.name()) + QLatin1Char('>');
            break;
        case XmlPullReader::Characters:
            out += toQString(xml.text());
            break;
        default:
            break;
        }
    }
    if (xml.hasError())
        out += QLatin1Char('!');
    return out;
}

// The codec name has to be one Qt knows, as the result of the lookup is used unchecked.
QByteArray encoded(const char* codec, const QString& text)
{
    return QTextCodec::codecForName(codec)->fromUnicode(text);
}

} // namespace

class TestXmlPullReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokens_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("tokens");

        // The prefix w is resolved for the element and for the attribute a, while b has no prefix
        // and so no namespace.
        QTest::newRow("namespaces") << QByteArray("<w:p xmlns:w='u' w:a='1' b='2'>x</w:p>")
                                    << "<{u}p {u}a=1 b=2>x</p>";
        // A default namespace is inherited by q, which does not declare it again.
        QTest::newRow("default namespace") << QByteArray("<p xmlns='u'><q/></p>") << "<{u}p><{u}q></q></p>";
        QTest::newRow("text across comments, CDATA and references")
            << QByteArray("<a>x<!--c-->y<![CDATA[<z>]]>&amp;&#65;<?pi d?>z</a>") << "<a>xy<z>&Az</a>";
        // XML turns both a carriage return with line feed and a lone carriage return into one line
        // feed.
        QTest::newRow("line ends") << QByteArray("<a>1\r\n2\r3</a>") << "<a>1\n2\n3</a>";
        // 0xC3 opens a two-byte sequence and the bracket cannot continue it. The piece is refused
        // whole, so not even the start of a is given.
        QTest::newRow("invalid UTF-8") << QByteArray("<a>\xC3(b</a>") << "!";
        // In windows-1252 the byte 0x80 is the euro sign, so this row fails if the declared
        // encoding is ignored.
        QTest::newRow("declared windows-1252")
            << QByteArray("<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>") << QString::fromUtf8("<a>\xE2\x82\xAC</a>");
        QTest::newRow("declared ISO-8859-1") << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>")
                                             << QString::fromUtf8("<a>\xC3\xA9</a>");
        QTest::newRow("UTF-16 with a byte-order mark")
            << encoded("UTF-16LE", QString::fromUtf8("\xEF\xBB\xBF<a>\xC3\xA9</a>")) << QString::fromUtf8("<a>\xC3\xA9</a>");
        QTest::newRow("UTF-32LE") << encoded("UTF-32LE", QString::fromUtf8("<a>\xC3\xA9</a>"))
                                  << QString::fromUtf8("<a>\xC3\xA9</a>");
        QTest::newRow("internal entity") << QByteArray("<!DOCTYPE a [<!ENTITY e 'word'>]><a>&e;</a>") << "<a>word</a>";
        // The end of the data cannot show whether tail was complete, so it is dropped, while the b
        // closed off by a tag is given.
        QTest::newRow("text cut short by the end") << QByteArray("<a>b<c/>tail") << "<a>b<c></c>!";
        // Here the first angle bracket ends the text b, so it is given before the second one makes
        // the error.
        QTest::newRow("text before bad markup") << QByteArray("<a>b<<") << "<a>b!";
        QTest::newRow("CDATA cut short") << QByteArray("<a>x<![CDATA[abc") << "<a>x!";
        // The comment splits the text: x before it is complete and is given, y is still open at
        // the end and is dropped.
        QTest::newRow("text after a comment cut short") << QByteArray("<a>x<!--c-->y") << "<a>x!";
        QTest::newRow("unknown encoding") << QByteArray("<?xml version='1.0' encoding='no-such'?><a/>") << "!";
        QTest::newRow("undeclared prefix") << QByteArray("<w:p/>") << "!";
        // The reference expands to nothing and is no error, so there is no mark at the end and the
        // file is not opened.
        QTest::newRow("external entity not read")
            << QByteArray("<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/hostname'>]><a>&e;</a>") << "<a></a>";
    }
    void tokens()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, tokens);
        XmlPullReader fromData;
        fromData.setData(xml);
        QCOMPARE(tokensOf(fromData), tokens);
        // The same bytes through a device must give the same tokens. The buffer works on xml
        // itself, so both have to outlive the reading.
        QBuffer buffer(&xml);
        buffer.open(QIODevice::ReadOnly);
        XmlPullReader fromDevice;
        fromDevice.setDevice(&buffer);
        QCOMPARE(tokensOf(fromDevice), tokens);
    }

    // Entities nested ten deep, ten to a level: refused, not expanded.
    void billionLaughsRefused()
    {
        QByteArray xml("<!DOCTYPE a [<!ENTITY l0 'ha'>");
        // Each level names the one below it ten times, so l10 would grow to 10^10 copies of a
        // two-letter word, 20 billion characters.
        for (int level = 1; level <= 10; ++level) {
            xml += "<!ENTITY l" + QByteArray::number(level) + " '";
            for (int i = 0; i < 10; ++i)
                xml += "&l" + QByteArray::number(level - 1) + ";";
            xml += "'>";
        }
        xml += "]><a>&l10;</a>";
        XmlPullReader reader;
        reader.setData(xml);
        qint64 characters = 0;
        while (!reader.atEnd()) {
            if (reader.readNext() == XmlPullReader::Characters)
                characters += qint64(reader.text().size());
        }
        QVERIFY(reader.hasError());
        // The error alone is not enough: a reader that first gave out a huge text and then failed
        // would be caught by this bound.
        QVERIFY2(characters < 16 * 1024 * 1024, qPrintable(QString::number(characters)));
    }

    // A long text with multi-byte characters across the pieces a device is
    // read in; then the same with a bad byte in its second half: the pieces
    // before the bad one are given, not the text they leave open.
    void acrossPieces()
    {
        // The word takes 15 bytes in UTF-8 with characters of one to four bytes, and 20000 of them
        // make 300,000 bytes. The end of a piece can thus fall inside a character, which must be
        // joined with the next piece.
        const QString word = QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC\xF0\x9F\x98\x80 ");
        QByteArray xml("<a><b/>");
        QString text;
        for (int i = 0; i < 20000; ++i) {
            xml += word.toUtf8();
            text += word;
        }
        // Copied before the closing tag is added, so the offset below counts from the end of the
        // text.
        QByteArray broken = xml;
        // The byte lands between the v and the e of a word. It opens a two-byte sequence that the
        // e cannot continue.
        broken.insert(broken.size() - 100, '\xC3');
        xml += "</a>";
        broken += "</a>";
        for (const auto& [data, expected] : {std::pair(xml, "<a><b></b>" + text + "</a>"), std::pair(broken, QString("<a><b></b>!"))}) {
            // QBuffer wants a byte array it may change, and data is const here, so it gets a copy.
            QByteArray bytes = data;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            XmlPullReader reader;
            reader.setDevice(&buffer);
            QCOMPARE(tokensOf(reader), expected);
        }
    }

    void skipAndNextStart()
    {
        XmlPullReader xml;
        xml.setData("<a><b><c>x</c><c/></b><d k='v'/>t</a>");
        // Passes over the start of the document and stops on a.
        QVERIFY(xml.readNextStartElement());
        QVERIFY(xml.name() == "a");
        QVERIFY(xml.readNextStartElement());
        // Called on the start of b, it goes past both c elements and stops on the end of b itself,
        // not on the first end tag it meets.
        xml.skipCurrentElement();
        QCOMPARE(xml.tokenType(), XmlPullReader::EndElement);
        QVERIFY(xml.name() == "b");
        // Goes on from the end of b to its sibling d.
        QVERIFY(xml.readNextStartElement());
        QVERIFY(xml.name() == "d");
        QVERIFY(xml.attributes().value("k") == "v");
        QVERIFY(!xml.readNextStartElement()); // </d>
        QVERIFY(!xml.readNextStartElement()); // "t", then </a>
        QVERIFY(xml.name() == "a");
        // The end of the document is a token of its own: it has to be read before atEnd() is
        // checked.
        QCOMPARE(xml.readNext(), XmlPullReader::EndDocument);
        QVERIFY(xml.atEnd() && !xml.hasError());
    }
};

QTEST_GUILESS_MAIN(TestXmlPullReader)
#include "tst_xmlpullreader.moc"
