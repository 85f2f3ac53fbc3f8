#ifndef BYTEORDERMARK_H
#define BYTEORDERMARK_H

#include <cstddef>

// The byte-order mark at the start of a text: how the text reader, the csv
// reader and the worksheet scanner tell UTF-8 and UTF-16 files by their
// first bytes.
namespace formats {

enum class ByteOrderMark { None, Utf8, Utf16Le, Utf16Be };

struct EncodingMark {
    ByteOrderMark mark = ByteOrderMark::None;
    int length = 0; // bytes the mark takes: 3, 2 or 0
};

// The mark at the start of the size bytes at data; None when there is none
// or too few bytes to tell.
inline EncodingMark byteOrderMarkOf(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return {ByteOrderMark::Utf8, 3};
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return {ByteOrderMark::Utf16Le, 2};
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return {ByteOrderMark::Utf16Be, 2};
    return {};
}

} // namespace formats

#endif
