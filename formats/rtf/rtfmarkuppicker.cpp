#include "formats/rtf/rtfmarkuppicker.h"

#if defined(__x86_64__) || defined(__i386__)
#define RTF_PICKER_X86 1
#include <immintrin.h>
#endif

namespace {

bool isMarkup(unsigned char c)
{
    return c == '\\' || c == '{' || c == '}' || c == '\r' || c == '\n';
}

// The escapes to look at, by the two bytes after the backslash: \'hh, and
// the starts of \u, \bin, \ansicpg, \cpg and \fcharset. A bit per kind: the
// first byte's kinds and those the second byte allows.
constexpr std::array<unsigned char, 256> kEscapeFirst = [] {
    std::array<unsigned char, 256> table{};
    table['\''] = 1;
    table['u'] = 2;
    table['a'] = 4;
    table['b'] = 8;
    table['c'] = 16;
    table['f'] = 32;
    return table;
}();
constexpr std::array<unsigned char, 256> kEscapeSecond = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        table[std::size_t(c)] = static_cast<unsigned char>(1 | (letter ? 0 : 2) | (c == 'n' ? 4 : 0) | (c == 'i' ? 8 : 0)
                                                           | (c == 'p' ? 16 : 0) | (c == 'c' ? 32 : 0));
    }
    return table;
}();

#if defined(RTF_PICKER_X86)
bool cpuHasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// 16 bytes at `at`: the bits of pick for them (see pickWide).
__attribute__((target("ssse3"))) inline unsigned pick16(const unsigned char* at, __m128i beforeByLowBits,
                                                        bool highBytes)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2));
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };

    const __m128i backslash = is(bytes, '\\');
    __m128i markup = _mm_or_si128(_mm_or_si128(backslash, is(bytes, '{')),
                                  _mm_or_si128(is(bytes, '}'), _mm_or_si128(is(bytes, '\r'), is(bytes, '\n'))));
    const __m128i high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
    if (highBytes)
        markup = _mm_or_si128(markup, high);

    // The byte before in m_before: its low bits pick a set of high bits, its
    // high bits one bit, which a byte above ASCII (high bits 8 to 15) lacks.
    const __m128i lowNibble = _mm_and_si128(previous, _mm_set1_epi8(0x0f));
    const __m128i highNibble = _mm_and_si128(_mm_srli_epi16(previous, 4), _mm_set1_epi8(0x0f));
    const __m128i bitOfHigh = _mm_shuffle_epi8(
        _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 0, 0, 0, 0, 0, 0, 0, 0), highNibble);
    const __m128i beforeSet = _mm_and_si128(_mm_shuffle_epi8(beforeByLowBits, lowNibble), bitOfHigh);
    const __m128i notBefore = _mm_cmpeq_epi8(beforeSet, _mm_setzero_si128());

    // The escape, by the low bits of the byte after the backslash: the byte
    // that starts one to look at ('a', 'b', 'c', 'u', 'f', '\''; no other
    // entry has its index for low bits), and the second byte it needs, where
    // it needs one (\u a byte that is no letter, \' any).
    const __m128i nextLow = _mm_and_si128(next, _mm_set1_epi8(0x0f));
    const __m128i startsOne = _mm_cmpeq_epi8(
        next, _mm_shuffle_epi8(_mm_setr_epi8(1, 'a', 'b', 'c', 0, 'u', 'f', '\'', 0, 0, 0, 0, 0, 0, 0, 0), nextLow));
    // A letter, ASCII only: bytes above it are negative and fail the first test.
    const __m128i folded = _mm_or_si128(second, _mm_set1_epi8(0x20));
    const __m128i secondIsLetter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                                 _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i secondFits = _mm_or_si128(
        _mm_cmpeq_epi8(second,
                       _mm_shuffle_epi8(_mm_setr_epi8(0, 'n', 'i', 'p', 0, 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0), nextLow)),
        _mm_or_si128(is(next, '\''), _mm_andnot_si128(secondIsLetter, is(next, 'u'))));
    const __m128i escape = _mm_and_si128(backslash, _mm_and_si128(startsOne, secondFits));

    // Markup after a byte before another in a keyword, above ASCII or an escape.
    const __m128i passed = _mm_andnot_si128(_mm_or_si128(high, escape), notBefore);
    const __m128i picked = _mm_andnot_si128(passed, markup);
    return unsigned(_mm_movemask_epi8(picked));
}

__attribute__((target("ssse3"))) std::uint64_t pickWide(const unsigned char* data,
                                                        const unsigned char* beforeByLowBits, bool highBytes)
{
    const __m128i table = _mm_load_si128(reinterpret_cast<const __m128i*>(beforeByLowBits));
    return std::uint64_t(pick16(data, table, highBytes)) | (std::uint64_t(pick16(data + 16, table, highBytes)) << 16)
           | (std::uint64_t(pick16(data + 32, table, highBytes)) << 32)
           | (std::uint64_t(pick16(data + 48, table, highBytes)) << 48);
}
#endif

} // namespace

void RtfMarkupPicker::setTables(const std::array<unsigned char, 256>& before, bool highBytes)
{
    m_before = before;
    m_highBytes = highBytes;
    m_beforeByLowBits.fill(0);
    bool ascii = true;
    for (int c = 0; c < 256; ++c) {
        if (!before[std::size_t(c)])
            continue;
        if (c >= 0x80)
            ascii = false;
        else
            m_beforeByLowBits[std::size_t(c & 0x0f)] |= static_cast<unsigned char>(1u << (c >> 4));
    }
#if defined(RTF_PICKER_X86)
    m_wide = ascii && cpuHasSsse3();
#else
    (void)ascii;
    m_wide = false;
#endif
}

std::uint64_t RtfMarkupPicker::pick(const unsigned char* data, std::size_t block, std::size_t count,
                                    std::size_t length) const
{
#if defined(RTF_PICKER_X86)
    // The wide path reads a byte before the block and two after it.
    if (m_wide && count == 64 && block > 0 && block + 66 <= length)
        return pickWide(data + block, m_beforeByLowBits.data(), m_highBytes);
#endif
    return pickByteByByte(data, block, count, length);
}

std::uint64_t RtfMarkupPicker::pickByteByByte(const unsigned char* data, std::size_t block, std::size_t count,
                                              std::size_t length) const
{
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = block + k;
        const unsigned char c = data[i];
        if (!isMarkup(c) && !(m_highBytes && c >= 0x80))
            continue;
        const unsigned char before = i > 0 ? data[i - 1] : 0;
        const bool nearEnd = i + 2 >= length;
        const bool escape = c == '\\'
                            && (nearEnd || (kEscapeFirst[data[i + 1]] & kEscapeSecond[data[i + 2]]) != 0);
        if (m_before[before] || c >= 0x80 || escape)
            bits |= std::uint64_t(1) << k;
    }
    return bits;
}
