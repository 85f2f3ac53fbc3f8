// The quote follower against a plain reading of the same rules, unit by
// unit, over random short texts given in random pieces, with a small longest
// field: it tells text after a closing quote and a quote never closed
// exactly, and never misses a field longer than the longest.
#include "formats/csv/csvquotefollower.h"

#include <QtTest>

#include <random>
#include <string>

namespace {

struct Reading {
    bool textAfterClosingQuote = false;
    bool endsInsideQuotes = false;
    std::size_t longestField = 0; // in units of text
};

// Fields as the csv reader splits them: a quote at a field's start opens
// quotes, "" inside is one quote, the next quote closes them.
Reading readPlainly(const std::string& text)
{
    Reading reading;
    std::size_t i = 0;
    const auto endsField = [](char c) { return c == ',' || c == '\n' || c == '\r'; };
    while (i <= text.size()) {
        std::size_t length = 0;
        bool quoted = i < text.size() && text[i] == '"';
        if (quoted)
            ++i;
        while (i < text.size()) {
            if (quoted) {
                if (text[i] != '"') {
                    ++length, ++i;
                } else if (i + 1 < text.size() && text[i + 1] == '"') {
                    ++length, i += 2;
                } else {
                    quoted = false;
                    ++i;
                    if (i < text.size() && !endsField(text[i]))
                        reading.textAfterClosingQuote = true;
                }
            } else if (endsField(text[i])) {
                break;
            } else {
                ++length, ++i;
            }
        }
        if (quoted)
            reading.endsInsideQuotes = true;
        reading.longestField = std::max(reading.longestField, length);
        if (i >= text.size())
            break;
        ++i; // the delimiter or line end (a CRLF's LF ends an empty field: no length)
    }
    return reading;
}

} // namespace

class TestCsvQuoteFollower : public QObject
{
    Q_OBJECT

private slots:
    void randomTexts();
};

void TestCsvQuoteFollower::randomTexts()
{
    std::mt19937 random(7);
    const std::string alphabet = "ab\",\n\r";
    constexpr std::size_t longest = 6;
    int longFound = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i)
            text += alphabet[random() % (random() % 3 == 0 ? alphabet.size() : 3)];
        formats::CsvQuoteFollower<unsigned char> follower(',', longest);
        const auto* units = reinterpret_cast<const unsigned char*>(text.data());
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t piece = std::min(text.size() - at, std::size_t(1 + random() % 5));
            follower.feed(units + at, units + at + piece);
            at += piece;
        }
        const Reading plain = readPlainly(text);
        const QByteArray shown = QByteArray::fromStdString(text).toPercentEncoding();
        QVERIFY2(follower.textAfterClosingQuote() == plain.textAfterClosingQuote, shown.constData());
        if (plain.textAfterClosingQuote)
            continue;
        QVERIFY2(follower.endsInsideQuotes() == plain.endsInsideQuotes, shown.constData());
        if (plain.longestField > longest) {
            QVERIFY2(follower.mayHoldLongerField(), shown.constData());
            ++longFound;
        }
    }
    QVERIFY(longFound > 1000);
}

QTEST_GUILESS_MAIN(TestCsvQuoteFollower)
#include "tst_csvquotefollower.moc"
