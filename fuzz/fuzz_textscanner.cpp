// The text scanner: the first input byte picks a keyword list, the rest is a
// file's bytes. Hyperscan and the portable search must find the same, and for
// ASCII keywords the file given in pieces must find what it finds given whole
// (the legacy encoding of a file that is not UTF-8, which only non-ASCII
// keywords depend on, is told from the first buffer that is not UTF-8, so it
// may differ with the pieces).
#include "engine/textscanner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Every three letters of a to r, 5,832 keywords: enough to be compiled in
// parts (and first in quick ones), short enough to be met in fuzzed bytes.
QStringList manyKeywords()
{
    QStringList keywords;
    for (char a = 'a'; a <= 'r'; ++a)
        for (char b = 'a'; b <= 'r'; ++b)
            for (char c = 'a'; c <= 'r'; ++c)
                keywords.append(QString(QChar(a)) + QChar(b) + QChar(c));
    return keywords;
}

const QVector<QStringList>& keywordLists()
{
    static const QVector<QStringList> lists = {
        {QStringLiteral("abc")},
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("ab")},
        {QStringLiteral("Zürich"), QStringLiteral("zurich")},
        {QStringLiteral("€uro"), QStringLiteral("naïve"), QStringLiteral("x")},
        {QString(), QStringLiteral("needle")},
        {QStringLiteral("日本語"), QStringLiteral("\U0001F600"), QStringLiteral("abc")},
        {QStringLiteral("keyword"), QStringLiteral("keyword"), QStringLiteral("word")},
        {QStringLiteral("\r\n"), QStringLiteral("\t"), QStringLiteral(" ")},
        manyKeywords(),
    };
    return lists;
}

const QStringList& keywordList(int which)
{
    return keywordLists()[which % keywordLists().size()];
}

TextScanner& scanner(int which, TextScanner::Searcher searcher)
{
    static std::vector<std::unique_ptr<TextScanner>> scanners(2 * std::size_t(keywordLists().size()));
    const std::size_t index =
        std::size_t(which % keywordLists().size()) * 2 + (searcher == TextScanner::Searcher::Portable);
    std::unique_ptr<TextScanner>& slot = scanners[index];
    if (!slot)
        slot = std::make_unique<TextScanner>(keywordList(which), searcher);
    return *slot;
}

QStringList scanWhole(TextScanner& scanner, const char* bytes, std::size_t length)
{
    scanner.beginFile();
    scanner.scan(bytes, length);
    return scanner.foundKeywords(true);
}

QStringList scanInPieces(TextScanner& scanner, const char* bytes, std::size_t length, unsigned seed)
{
    scanner.beginFile();
    std::size_t done = 0;
    while (done < length) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(length - done, 1 + (seed >> 16) % 97);
        scanner.scan(bytes + done, piece);
        done += piece;
    }
    return scanner.foundKeywords(true);
}

void expectSame(const QStringList& expected, const QStringList& got, const char* what)
{
    if (expected == got)
        return;
    std::fprintf(stderr, "%s: expected [%s], got [%s]\n", what,
                 qUtf8Printable(expected.join(QLatin1Char('|'))), qUtf8Printable(got.join(QLatin1Char('|'))));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int which = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    const QStringList hyperscan = scanWhole(scanner(which, TextScanner::Searcher::Hyperscan), bytes, length);
    const QStringList portable = scanWhole(scanner(which, TextScanner::Searcher::Portable), bytes, length);
    expectSame(hyperscan, portable, "portable search against Hyperscan");
    const QStringList& keywords = keywordList(which);
    if (std::any_of(keywords.begin(), keywords.end(), [](const QString& k) {
            return std::any_of(k.begin(), k.end(), [](QChar c) { return c.unicode() > 0x7f; });
        }))
        return 0;
    expectSame(hyperscan, scanInPieces(scanner(which, TextScanner::Searcher::Hyperscan), bytes, length, which),
               "Hyperscan in pieces against whole");
    expectSame(portable, scanInPieces(scanner(which, TextScanner::Searcher::Portable), bytes, length, which),
               "portable search in pieces against whole");
    return 0;
}
