// The rich-text decoder: any bytes, decoded whole and in pieces of a size the
// first byte picks; both must show the same text, with the same block starts.
#include "formats/rtf/rtftextdecoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 17;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    const auto decode = [&](std::size_t step, std::vector<RtfTextDecoder::BlockStart>& starts) {
        RtfTextDecoder decoder;
        decoder.setSourceBlockSize(16);
        std::string out;
        for (std::size_t at = 0; at < length; at += step)
            decoder.feed(bytes + at, std::min(step, length - at), out, starts);
        decoder.finish(out, starts);
        return out;
    };
    std::vector<RtfTextDecoder::BlockStart> wholeStarts;
    std::vector<RtfTextDecoder::BlockStart> pieceStarts;
    const std::string whole = decode(length ? length : 1, wholeStarts);
    const std::string pieces = decode(piece, pieceStarts);
    if (whole != pieces)
        std::abort();
    for (qint64 at = 0; at < qint64(whole.size()); ++at)
        if (RtfTextDecoder::blockOf(wholeStarts, at) != RtfTextDecoder::blockOf(pieceStarts, at))
            std::abort();
    return 0;
}
