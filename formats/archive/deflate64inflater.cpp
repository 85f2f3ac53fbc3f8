/*
 * Turns a Deflate64 stream, pulled piece by piece from a Source, into plain bytes in pieces of the
 * caller's size. read() drives a small stage machine: header() reads the start of a block and
 * picks Stored or Codes, stored() and codes() write until the buffer is full or the block ends,
 * and the last block leads to Done. A call may stop in mid-block, so the bit buffer, the stored
 * bytes left, a half-done copy and the window all live in State between calls. Output bytes also
 * go into the ring window, from which later copies are taken.
 */
#include "formats/archive/deflate64inflater.h"

#include "formats/common/readbudget.h"

#include <algorithm>
#include <array>
#include <vector>

namespace formats {

namespace {

constexpr int kMaxBits = 15;
constexpr int kWindowSize = 1 << 16;
constexpr int kWindowMask = kWindowSize - 1;
constexpr qint64 kInputPiece = 64 * 1024;

// Lengths of the codes 257 to 285, and distances of the codes 0 to 31.
constexpr std::array<quint16, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<quint8, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// A distance is this base plus the extra bits, summed as int: the largest, 49153 + 16383 = 65536,
// would not fit a quint16.
constexpr std::array<quint16, 32> kDistanceBase{1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<quint8, 32> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block gives the lengths of its code-length code.
constexpr std::array<quint8, 19> kCodeLengthOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Codes of up to this many bits are decoded by one look-up.
constexpr int kFastBits = 10;

// A canonical Huffman code: how many codes each length has, the symbols in
// the order of their codes, and for each value of the next kFastBits input
// bits the symbol and length of the code they begin with (0: a longer code).
struct Huffman {
    std::array<quint16, kMaxBits + 1> count{};
    std::vector<quint16> symbol;
    std::vector<quint32> fast = std::vector<quint32>(std::size_t(1) << kFastBits);

    // False for lengths that promise more codes than there are.
    bool build(const quint8* lengths, int symbols)
    {
        count.fill(0);
        for (int i = 0; i < symbols; ++i)
            ++count[lengths[i]];
        // left is the number of codes still free at each length. Three codes of length 1 give 2 -
        // 3 = -1 and are refused. A set that leaves codes unused passes; such a code in the input
        // is caught when decoding finds no symbol for it.
        int left = 1;
        for (int length = 1; length <= kMaxBits; ++length) {
            left = left * 2 - count[std::size_t(length)];
            if (left < 0)
                return false;
        }
        std::array<quint16, kMaxBits + 2> offset{};
        // Where the symbols of each length start in symbol. For the lengths 2, 1, 0, 2 of symbols
        // 0 to 3 the starts are 0 for length 1 and 1 for length 2, so symbol begins 1, 0, 3.
        // Symbols of length 0 have no code and are left out.
        for (int length = 1; length <= kMaxBits; ++length)
            offset[std::size_t(length) + 1] = quint16(offset[std::size_t(length)] + count[std::size_t(length)]);
        symbol.assign(std::size_t(symbols), 0);
        for (int i = 0; i < symbols; ++i) {
            if (lengths[i])
                symbol[offset[lengths[i]]++] = quint16(i);
        }
        // The codes in order, each as the input holds it: first bit lowest.
        std::fill(fast.begin(), fast.end(), 0);
        int code = 0;
        int index = 0;
        for (int length = 1; length <= kFastBits; ++length) {
            for (int i = 0; i < count[std::size_t(length)]; ++i, ++code, ++index) {
                int reversed = 0;
                for (int bit = 0; bit < length; ++bit)
                    reversed |= ((code >> bit) & 1) << (length - 1 - bit);
                // Every index whose low bits are the code gets the same entry, whatever follows
                // the code in the input. Code 110 of length 3 is reversed to 011, so it fills 3,
                // 11, 19 and so on. The length takes the low 4 bits and is at least 1, so a filled
                // entry is never 0.
                for (int fill = reversed; fill < (1 << kFastBits); fill += 1 << length)
                    fast[std::size_t(fill)] = quint32(symbol[std::size_t(index)]) << 4 | quint32(length);
            }
            code <<= 1;
        }
        return true;
    }
};

} // namespace

// All that must outlive one read() call. Methods that return bool give false on a failure, with
// the reason already in error.
struct Deflate64Inflater::State {
    enum class Stage { Header, Stored, Codes, Done };

    Source source;
    std::vector<char> input = std::vector<char>(std::size_t(kInputPiece));
    qint64 inputAt = 0;
    qint64 inputSize = 0;
    // The next input bit is the lowest one. Bits above bitCount must stay 0, because new bytes are
    // or-ed in there.
    quint64 bitBuffer = 0;
    int bitCount = 0;
    // Set by bits() when the input ends too early, and never cleared.
    bool cutShort = false;

    Stage stage = Stage::Header;
    bool lastBlock = false;
    qint64 storedLeft = 0;
    Huffman lengths;   // literals, the end of block, lengths
    Huffman distances;
    int pendingLength = 0; // of a copy the last output had no room for
    int pendingDistance = 0;

    std::vector<char> window = std::vector<char>(std::size_t(kWindowSize));
    // Also the write position in the window, once masked, and the limit on how far back a copy may
    // reach.
    qint64 written = 0; // bytes of output so far

    QString error;

    bool nextByte(quint8& byte)
    {
        if (inputAt == inputSize) {
            inputAt = 0;
            // This reads ahead by up to a whole piece, so the source may end up past the last byte
            // of the stream. An error of the source (below 0) counts as the end of the input, like
            // 0.
            inputSize = source(input.data(), kInputPiece);
            if (inputSize <= 0) {
                inputSize = 0;
                return false;
            }
        }
        byte = quint8(input[std::size_t(inputAt++)]);
        return true;
    }

    // Fills the bit buffer from the bytes at hand.
    void refill()
    {
        // At 56 bits one more byte still fits the 64. Only bytes already in input are taken, so
        // this never calls the source.
        while (bitCount <= 56 && inputAt < inputSize) {
            bitBuffer |= quint64(quint8(input[std::size_t(inputAt++)])) << bitCount;
            bitCount += 8;
        }
    }

    // The next count bits (up to 16), first bit lowest; 0 once the input
    // ran out (cutShort tells).
    int bits(int count)
    {
        if (bitCount < count)
            refill();
        while (bitCount < count) {
            quint8 byte = 0;
            if (!nextByte(byte)) {
                cutShort = true;
                return 0;
            }
            bitBuffer |= quint64(byte) << bitCount;
            bitCount += 8;
        }
        // A count of 0 yields 0 and takes nothing, so codes without extra bits need no case of
        // their own.
        const int value = int(bitBuffer & ((quint64(1) << count) - 1));
        bitBuffer >>= count;
        bitCount -= count;
        return value;
    }

    // The next symbol of code; -1 for a code that is not one.
    inline __attribute__((always_inline)) int decode(const Huffman& code)
    {
        // Enough bits for a look-up, where the input has them.
        refill();
        while (bitCount < kFastBits) {
            quint8 byte = 0;
            // Running out here is no failure yet: the last code of a stream may be shorter than
            // kFastBits. decodeSlowly() then takes just the bits it needs, and sets cutShort only
            // if those are missing.
            if (!nextByte(byte))
                break;
            bitBuffer |= quint64(byte) << bitCount;
            bitCount += 8;
        }
        if (bitCount >= kFastBits) {
            const quint32 entry = code.fast[std::size_t(bitBuffer & ((1u << kFastBits) - 1))];
            if (entry) {
                const int length = int(entry & 0xF);
                bitBuffer >>= length;
                bitCount -= length;
                return int(entry >> 4);
            }
        }
        return decodeSlowly(code);
    }

    // Bit by bit: a code longer than kFastBits, or near the end of the input.
    int decodeSlowly(const Huffman& code)
    {
        // value is the code read so far, first the lowest code of the current length and index its
        // place in symbol. With the lengths 2, 1, 0, 2 and the input bits 1, 1: at length 1, 1 - 0
        // is not below 1, so index becomes 1 and first 2; at length 2, value is 3 and symbol[1 + 3
        // - 2] is 3.
        int value = 0;
        int first = 0;
        int index = 0;
        for (int length = 1; length <= kMaxBits; ++length) {
            value |= bits(1);
            if (cutShort)
                return -1;
            const int count = code.count[std::size_t(length)];
            if (value - first < count)
                return code.symbol[std::size_t(index + value - first)];
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        // No code matches. Callers tell this from a cut input by cutShort.
        return -1;
    }

    bool fail(const char* why)
    {
        error = QStringLiteral("the Deflate64 data is damaged (%1)").arg(QLatin1String(why));
        return false;
    }

    // True when the input has held out. To be asked after a run of bits() calls and before their
    // values are relied on, since bits() gives 0 once the input ends.
    bool failIfCut()
    {
        return cutShort ? fail("cut short") : true;
    }

    bool fixedCodes()
    {
        std::array<quint8, 320> length{};
        int i = 0;
        for (; i < 144; ++i)
            length[std::size_t(i)] = 8;
        for (; i < 256; ++i)
            length[std::size_t(i)] = 9;
        for (; i < 280; ++i)
            length[std::size_t(i)] = 7;
        for (; i < 288; ++i)
            length[std::size_t(i)] = 8;
        for (i = 0; i < 32; ++i)
            length[std::size_t(288 + i)] = 5;
        // Symbols 286 and 287 belong to the fixed code only to make it complete; codes() refuses
        // them as lengths.
        return lengths.build(length.data(), 288) && distances.build(length.data() + 288, 32);
    }

    bool dynamicCodes()
    {
        const int literalCount = bits(5) + 257;
        const int distanceCount = bits(5) + 1;
        const int codeLengthCount = bits(4) + 4;
        if (!failIfCut())
            return false;
        // Five bits allow up to 288, but the array below has room for 286 and the 32 distances.
        if (literalCount > 286)
            return fail("too many length codes");
        std::array<quint8, 19> codeLengthLengths{};
        for (int i = 0; i < codeLengthCount; ++i)
            codeLengthLengths[kCodeLengthOrder[std::size_t(i)]] = quint8(bits(3));
        Huffman codeLengths;
        if (!failIfCut())
            return false;
        if (!codeLengths.build(codeLengthLengths.data(), 19))
            return fail("a bad code-length code");
        // The lengths of both codes come as one run, so a repeat may begin among the literals and
        // go on into the distances. They are split at literalCount afterwards.
        std::array<quint8, 286 + 32> length{};
        const int total = literalCount + distanceCount;
        for (int i = 0; i < total;) {
            const int symbol = decode(codeLengths);
            if (symbol < 0)
                return cutShort ? fail("cut short") : fail("a bad code length");
            if (symbol < 16) {
                length[std::size_t(i++)] = quint8(symbol);
                continue;
            }
            int repeat = 0;
            quint8 value = 0;
            if (symbol == 16) {
                if (i == 0)
                    return fail("a repeat with nothing to repeat");
                value = length[std::size_t(i - 1)];
                repeat = 3 + bits(2);
            } else if (symbol == 17) {
                repeat = 3 + bits(3);
            } else {
                repeat = 11 + bits(7);
            }
            if (!failIfCut())
                return false;
            // Checked before the loop writes; a repeat can be as long as 11 + 127 = 138.
            if (i + repeat > total)
                return fail("more code lengths than codes");
            while (repeat--)
                length[std::size_t(i++)] = value;
        }
        if (length[256] == 0)
            return fail("no end-of-block code");
        if (!lengths.build(length.data(), literalCount) || !distances.build(length.data() + literalCount, distanceCount))
            return fail("a bad code");
        return true;
    }

    bool header()
    {
        if (readInterrupted()) {
            // Set directly rather than through fail(), which would call the data damaged.
            error = budgetreason::interrupted();
            return false;
        }
        lastBlock = bits(1) != 0;
        const int type = bits(2);
        if (!failIfCut())
            return false;
        switch (type) {
        case 0: {
            // The buffer is filled by whole bytes, so bitCount % 8 is what remains of the byte in
            // use. With 61 bits held, 5 are dropped and 56 stay. The shift must come before
            // bitCount changes, or it would be by 0.
            bitBuffer >>= bitCount % 8; // to the next byte
            bitCount -= bitCount % 8;
            const int length = bits(16);
            const int complement = bits(16);
            if (!failIfCut())
                return false;
            if (length != (~complement & 0xFFFF))
                return fail("a stored block's length does not match its complement");
            storedLeft = length;
            stage = Stage::Stored;
            return true;
        }
        case 1:
            if (!fixedCodes())
                return fail("a bad code");
            stage = Stage::Codes;
            return true;
        case 2:
            if (!dynamicCodes())
                return false;
            stage = Stage::Codes;
            return true;
        default:
            return fail("a block of an unknown type");
        }
    }

    void put(char* data, qint64& at, char byte)
    {
        data[at++] = byte;
        window[std::size_t(written & kWindowMask)] = byte;
        ++written;
    }

    // Writes as much of the pending copy as fits and leaves the rest in pendingLength for the next
    // call; with nothing pending it does nothing. The caller has made sure that pendingDistance is
    // not above written, so from is not negative.
    void copy(char* data, qint64& at, qint64 size)
    {
        const qint64 count = std::min<qint64>(pendingLength, size - at);
        char* const ring = window.data();
        char* const out = data + at;
        const qint64 to = written;
        const qint64 from = written - pendingDistance;
        // Byte by byte: a copy may reach into the bytes it writes.
        for (qint64 i = 0; i < count; ++i) {
            // With distance 1 each byte read is the one just written, which repeats a single byte.
            // At distance 65536 both positions are the same slot, so the read has to come first.
            const char byte = ring[(from + i) & kWindowMask];
            ring[(to + i) & kWindowMask] = byte;
            out[i] = byte;
        }
        written += count;
        at += count;
        pendingLength -= int(count);
    }

    // Inflates into data until it is full or the block ends.
    bool codes(char* data, qint64& at, qint64 size)
    {
        // Finishes the copy that the last call had no room for, before any new symbol is decoded.
        // Inside the loop nothing is pending, since copy() stops early only when data is full.
        copy(data, at, size);
        while (at < size) {
            const int symbol = decode(lengths);
            if (symbol < 0)
                return cutShort ? fail("cut short") : fail("a bad code");
            if (symbol < 256) {
                put(data, at, char(symbol));
                continue;
            }
            if (symbol == 256) {
                stage = lastBlock ? Stage::Done : Stage::Header;
                return true;
            }
            const int lengthCode = symbol - 257;
            if (lengthCode >= int(kLengthBase.size()))
                return fail("a length code that is not one");
            // Symbol 265 has index 8: base 11 and one extra bit, so 11 or 12. A cut in these bits
            // shows up in failIfCut() below, before the length is used.
            const int length = kLengthBase[std::size_t(lengthCode)] + bits(kLengthExtra[std::size_t(lengthCode)]);
            const int distanceCode = decode(distances);
            if (distanceCode < 0)
                return cutShort ? fail("cut short") : fail("a bad distance code");
            const int distance =
                kDistanceBase[std::size_t(distanceCode)] + bits(kDistanceExtra[std::size_t(distanceCode)]);
            if (!failIfCut())
                return false;
            if (distance > written)
                return fail("a distance past the start");
            pendingLength = length;
            pendingDistance = distance;
            copy(data, at, size);
        }
        return true;
    }

    bool stored(char* data, qint64& at, qint64 size)
    {
        while (storedLeft > 0 && at < size) {
            quint8 byte = 0;
            // refill() may have taken bytes of the block into the bit buffer already, and they
            // come before those in input. header() left a whole number of bytes there, so none is
            // split.
            if (bitCount >= 8) {
                byte = quint8(bitBuffer & 0xFF);
                bitBuffer >>= 8;
                bitCount -= 8;
            } else if (!nextByte(byte)) {
                return fail("cut short");
            }
            put(data, at, char(byte));
            --storedLeft;
        }
        // Done even when data is full, and at once for an empty block.
        if (storedLeft == 0)
            stage = lastBlock ? Stage::Done : Stage::Header;
        return true;
    }
};

Deflate64Inflater::Deflate64Inflater(Source source)
    : m(std::make_unique<State>())
{
    m->source = std::move(source);
}

// Defined here because State is an incomplete type in the header.
Deflate64Inflater::~Deflate64Inflater() = default;

// A failure returns -1 even if this call had already written bytes to data, so their count is
// lost. When the output exactly fills data, the end is reported as 0 by the next call. A size of 0
// also gives 0, which then says nothing about the end.
qint64 Deflate64Inflater::read(char* data, qint64 size, QString& error)
{
    qint64 at = 0;
    while (at < size && m->stage != State::Stage::Done) {
        bool ok = true;
        switch (m->stage) {
        case State::Stage::Header:
            ok = m->header();
            break;
        case State::Stage::Stored:
            ok = m->stored(data, at, size);
            break;
        case State::Stage::Codes:
            ok = m->codes(data, at, size);
            break;
        case State::Stage::Done:
            break;
        }
        if (!ok) {
            error = m->error;
            return -1;
        }
    }
    return at;
}

} // namespace formats
