// The PowerPoint 97-2003 reader: the input is the "PowerPoint Document"
// stream of a compound file read as a .ppt.
#include "formats/ppt/pptpresentation.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray stream(reinterpret_cast<const char*>(data), int(size));
    const QString path = fuzzing::writeCompoundFile({{QStringLiteral("PowerPoint Document"), stream}}, ".ppt");
    DocumentText document;
    QString error;
    readPptText(path, document, error);
    return 0;
}
