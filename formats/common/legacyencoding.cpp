/*
 * Guesses the legacy encoding of raw bytes and turns the guess into a Qt codec. The detector
 * handle lives as long as its owner and is reset for each text. The name it reports passes through
 * a filter that gives null for encodings not wanted here.
 */
#include "formats/common/legacyencoding.h"

#include <QByteArray>
#include <QTextCodec>

#include <uchardet/uchardet.h>

namespace {

// uchardet's name for an encoding, as Qt's codecs know it.
QTextCodec* codecNamed(const QByteArray& name)
{
    const QByteArray upper = name.toUpper();
    if (upper.isEmpty() || upper == "ASCII" || upper == "UTF-8" || upper == "WINDOWS-1252"
        || upper == "ISO-8859-1" || upper.startsWith("UTF-16") || upper.startsWith("UTF-32")
        || upper.startsWith("ISO-2022") || upper == "HZ-GB-2312")
        return nullptr;
    if (upper == "UHC")
        return QTextCodec::codecForName("windows-949");
    // Qt knows this Thai encoding by its TIS-620 name.
    if (upper == "ISO-8859-11")
        return QTextCodec::codecForName("TIS-620");
    return QTextCodec::codecForName(name);
}

} // namespace

struct LegacyEncodingDetector::Detector {
    uchardet_t handle = uchardet_new();
    ~Detector() { uchardet_delete(handle); }
};

LegacyEncodingDetector::LegacyEncodingDetector()
    : m_detector(new Detector)
{
}

LegacyEncodingDetector::~LegacyEncodingDetector()
{
    delete m_detector;
}

QTextCodec* LegacyEncodingDetector::detect(const char* data, std::size_t length)
{
    uchardet_t handle = m_detector->handle;
    if (!handle)
        return nullptr;
    // Clears what the previous call fed in, so one handle serves many texts.
    uchardet_reset(handle);
    if (uchardet_handle_data(handle, data, length) != 0)
        return nullptr;
    // Ends the input so that the detector settles on a result before it is asked.
    uchardet_data_end(handle);
    const char* name = uchardet_get_charset(handle);
    return name ? codecNamed(QByteArray(name)) : nullptr;
}
