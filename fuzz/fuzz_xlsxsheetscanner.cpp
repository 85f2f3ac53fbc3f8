// The worksheet scanner: any bytes as a worksheet part, scanned. When the
// scanner reads the part itself and expat finds it well-formed, both must hand
// the handler the same events (texts joined between elements).
#include "formats/xlsx/xlsxsheetscanner.h"
#include "formats/xlsx/xlsxxmlfeed.h"

#include <QBuffer>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace formats::xlsx;

namespace {

// Writes its events into one string, so two parsers are compared by a single string comparison.
// Text is appended with no mark between calls: "ab" then "c" gives the same "abc" as one call
// would, so where a parser splits its text makes no difference.
class RecordingHandler : public XmlHandler
{
public:
    void startElement(const char* local, const char** attributes) override
    {
        events += "<";
        events += local;
        // Names and values alternate and a null name ends the array, hence the steps of two.
        for (const char** attribute = attributes; *attribute; attribute += 2) {
            events += ' ';
            events += attribute[0];
            events += '=';
            events += attribute[1];
            // Closes the value, so that a="1 b=2" and the pair a="1" b="2" do not come out as the
            // same string.
            events += '\x01';
        }
        events += ">";
    }
    void endElement(const char* local) override
    {
        events += "</";
        events += local;
        events += ">";
    }
    void characters(const char* text, int length) override { events.append(text, std::size_t(length)); }

    std::string events;
};

std::unique_ptr<LimitedMemberDevice> deviceOver(const QByteArray& bytes)
{
    // QBuffer takes new data only while it is closed, so setData has to come before open.
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    auto device = std::make_unique<LimitedMemberDevice>(std::move(buffer), QStringLiteral("sheet.xml"),
                                                        16 * 1024 * 1024);
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    RecordingHandler scanned;
    std::unique_ptr<SheetXmlScanner> scanner = openSheetXmlScanner(deviceOver(bytes), scanned);
    while (scanner->proceed()) {
    }
    const bool scannerRead = !scanner->needsGeneralParser();
    const bool scannerFailed = !scanner->errorString().isEmpty();

    RecordingHandler parsed;
    std::unique_ptr<XmlFeed> expat = openExpatFeed(deviceOver(bytes), parsed);
    while (expat->proceed()) {
    }
    const bool expatFailed = !expat->errorString().isEmpty();

    // Events are compared only when both runs ended without an error: a parser that stops at one
    // has recorded just the events before it.
    if (scannerRead && !scannerFailed && !expatFailed && scanned.events != parsed.events) {
        std::fprintf(stderr, "scanner and expat differ\nscanner: %s\nexpat:   %s\n", scanned.events.c_str(),
                     parsed.events.c_str());
        std::abort();
    }
    return 0;
}
