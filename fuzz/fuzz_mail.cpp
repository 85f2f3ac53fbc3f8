// The mail readers: any bytes as a MIME message, as a mailbox and as an
// Outlook message, with every attachment and attached message taken out, and
// as an Outlook message's compressed rich-text body.
#include "formats/mail/compressedrtf.h"
#include "formats/mail/mimemessage.h"
#include "formats/mail/outlookmessage.h"
#include "fuzz/fuzzinput.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using namespace formats;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = fuzzing::writeScratchFile(data, size, ".mail");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    MailMessage message;
    QString error;
    readMimeMessage(fd, message, error);
    Mailbox mailbox;
    if (mailbox.open(fd, error)) {
        for (int count = 0; count < 1000 && mailbox.next(message, error); ++count) {
        }
    }
    ::close(fd);
    readOutlookMessage(path, message, error);
    QByteArray rtf;
    decompressRtf(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)), qint64(1) << 24, rtf,
                  error);
    return 0;
}
