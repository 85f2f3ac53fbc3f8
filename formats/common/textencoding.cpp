#include "formats/common/textencoding.h"

#include "formats/common/legacyencoding.h"

#include <QByteArray>
#include <QTextCodec>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace formats {

namespace {

// The detector sees at most this much of the piece in which a file stops
// being UTF-8, from a little before the first invalid byte.
constexpr std::size_t kDetectionWindow = std::size_t(64) << 10;
constexpr std::size_t kDetectionLead = 4096;

// True when the bytes read as UTF-8 with a few damaged places (a character
// cut where a file was split, a stray byte): far more valid multi-byte
// sequences than invalid bytes. A detector would call them UTF-8, so none is
// asked. Legacy text has few sequences that happen to be valid UTF-8.
bool looksLikeDamagedUtf8(const unsigned char* data, std::size_t length)
{
    std::size_t valid = 0;
    std::size_t invalid = 0;
    std::size_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            std::uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t trail = lead >= 0xc2 && lead <= 0xdf   ? 1
                                  : lead >= 0xe0 && lead <= 0xef ? 2
                                  : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                 : 0;
        std::size_t k = 1;
        while (trail > 0 && k <= trail && i + k < length && (data[i + k] & 0xc0) == 0x80)
            ++k;
        if (trail > 0 && k == trail + 1) {
            ++valid;
            i += k;
        } else {
            ++invalid;
            ++i;
        }
    }
    return valid >= 4 * invalid;
}

} // namespace

QTextCodec* closeRelativeOf(QTextCodec* codec)
{
    if (!codec)
        return nullptr;
    // Pairs whose letters mostly stand at the same bytes: a detector that
    // tells them by a few letters guesses one for the other on short texts.
    static const char* const pairs[][2] = {
        {"ISO-8859-16", "windows-1250"},
        {"ISO-8859-2", "windows-1250"},
        {"ISO-8859-7", "windows-1253"},
        {"ISO-8859-9", "windows-1254"},
        {"ISO-8859-8", "windows-1255"},
        {"ISO-8859-13", "windows-1257"},
    };
    const QByteArray name = codec->name();
    for (const auto& pair : pairs) {
        for (int side = 0; side < 2; ++side) {
            QTextCodec* self = QTextCodec::codecForName(pair[side]);
            if (self && self->name() == name)
                return QTextCodec::codecForName(pair[1 - side]);
        }
    }
    return nullptr;
}

TextEncodingDecision::TextEncodingDecision() = default;
TextEncodingDecision::~TextEncodingDecision() = default;

void TextEncodingDecision::reset()
{
    m_mark = EncodingMark();
    m_validator = Utf8Validator();
    m_legacy = nullptr;
    m_relative = nullptr;
}

EncodingMark TextEncodingDecision::decideMark(const char* data, std::size_t length)
{
    m_mark = byteOrderMarkOf(data, length);
    return m_mark;
}

bool TextEncodingDecision::feed(const char* data, std::size_t length)
{
    if (m_validator.failed())
        return false;
    m_validator.feed(reinterpret_cast<const unsigned char*>(data), length);
    if (!m_validator.failed())
        return false;
    detectLegacy(data, length, m_validator.failedAt());
    return true;
}

void TextEncodingDecision::detectLegacy(const char* data, std::size_t length, std::size_t failedAt)
{
    const std::size_t from = failedAt > kDetectionLead && failedAt < length ? failedAt - kDetectionLead : 0;
    const std::size_t window = std::min(length - from, kDetectionWindow);
    if (looksLikeDamagedUtf8(reinterpret_cast<const unsigned char*>(data) + from, window))
        return;
    if (!m_detector)
        m_detector = std::make_unique<LegacyEncodingDetector>();
    m_legacy = m_detector->detect(data + from, window);
    m_relative = closeRelativeOf(m_legacy);
}

QTextCodec* TextEncodingDecision::textCodec() const
{
    switch (m_mark.mark) {
    case ByteOrderMark::Utf8:
        return QTextCodec::codecForName("UTF-8");
    case ByteOrderMark::Utf16Le:
        return QTextCodec::codecForName("UTF-16LE");
    case ByteOrderMark::Utf16Be:
        return QTextCodec::codecForName("UTF-16BE");
    case ByteOrderMark::None:
        break;
    }
    if (!notUtf8(true))
        return QTextCodec::codecForName("UTF-8");
    if (m_legacy)
        return m_legacy;
    return QTextCodec::codecForName("windows-1252");
}

QTextCodec* TextEncodingDecision::codecForText(const char* data, std::size_t length)
{
    TextEncodingDecision decision;
    if (decision.decideMark(data, length).mark == ByteOrderMark::None) {
        for (std::size_t at = 0; at < length && !decision.failed(); at += kPieceSize)
            decision.feed(data + at, std::min(kPieceSize, length - at));
    }
    return decision.textCodec();
}

} // namespace formats
