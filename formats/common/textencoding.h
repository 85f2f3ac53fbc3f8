#ifndef TEXTENCODING_H
#define TEXTENCODING_H

#include "formats/common/byteordermark.h"
#include "formats/common/utf8validator.h"

#include <cstddef>
#include <memory>

class LegacyEncodingDetector;
class QTextCodec;

namespace formats {

// The one rule that tells how the bytes of a text file read, for every reader
// of text (the byte search, the line reader, the document readers): a UTF-8 or
// UTF-16 byte-order mark names the encoding; a file without one is UTF-8 while
// its bytes are valid UTF-8; otherwise it is in the legacy encoding uchardet
// tells from the piece in which the bytes first stop being UTF-8 (unless that
// piece reads as UTF-8 with a few damaged places), else Windows-1252.
//
// The bytes are given in order, in pieces; the legacy encoding depends on the
// piece in which the file stops being UTF-8, so every reader gives a file in
// pieces of kPieceSize bytes from its start.
class TextEncodingDecision
{
public:
    static constexpr std::size_t kPieceSize = std::size_t(256) << 10;

    TextEncodingDecision();
    ~TextEncodingDecision();
    TextEncodingDecision(const TextEncodingDecision&) = delete;
    TextEncodingDecision& operator=(const TextEncodingDecision&) = delete;

    // Starts a new file.
    void reset();
    // Takes the byte-order mark from the first bytes of the file (at least
    // three of them, or all there are).
    EncodingMark decideMark(const char* data, std::size_t length);
    // Follows the next piece of a file without a mark. True when these are the
    // first bytes that are not UTF-8: the legacy encoding is then told from
    // them, and the piece's failedAt() names the first invalid byte.
    bool feed(const char* data, std::size_t length);

    ByteOrderMark mark() const { return m_mark.mark; }
    // Bytes that are not UTF-8 were seen.
    bool failed() const { return m_validator.failed(); }
    std::size_t failedAt() const { return m_validator.failedAt(); }
    // The file is not UTF-8, once it is known to end here when atEndOfFile
    // (a sequence cut by the end is not UTF-8).
    bool notUtf8(bool atEndOfFile) const
    {
        return m_validator.failed() || (atEndOfFile && m_validator.inSequence());
    }
    // The legacy encoding told where the file stopped being UTF-8; null when
    // none was told.
    QTextCodec* legacyCodec() const { return m_legacy; }
    // An encoding that differs from the legacy one only in some letters and
    // that the same bytes are as likely to be in (Windows-1250 beside
    // ISO-8859-16 or ISO-8859-2, ...); null when the legacy encoding has none.
    QTextCodec* closeRelative() const { return m_relative; }

    // The codec a whole file is decoded by, after all its bytes were given.
    QTextCodec* textCodec() const;

    // The decision over a whole file held in memory.
    static QTextCodec* codecForText(const char* data, std::size_t length);

private:
    void detectLegacy(const char* data, std::size_t length, std::size_t failedAt);

    EncodingMark m_mark;
    Utf8Validator m_validator;
    std::unique_ptr<LegacyEncodingDetector> m_detector;
    QTextCodec* m_legacy = nullptr;
    QTextCodec* m_relative = nullptr;
};

// The encoding that reads like `codec` but for some letters (see
// TextEncodingDecision::closeRelative); null when there is none.
QTextCodec* closeRelativeOf(QTextCodec* codec);

} // namespace formats

#endif
