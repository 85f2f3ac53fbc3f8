#ifndef UTF8VALIDATOR_H
#define UTF8VALIDATOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// UTF-8 as RFC 3629 has it, for the readers that must tell UTF-8 from a
// legacy encoding (text files, csv files, file names).
namespace formats {

// What may follow a lead byte: how many continuation bytes, and the range
// the first of them must lie in (it excludes overlong forms, surrogates and
// code points above U+10FFFF; later ones lie in 0x80-0xbf). False for a byte
// that begins no sequence.
inline bool utf8SequenceStart(unsigned char lead, int& continuations, unsigned char& low, unsigned char& high)
{
    low = 0x80;
    high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        continuations = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        continuations = 2;
        if (lead == 0xe0)
            low = 0xa0; // overlong
        else if (lead == 0xed)
            high = 0x9f; // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        continuations = 3;
        if (lead == 0xf0)
            low = 0x90; // overlong
        else if (lead == 0xf4)
            high = 0x8f; // above U+10FFFF
    } else {
        return false;
    }
    return true;
}

// Incremental UTF-8 validation (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF); a sequence cut by the end of one buffer goes on in
// the next.
class Utf8Validator
{
public:
    void feed(const unsigned char* data, std::size_t length)
    {
        std::size_t i = 0;
        while (i < length && !m_failed) {
            if (m_pending == 0) {
                i = skipAscii(data, length, i);
                if (i == length)
                    break;
                startSequence(data[i++]);
            } else {
                continueSequence(data[i++]);
            }
        }
        if (m_failed && m_failedAt == std::size_t(-1))
            m_failedAt = i - 1;
    }
    bool failed() const { return m_failed; }
    // Where in the buffer that made it fail the invalid byte stands.
    std::size_t failedAt() const { return m_failedAt; }
    bool inSequence() const { return m_pending != 0; }

private:
    // The index of the first non-ASCII byte from i on, or length.
    static std::size_t skipAscii(const unsigned char* data, std::size_t length, std::size_t i)
    {
#if defined(__SSE2__)
        auto highBits = [data](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        };
        while (i + 64 <= length) {
            const __m128i any = _mm_or_si128(_mm_or_si128(highBits(i), highBits(i + 16)),
                                             _mm_or_si128(highBits(i + 32), highBits(i + 48)));
            if (_mm_movemask_epi8(any) != 0)
                break;
            i += 64;
        }
        while (i + 16 <= length) {
            const int mask = _mm_movemask_epi8(highBits(i));
            if (mask != 0)
                return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned int>(mask)));
            i += 16;
        }
#endif
        while (i + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            i += 8;
        }
        while (i < length && data[i] < 0x80)
            ++i;
        return i;
    }

    void startSequence(unsigned char lead)
    {
        if (!utf8SequenceStart(lead, m_pending, m_low, m_high))
            m_failed = true;
    }

    void continueSequence(unsigned char byte)
    {
        if (byte < m_low || byte > m_high) {
            m_failed = true;
            return;
        }
        m_low = 0x80;
        m_high = 0xbf;
        --m_pending;
    }

    int m_pending = 0;
    std::size_t m_failedAt = std::size_t(-1);
    unsigned char m_low = 0x80;
    unsigned char m_high = 0xbf;
    bool m_failed = false;
};


} // namespace formats

#endif
