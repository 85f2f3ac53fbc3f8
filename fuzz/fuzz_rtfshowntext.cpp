// The check that lets a rich-text file skip its decode: whenever it says the
// shown text holds nothing more, every keyword found in the decoded text is
// found in the raw bytes too. The keywords are pieces of the shown text that
// the first bytes pick (so that they occur there), searched exactly or in any
// ASCII letter case as the first byte says; the file is given whole and in
// pieces of the size the second byte picks. Also: the picker of the bytes the
// check looks at picks the same bytes 16 at a time as byte by byte, for a
// keyword table of the bytes that the third and fourth bytes pick.
#include "formats/rtf/rtfmarkuppicker.h"
#include "formats/rtf/rtfshowntextcheck.h"
#include "formats/rtf/rtftextdecoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const bool caseless = (data[0] & 1) != 0;
    const std::size_t piece = 1 + data[1] % 64;
    const std::uint8_t pick = data[2];
    const std::uint8_t width = data[3];
    const std::string rtf(reinterpret_cast<const char*>(data + 4), size - 4);

    {
        std::array<unsigned char, 256> before{};
        for (int c = 0x20; c < 0x7f; ++c)
            before[std::size_t(c)] = (c * 131 + pick) % 256 < width ? 1 : 0;
        RtfMarkupPicker picker;
        picker.setTables(before, caseless);
        const auto* bytes = reinterpret_cast<const unsigned char*>(rtf.data());
        for (std::size_t block = piece - 1; block < rtf.size(); block += 64) {
            const std::size_t count = std::min<std::size_t>(64, rtf.size() - block);
            if (picker.pick(bytes, block, count, rtf.size()) != picker.pickByteByByte(bytes, block, count, rtf.size()))
                std::abort();
        }
    }

    RtfTextDecoder decoder;
    std::string shown;
    std::vector<RtfTextDecoder::BlockStart> starts;
    decoder.feed(rtf.data(), rtf.size(), shown, starts);
    decoder.finish(shown, starts);
    if (shown.empty())
        return 0;

    std::vector<QByteArray> keywords;
    for (int k = 0; k < 2; ++k) {
        const std::size_t length = std::size_t(2 + ((width >> (4 * k)) & 0x0f));
        const std::size_t start = (std::size_t(pick) * (k + 7)) % shown.size();
        keywords.push_back(QByteArray::fromStdString(shown.substr(start, length)));
    }
    RtfShownTextCheck check;
    if (!check.setKeywords(keywords, caseless))
        return 0;
    // Given in pieces, with all the bytes so far each time, as the text
    // scanner gives them.
    bool vouches = true;
    for (std::size_t end = std::min(piece, rtf.size()); vouches; end = std::min(end + piece, rtf.size())) {
        vouches = check.follow(rtf.data(), end, end == rtf.size());
        if (end == rtf.size())
            break;
    }
    RtfShownTextCheck whole;
    whole.setKeywords(keywords, caseless);
    if (whole.follow(rtf.data(), rtf.size(), true) != vouches)
        std::abort(); // the verdict must not depend on the pieces
    if (!vouches)
        return 0;
    const std::string raw = caseless ? lowered(rtf) : rtf;
    const std::string text = caseless ? lowered(shown) : shown;
    for (const QByteArray& keyword : keywords) {
        const std::string form = caseless ? lowered(keyword.toStdString()) : keyword.toStdString();
        if (text.find(form) != std::string::npos && raw.find(form) == std::string::npos)
            std::abort();
    }
    return 0;
}
