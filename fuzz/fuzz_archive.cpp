// The archive reader: any bytes as an archive, and as a compressed single
// file, every member read to its end in pieces; and as a Deflate64 stream.
#include "formats/archive/archivereader.h"
#include "formats/archive/deflate64inflater.h"
#include "fuzz/fuzzinput.h"

#include <QFile>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using namespace formats;

namespace {

void readAll(int fd, const QString& singleName)
{
    ArchiveReader reader;
    QString error;
    if (!reader.open(fd, singleName, error))
        return;
    static char buffer[65536];
    ArchiveReader::Member member;
    // At most 1000 members are visited, so an archive listing endless entries still ends. A read
    // error stops only the current member's inner loop; next() then decides whether the walk goes
    // on.
    for (int members = 0; members < 1000 && reader.next(member, error) == ArchiveReader::Next::Member; ++members) {
        qint64 total = 0;
        qint64 got;
        // The cap of 64 MiB per member is tested before each read, so the total can pass it by up
        // to one buffer.
        while (total < (qint64(64) << 20) && (got = reader.read(buffer, sizeof buffer, error)) > 0)
            total += got;
    }
}

void inflateDeflate64(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    Deflate64Inflater inflater([&](char* out, qint64 wanted) {
        // The source never runs past the input, since at stays at or below size: with 10 bytes, at
        // 8 and 4 wanted, it hands over 2, then 0 on later calls.
        const std::size_t count = std::min(std::size_t(wanted), size - at);
        std::copy(data + at, data + at + count, out);
        at += count;
        return qint64(count);
    });
    static char buffer[65536];
    QString error;
    qint64 total = 0;
    qint64 got;
    while (total < (qint64(64) << 20) && (got = inflater.read(buffer, sizeof buffer, error)) > 0)
        total += got;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzing::writeScratchFile(data, size, ".archive");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    readAll(fd, QString());
    // Both passes share one descriptor with no rewind between them, so this one cannot count on a
    // file offset of zero.
    readAll(fd, QStringLiteral("member.txt"));
    ::close(fd);
    inflateDeflate64(data, size);
    return 0;
}
