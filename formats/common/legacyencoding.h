#ifndef LEGACYENCODING_H
#define LEGACYENCODING_H

#include <cstddef>

class QTextCodec;

// Tells the legacy encoding of text that is not UTF-8 (Shift-JIS, GB18030,
// Big5, EUC-KR, Windows-1251, KOI8-R, the ISO-8859 family, …) with uchardet.
class LegacyEncodingDetector
{
public:
    LegacyEncodingDetector();
    ~LegacyEncodingDetector();
    LegacyEncodingDetector(const LegacyEncodingDetector&) = delete;
    LegacyEncodingDetector& operator=(const LegacyEncodingDetector&) = delete;

    // The codec of the encoding the bytes look to be in; null when they look
    // like ASCII, UTF-8 or Windows-1252 (which are searched anyway), when the
    // encoding switches state with escape sequences, or when the detector
    // cannot tell.
    QTextCodec* detect(const char* data, std::size_t length);

private:
    struct Detector;
    Detector* m_detector;
};

#endif
