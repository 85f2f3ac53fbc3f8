// The XML guard counts only real markup: what stands in comments, CDATA
// sections, processing instructions and quoted values is not taken for
// attributes, elements or text, and each limit is met exactly past itself.
#include "formats/common/readbudget.h"
#include "formats/common/xmlmarkupguard.h"

#include <QtTest>

using namespace formats;

class TestXmlMarkupGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every row. The limits are set outside the guard and apply beyond this test, so
    // they are small enough for short rows to reach, and cleanup() has to put the defaults back.
    void init()
    {
        ReadLimits limits;
        limits.xmlDepth = 3;
        limits.xmlAttributes = 2;
        limits.xmlAttributeBytes = 8;
        limits.xmlTextBytes = 10;
        setReadLimits(limits);
    }
    void cleanup() { setReadLimits(ReadLimits()); }

    void markup_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("problem"); // empty: within the budget

        // Meets the limits without passing them: three levels, two attributes and ten bytes of
        // text. The version in the XML declaration is not an attribute of an element.
        QTest::newRow("within") << QByteArray("<?xml version=\"1.0\"?><a x=\"1\" y='2'><b><c/>0123456789</b></a>")
                                << "";
        QTest::newRow("empty elements do not nest") << QByteArray("<a><b/><b/><b/><b><c/></b></a>") << "";
        // The fourth open element passes the depth of 3; the tags need not be closed for that.
        QTest::newRow("deeper") << QByteArray("<a><b><c><d>") << "deeper";
        QTest::newRow("more attributes") << QByteArray("<a x='1' y='2' z='3'/>") << "more attributes";
        QTest::newRow("namespace declarations count") << QByteArray("<a xmlns:p='u' xmlns:q='v' xmlns:r='w'/>")
                                                      << "more attributes";
        // Nine bytes against a limit of eight.
        QTest::newRow("longer value") << QByteArray("<a x='012345678'/>") << "attribute value";
        QTest::newRow("longer text") << QByteArray("<a>01234567890</a>") << "text";
        QTest::newRow("text split by a tag") << QByteArray("<a>01234<b/>56789</a>") << "";
        // Markup inside these is not markup.
        QTest::newRow("comment") << QByteArray("<a><!-- <b x='1' y='2' z='3'><c><d> --></a>") << "";
        // The content counts as seven bytes of text, and its signs open no tag.
        QTest::newRow("cdata") << QByteArray("<a><![CDATA[<=a=b=>]]></a>") << "";
        // CDATA is exempt from the markup rules but not from the text limit: eleven bytes against
        // ten.
        QTest::newRow("long cdata") << QByteArray("<a><![CDATA[01234567890]]></a>") << "text";
        QTest::newRow("instruction") << QByteArray("<a><?pi a='1' b='2' c='3'?></a>") << "";
        QTest::newRow("quoted markup") << QByteArray("<a x='a=b=c'/>") << "";
        // The quoted sign must not end the tag, or the rest of the tag would be taken for text.
        QTest::newRow("quoted greater-than") << QByteArray("<a x='>'><b><c/></b></a>") << "";
    }

    void markup()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, problem);
        const QString whole = xmlMarkupProblem(xml, QStringLiteral("part.xml"));
        // The problem column holds a part of the message, not the whole of it.
        QVERIFY2(problem.isEmpty() ? whole.isEmpty() : whole.contains(problem), qPrintable(whole));
        // The same fed a byte at a time.
        XmlMarkupGuard guard;
        // feed() returns how many bytes it accepted, so fed singly a refused byte adds nothing and
        // the sum falls short of the size exactly when there is a problem.
        qint64 accepted = 0;
        for (const char c : xml)
            accepted += guard.feed(&c, 1);
        QCOMPARE(guard.problem(QStringLiteral("part.xml")), whole);
        QCOMPARE(accepted < xml.size(), !whole.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestXmlMarkupGuard)
#include "tst_xmlmarkupguard.moc"
