#ifndef RTFMARKUPPICKER_H
#define RTFMARKUPPICKER_H

#include <array>
#include <cstddef>
#include <cstdint>

// Picks, 64 bytes at a time, the bytes of a rich-text file that the skip
// check must look at closely: markup (a backslash, a brace or a line end; for
// a caseless search also a byte above ASCII) that follows a byte standing
// before another in some keyword, a byte above ASCII, or a backslash whose
// next two bytes start \'hh, \u, \bin, \ansicpg, \cpg or \fcharset.
// With SSSE3 (told at run time) it classifies 16 bytes at once; otherwise,
// and off x86, byte by byte. Both give the same bits. (32 at once with AVX2
// ran 4 % slower on the benchmark's rich text.)
class RtfMarkupPicker
{
public:
    // before[c] != 0: c stands before another byte in some keyword.
    void setTables(const std::array<unsigned char, 256>& before, bool highBytes);
    // A bit per picked byte of the `count` (at most 64) bytes at data + block,
    // where `length` bytes of the file are at hand; near the end every
    // backslash is picked (the escape may need more bytes).
    std::uint64_t pick(const unsigned char* data, std::size_t block, std::size_t count,
                       std::size_t length) const;
    // The same, byte by byte.
    std::uint64_t pickByteByByte(const unsigned char* data, std::size_t block, std::size_t count,
                                 std::size_t length) const;
    // True when pick classifies 16 bytes at once for these tables.
    bool wide() const { return m_wide; }

private:
    std::array<unsigned char, 256> m_before{};
    bool m_highBytes = false;
    bool m_wide = false;
    // By a byte's low four bits, a bit per high four bits (0 to 7) that,
    // with them, make a byte of m_before.
    alignas(16) std::array<unsigned char, 16> m_beforeByLowBits{};
};

#endif
