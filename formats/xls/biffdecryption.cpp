#include "formats/xls/biffdecryption.h"

#include <QtEndian>

#include <nettle/arcfour.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>

namespace formats::biffcrypto {

namespace {

// Records that stay in the clear after FILEPASS; of BOUNDSHEET only the
// first four bytes (the sheet's stream offset) do.
constexpr quint16 kRecordBof = 0x0809;
constexpr quint16 kRecordFilePass = 0x002F;
constexpr quint16 kRecordBoundSheet = 0x0085;

// Both ciphers skip these payloads. XORing bytes that are already plain would garble them, so the
// list has to match what the writer left unciphered.
bool staysInTheClear(quint16 type)
{
    switch (type) {
    case kRecordBof:
    case kRecordFilePass:
    case 0x0194: // USREXCL
    case 0x0195: // FILELOCK
    case 0x00E1: // INTERFACEHDR
    case 0x0196: // RRDINFO
    case 0x0138: // RRDHEAD
        return true;
    default:
        return false;
    }
}

// Calls decipher(offset, length) for each enciphered run of record data
// after the FILEPASS record.
template <typename Decipher>
void forEachEncipheredRun(const QByteArray& stream, qint64 filePassOffset, Decipher decipher)
{
    const qint64 size = stream.size();
    const char* bytes = stream.constData();
    // The walk starts on the FILEPASS record itself, whose size leads to the first enciphered
    // record; afterFilePass keeps its own body from being deciphered.
    qint64 at = filePassOffset;
    bool afterFilePass = false;
    while (at + 4 <= size) {
        const quint16 type = qFromLittleEndian<quint16>(bytes + at);
        const qint64 length = qFromLittleEndian<quint16>(bytes + at + 2);
        const qint64 data = at + 4;
        // A record that claims more than the stream holds is deciphered up to the end of the
        // stream; at then lies past size and the loop stops.
        const qint64 end = std::min(size, data + length);
        if (afterFilePass && !staysInTheClear(type)) {
            // For a BOUNDSHEET whose 12 bytes of data begin at 500, the run is 8 bytes from 504.
            // The third argument is still the record's full size, 12, because the XOR method
            // computes array positions from it.
            const qint64 start = type == kRecordBoundSheet ? std::min(end, data + 4) : data;
            if (end > start)
                decipher(start, end - start, length);
        }
        afterFilePass = true;
        at = data + length;
    }
}

// XOR obfuscation, method 1.
constexpr quint16 kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                      0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
// Holds 15 characters times 7 bits, one word for each bit that xorKey tests.
constexpr quint16 kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
constexpr quint8 kPadding[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

// XORs, then rotates right by one bit: 0xBB and 0x12 give 0xA9, whose low bit moves to the top,
// making 0xD4. The cast drops what the left shift pushes beyond eight bits.
quint8 xorRotateRight(quint8 a, quint8 b)
{
    const quint8 value = a ^ b;
    return quint8((value >> 1) | (value << 7));
}

// The 16 bytes that every 16th byte of the data is XORed with.
QByteArray xorArray(const QByteArray& password)
{
    // Even places of the array are mixed with the key's low byte and odd places with its high
    // byte, in each of the steps below.
    const quint16 key = xorKey(password);
    const quint8 high = quint8(key >> 8), low = quint8(key & 0xFF);
    const auto at = [&password](int i) { return quint8(password.at(i)); };
    QByteArray array(16, '\0');
    int index = password.size();
    // An odd length leaves the last character without a partner, so the first padding byte fills
    // the odd place after it. With 15 characters, places 15 and 14 are set here and the loop below
    // fills 13 down to 0.
    if (index % 2 == 1) {
        array[index] = char(xorRotateRight(kPadding[0], high));
        --index;
        array[index] = char(xorRotateRight(at(password.size() - 1), low));
    }
    while (index > 0) {
        --index;
        array[index] = char(xorRotateRight(at(index), high));
        --index;
        array[index] = char(xorRotateRight(at(index), low));
    }
    // Fills the places after the password from the end backwards. One character leaves pad at 14,
    // so padding bytes 14 to 1 go to places 15 to 2; with 15 characters pad is 0 and nothing is
    // left to fill.
    index = 15;
    for (int pad = 15 - password.size(); pad > 0;) {
        array[index--] = char(xorRotateRight(kPadding[pad--], high));
        array[index--] = char(xorRotateRight(kPadding[pad--], low));
    }
    return array;
}

bool decryptXor(QByteArray& stream, qint64 filePassOffset, quint16 verifier, const QByteArray& password,
                QString& error)
{
    // The length is checked first because the tables behind xorKey cover 1 to 15 characters. A
    // password that fails leaves the stream untouched.
    if (password.isEmpty() || password.size() > 15 || xorVerifier(password) != verifier) {
        error = QStringLiteral("the file is encrypted");
        return false;
    }
    const QByteArray array = xorArray(password);
    // Taken before the walk: data() detaches a shared buffer, and the walk must then read its
    // headers from the same buffer that is written here.
    char* bytes = stream.data();
    // Each byte's place in the array is its stream offset plus the size of
    // its record, modulo 16.
    forEachEncipheredRun(stream, filePassOffset, [&](qint64 offset, qint64 length, qint64 recordSize) {
        for (qint64 i = offset; i < offset + length; ++i) {
            // At offset 1000 in a record of 20 bytes the place is 1020 % 16 = 12. After the XOR
            // the byte is rotated left by three bits, so 0x21 becomes 0x09.
            const quint8 value = quint8(bytes[i]) ^ quint8(array.at(int((i + recordSize) % 16)));
            bytes[i] = char(quint8((value >> 5) | (value << 3)));
        }
    });
    return true;
}

QByteArray md5(const QByteArray& data)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
    QByteArray digest(MD5_DIGEST_SIZE, '\0');
    md5_digest(&context, MD5_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

QByteArray sha1(const QByteArray& data)
{
    sha1_ctx context;
    sha1_init(&context);
    sha1_update(&context, size_t(data.size()), reinterpret_cast<const uint8_t*>(data.constData()));
    QByteArray digest(SHA1_DIGEST_SIZE, '\0');
    sha1_digest(&context, SHA1_DIGEST_SIZE, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

QByteArray utf16LittleEndian(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Four little-endian bytes, so block 1 becomes 01 00 00 00; both key classes append them to their
// base before hashing.
QByteArray blockNumber(qint64 block)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(quint32(block), bytes.data());
    return bytes;
}

// The RC4 key of each 1024-byte block of the stream.
class BlockKeys
{
public:
    virtual ~BlockKeys() = default;
    virtual QByteArray key(qint64 block) const = 0;
};

// The password's hash is cut to 5 bytes, joined to the 16-byte salt and repeated 16 times, which
// makes 336 bytes to hash. Five bytes of that result are the base, yet a block's key is the full
// 16-byte digest of base and block number.
class Rc4BlockKeys : public BlockKeys
{
public:
    Rc4BlockKeys(const QString& password, const QByteArray& salt)
    {
        const QByteArray truncated = md5(utf16LittleEndian(password)).left(5);
        m_base = md5((truncated + salt).repeated(16)).left(5);
    }
    QByteArray key(qint64 block) const override { return md5(m_base + blockNumber(block)); }

private:
    QByteArray m_base;
};

// Here the salt goes before the password and the whole 20-byte SHA-1 digest is the base. Only the
// block's key is cut to keyBytes, which the caller has limited to 5 to 16.
class CryptoApiBlockKeys : public BlockKeys
{
public:
    CryptoApiBlockKeys(const QString& password, const QByteArray& salt, int keyBytes)
        : m_base(sha1(salt + utf16LittleEndian(password))), m_keyBytes(keyBytes) {}
    QByteArray key(qint64 block) const override
    {
        QByteArray key = sha1(m_base + blockNumber(block)).left(m_keyBytes);
        if (m_keyBytes == 5)
            key += QByteArray(11, '\0'); // a 40-bit key is used as 128 bits, the rest zero
        return key;
    }

private:
    QByteArray m_base;
    int m_keyBytes;
};

// Each call starts the key stream afresh. Enciphering zeros returns the bare key stream, which is
// how decryptRc4 uses it.
QByteArray rc4(const QByteArray& key, const QByteArray& data)
{
    arcfour_ctx context;
    arcfour_set_key(&context, size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
    QByteArray out(data.size(), '\0');
    arcfour_crypt(&context, size_t(data.size()), reinterpret_cast<uint8_t*>(out.data()),
                  reinterpret_cast<const uint8_t*>(data.constData()));
    return out;
}

// The verifier and its hash are enciphered together with block 0's key.
bool verifies(const BlockKeys& keys, const QByteArray& verifier, const QByteArray& verifierHash, bool useSha1)
{
    // Joined into one call because the hash goes on in the key stream where the 16 verifier bytes
    // end; a second call would start at its first byte again.
    const QByteArray plain = rc4(keys.key(0), verifier + verifierHash);
    const QByteArray expected = useSha1 ? sha1(plain.left(16)) : md5(plain.left(16));
    return plain.mid(16, expected.size()) == expected;
}

void decryptRc4(QByteArray& stream, qint64 filePassOffset, const BlockKeys& keys)
{
    constexpr qint64 kBlockSize = 1024;
    char* bytes = stream.data();
    // Block and key stream outlive a single run, so several short records within one block share
    // one key set-up. Offsets only grow during the walk, so no block's key is derived twice.
    qint64 currentBlock = -1;
    QByteArray keyStream;
    forEachEncipheredRun(stream, filePassOffset, [&](qint64 offset, qint64 length, qint64) {
        for (qint64 i = offset; i < offset + length; ++i) {
            // A record may cross a block edge, so the block is looked up per byte: offset 2050 is
            // byte 2 of block 2.
            const qint64 block = i / kBlockSize;
            if (block != currentBlock) {
                // The key stream of a block runs from its first byte, record
                // headers and clear records included.
                keyStream = rc4(keys.key(block), QByteArray(int(kBlockSize), '\0'));
                currentBlock = block;
            }
            bytes[i] = char(bytes[i] ^ keyStream.at(int(i % kBlockSize)));
        }
    });
}

} // namespace

// A 15-bit rotation to the left, with bit 14 coming back as bit 0, runs from the last character to
// the length byte in front. For "A" it goes 0x41, then 0x82 ^ 0x01 = 0x83, and the final XOR gives
// 0xCEC8.
quint16 xorVerifier(const QByteArray& password)
{
    quint16 verifier = 0;
    const QByteArray bytes = char(password.size()) + password;
    for (int i = bytes.size() - 1; i >= 0; --i) {
        const quint16 carry = (verifier & 0x4000) ? 1 : 0;
        verifier = quint16((((verifier << 1) & 0x7FFF) | carry) ^ quint8(bytes.at(i)));
    }
    return verifier ^ 0xCE4B;
}

quint16 xorKey(const QByteArray& password)
{
    if (password.isEmpty() || password.size() > 15)
        return 0;
    quint16 key = kInitialCode[password.size() - 1];
    int element = 104;
    // The last character uses words 104 to 98, the one before it 97 to 91, and so on. Bits 6 to 0
    // are tested in that order; the top bit of a character has no effect on the key.
    for (int i = password.size() - 1; i >= 0; --i) {
        quint8 c = quint8(password.at(i));
        for (int bit = 0; bit < 7; ++bit, --element) {
            if (c & 0x40)
                key ^= kXorMatrix[element];
            c = quint8(c << 1);
        }
    }
    return key;
}

bool decryptWorkbookStream(QByteArray& stream, qint64 filePassOffset, const QString& password, QString& error)
{
    // These readers check no bounds, so a length test has to come before each use.
    const auto u16 = [&stream](qint64 at) { return qFromLittleEndian<quint16>(stream.constData() + at); };
    const auto u32 = [&stream](qint64 at) { return qFromLittleEndian<quint32>(stream.constData() + at); };
    if (filePassOffset < 0 || filePassOffset + 4 > stream.size()) {
        error = QStringLiteral("the file is encrypted (its FILEPASS record is cut short)");
        return false;
    }
    const qint64 length = u16(filePassOffset + 2);
    const qint64 body = filePassOffset + 4;
    if (body + length > stream.size()) {
        error = QStringLiteral("the file is encrypted (its FILEPASS record is cut short)");
        return false;
    }
    // The XOR method works on single bytes, while the RC4 classes hash the password's UTF-16 form
    // and take the QString itself.
    const QByteArray ansiPassword = password.toLatin1();
    // Excel 5 and 95: key and verifier of XOR obfuscation, nothing else.
    if (length == 4)
        return decryptXor(stream, filePassOffset, u16(body + 2), ansiPassword, error);
    // The size test for 4 comes first since that form has no method word: its first word is the
    // key. Here the method word 0 pushes the verifier from byte 2 to byte 4. The stored key is not
    // read, as xorKey derives it from the password.
    if (length >= 6 && u16(body) == 0)
        return decryptXor(stream, filePassOffset, u16(body + 4), ansiPassword, error);
    if (length < 6 || u16(body) != 1) {
        error = QStringLiteral("the file is encrypted by a method that is not read");
        return false;
    }
    const quint16 major = u16(body + 2), minor = u16(body + 4);
    // The 48 bytes are salt, verifier and MD5 hash of 16 bytes each, at 6, 22 and 38 of the body.
    if (major == 1 && minor == 1 && length >= 6 + 48) {
        const Rc4BlockKeys keys(password, stream.mid(int(body + 6), 16));
        if (!verifies(keys, stream.mid(int(body + 22), 16), stream.mid(int(body + 38), 16), false)) {
            error = QStringLiteral("the file is encrypted");
            return false;
        }
        decryptRc4(stream, filePassOffset, keys);
        return true;
    }
    if (major >= 2 && major <= 4 && minor == 2 && length >= 14) {
        // Flags, the header's size, the header (key size at its byte 16),
        // then the verifier: salt size, salt, verifier, hash size, hash.
        const qint64 headerSize = u32(body + 10);
        const qint64 header = body + 14;
        const qint64 verifier = header + headerSize;
        // The key size occupies header bytes 16 to 19, hence at least 20. Held in 64 bits, a huge
        // header size cannot wrap round and pass the second test.
        if (headerSize < 20 || verifier + 4 + 16 + 16 + 4 + 20 > body + length) {
            error = QStringLiteral("the file is encrypted (its FILEPASS record is damaged)");
            return false;
        }
        const quint32 keyBits = u32(header + 16);
        // A key size of 0 stands for 40 bits, so 5 bytes; 128 gives 16.
        const int keyBytes = keyBits == 0 ? 5 : int(keyBits / 8);
        if (keyBytes < 5 || keyBytes > 16 || u32(verifier) != 16) {
            error = QStringLiteral("the file is encrypted by a method that is not read");
            return false;
        }
        const CryptoApiBlockKeys keys(password, stream.mid(int(verifier + 4), 16), keyBytes);
        if (!verifies(keys, stream.mid(int(verifier + 20), 16), stream.mid(int(verifier + 40), 20), true)) {
            error = QStringLiteral("the file is encrypted");
            return false;
        }
        decryptRc4(stream, filePassOffset, keys);
        return true;
    }
    error = QStringLiteral("the file is encrypted by a method that is not read");
    return false;
}

} // namespace formats::biffcrypto
