// The compound file layer: any bytes as a compound file, the streams the
// readers look for opened and read in pieces at odd offsets.
#include "formats/common/olecompound.h"
#include "fuzz/fuzzinput.h"

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzing::writeScratchFile(data, size, ".ole");
    OleCompoundFile file;
    if (!file.open(path))
        return 0;
    for (const char* name : {"WordDocument", "1Table", "0Table", "Workbook", "Book", "EncryptedPackage",
                             "\005SummaryInformation", "Root Entry", ""}) {
        std::unique_ptr<OleStream> stream = file.openStream(QString::fromLatin1(name));
        if (!stream)
            continue;
        QByteArray bytes;
        const qint64 length = std::min<qint64>(stream->size(), 4 * 1024 * 1024);
        for (qint64 offset = 0; offset < length; offset += 4093)
            stream->read(offset, std::min<qint64>(8191, length - offset), bytes);
        stream->read(stream->size() - 1, 2, bytes);
        stream->read(-1, 1, bytes);
    }
    return 0;
}
