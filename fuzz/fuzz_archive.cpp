// The archive reader: any bytes as an archive, and as a compressed single
// file, every member read to its end in pieces.
#include "formats/archive/archivereader.h"
#include "fuzz/fuzzinput.h"

#include <QFile>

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
    for (int members = 0; members < 1000 && reader.next(member, error) == ArchiveReader::Next::Member; ++members) {
        qint64 total = 0;
        qint64 got;
        while (total < (qint64(64) << 20) && (got = reader.read(buffer, sizeof buffer, error)) > 0)
            total += got;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzing::writeScratchFile(data, size, ".archive");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    readAll(fd, QString());
    readAll(fd, QStringLiteral("member.txt"));
    ::close(fd);
    return 0;
}
