// The text scanner over rich text: a file that skips its decode (where its raw
// bytes prove the decode needless) finds the same list, in the same order, as
// when every file is decoded, for keywords drawn from the text it shows and
// from its bytes. The first bytes pick exact or caseless matching, Hyperscan
// or the portable search, the size of the pieces, the keywords and where the
// file is cut off (read as far as a read error would leave it); the rest is
// the file, "{\rtf" put before it where it does not start so.
#include "engine/textscanner.h"
#include "formats/rtf/rtftextdecoder.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

QString keywordOf(const std::string& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(bytes.data(), int(bytes.size()));
    return QString::fromLatin1(bytes.data(), int(bytes.size()));
}

QStringList found(TextScanner& scanner, const std::string& file, std::size_t piece, std::size_t end,
                  bool atEnd)
{
    scanner.beginFile();
    for (std::size_t at = 0; at < end; at += piece)
        scanner.scan(file.data() + at, std::min(piece, end - at));
    return scanner.foundKeywords(atEnd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    const bool caseless = (data[0] & 1) != 0;
    const bool hyperscan = (data[0] & 2) != 0;
    const std::size_t piece = 1 + std::size_t(data[1]) * 97 % 4099;
    const std::uint8_t pick = data[2];
    const std::uint8_t width = data[3];
    const std::uint8_t cut = data[4];
    std::string file(reinterpret_cast<const char*>(data + 5), size - 5);
    if (file.compare(0, 5, "{\\rtf") != 0)
        file.insert(0, "{\\rtf1 ");

    std::string shown;
    {
        RtfTextDecoder decoder;
        std::vector<RtfTextDecoder::BlockStart> starts;
        decoder.feed(file.data(), file.size(), shown, starts);
        decoder.finish(shown, starts);
    }
    // Two keywords from the shown text, one from the bytes.
    QStringList keywords;
    for (int k = 0; k < 3; ++k) {
        const std::string& from = k < 2 || shown.empty() ? shown : file;
        const std::string& source = from.empty() ? file : from;
        const std::size_t length = std::size_t(2 + ((width >> (3 * k)) & 0x07) * 2);
        const std::size_t start = (std::size_t(pick) * std::size_t(k * 31 + 7)) % source.size();
        keywords.append(keywordOf(source.substr(start, length)));
    }
    if (caseless && !TextScanner::caselessScanFits(keywords))
        return 0;

    // Compiled once per keyword list and mode, as the search does.
    static std::map<std::pair<QStringList, int>, std::pair<std::unique_ptr<TextScanner>, std::unique_ptr<TextScanner>>>
        scanners;
    if (scanners.size() > 512)
        scanners.clear();
    auto& pair = scanners[{keywords, int(data[0] & 3)}];
    if (!pair.first) {
        const auto set = TextScanner::prepareKeywords(
            keywords, hyperscan ? TextScanner::Searcher::Hyperscan : TextScanner::Searcher::Portable,
            TextScanner::CompilePlan::QuickOnly,
            caseless ? TextScanner::LetterCase::AsciiCaseless : TextScanner::LetterCase::Exact);
        pair.first = std::make_unique<TextScanner>(set);
        pair.second = std::make_unique<TextScanner>(set);
        pair.second->setSkipsNeedlessDecode(false);
    }
    TextScanner& skipping = *pair.first;
    TextScanner& decoding = *pair.second;

    const auto expectSame = [&](const QStringList& skipped, const QStringList& decoded, const char* what) {
        if (skipped == decoded)
            return;
        std::fprintf(stderr, "%s: skipping found [%s], decoding [%s]\n", what,
                     qPrintable(skipped.join(QLatin1Char('|'))), qPrintable(decoded.join(QLatin1Char('|'))));
        std::abort();
    };
    expectSame(found(skipping, file, piece, file.size(), true), found(decoding, file, piece, file.size(), true),
               "whole file");
    const std::size_t end = file.size() * cut / 256;
    expectSame(found(skipping, file, piece, end, false), found(decoding, file, piece, end, false),
               "cut off");
    return 0;
}
