#include "formats/ppt/pptpresentation.h"

#include "formats/common/olecompound.h"
#include "formats/common/readbudget.h"

#include <QtEndian>

#include <vector>

namespace formats {

namespace {

// Record types of the PowerPoint binary format that matter here.
constexpr quint16 kMainMasterContainer = 0x03F8;
constexpr quint16 kNotesContainer = 0x03F0;
constexpr quint16 kNotesAtom = 0x03F1;
constexpr quint16 kHandoutContainer = 0x0FC9;
constexpr quint16 kSlideListWithText = 0x0FF0;
constexpr quint16 kTextCharsAtom = 0x0FA0; // UTF-16LE
constexpr quint16 kTextBytesAtom = 0x0FA8; // the low bytes of UTF-16 code units
constexpr quint16 kCString = 0x0FBA;       // UTF-16LE; comment text among others
constexpr quint16 kComment10Container = 0x2EE0;
constexpr quint16 kDocumentEncryptionAtom = 0x2F14;

// A SlideListWithText of instance 1 holds the masters' template text.
constexpr int kMasterListInstance = 1;
// A CString's instance inside a comment: 0 author, 1 text, 2 initials.
constexpr int kCommentTextInstance = 1;

const QString slidesPart = QStringLiteral("slides");

constexpr qint64 maxStreamSize = qint64(256) * 1024 * 1024;

struct RecordHeader {
    int version = 0;
    int instance = 0;
    quint16 type = 0;
    quint32 length = 0;
};

RecordHeader headerAt(const QByteArray& data, qint64 at)
{
    const char* p = data.constData() + at;
    const quint16 versionAndInstance = qFromLittleEndian<quint16>(p);
    RecordHeader header;
    header.version = versionAndInstance & 0x0F;
    header.instance = versionAndInstance >> 4;
    header.type = qFromLittleEndian<quint16>(p + 2);
    header.length = qFromLittleEndian<quint32>(p + 4);
    return header;
}

// A notes container whose NotesAtom refers to no slide is the notes master.
bool isNotesMaster(const QByteArray& data, qint64 body, qint64 end)
{
    if (body + 8 + 4 > end)
        return false;
    const RecordHeader first = headerAt(data, body);
    return first.type == kNotesAtom && qFromLittleEndian<quint32>(data.constData() + body + 8) == 0;
}

bool isSkippedContainer(const RecordHeader& header, const QByteArray& data, qint64 body, qint64 end)
{
    switch (header.type) {
    case kMainMasterContainer:
    case kHandoutContainer:
        return true;
    case kSlideListWithText:
        return header.instance == kMasterListInstance;
    case kNotesContainer:
        return isNotesMaster(data, body, end);
    default:
        return false;
    }
}

void appendAtomText(const RecordHeader& header, const char* payload, QString& text)
{
    if (header.type == kTextBytesAtom) {
        text += QString::fromLatin1(payload, int(header.length));
    } else {
        text += QString::fromUtf16(reinterpret_cast<const char16_t*>(payload), int(header.length / 2));
    }
    text += QLatin1Char('\r');
}

} // namespace

bool readPptText(const QString& path, DocumentText& document, QString& error)
{
    document = DocumentText();
    QString& text = document.text;
    error.clear();
    OleCompoundFile file;
    if (!file.open(path)) {
        error = QStringLiteral("the file cannot be read as a PowerPoint 97-2003 presentation: %1")
                    .arg(file.errorString());
        return false;
    }
    if (file.openStream(QStringLiteral("EncryptedSummary"))) {
        error = QStringLiteral("the file is encrypted");
        return false;
    }
    std::unique_ptr<OleStream> stream = file.openStream(QStringLiteral("PowerPoint Document"));
    if (!stream) {
        error = QStringLiteral("the file is not a PowerPoint presentation or is damaged: it has no "
                               "readable PowerPoint Document stream");
        return false;
    }
    if (stream->size() > maxStreamSize) {
        error = QStringLiteral("the presentation stream is larger than %1 bytes").arg(maxStreamSize);
        return false;
    }
    QByteArray data;
    if (!stream->read(0, stream->size(), data)) {
        error = QStringLiteral("the file is truncated or damaged: its presentation stream cannot be read");
        return false;
    }

    // The ends of the containers the walk is inside, innermost last, with
    // their types.
    std::vector<std::pair<qint64, quint16>> open{{data.size(), 0}};
    qint64 at = 0;
    for (quint32 records = 0; !open.empty(); ++records) {
        if ((records & 0xFFF) == 0 && readInterrupted()) {
            document.failures.append({slidesPart, budgetreason::interrupted()});
            return true;
        }
        const qint64 end = open.back().first;
        if (at >= end) {
            at = end;
            open.pop_back();
            continue;
        }
        if (end - at < 8) {
            document.failures.append({slidesPart, QStringLiteral("the presentation stream is damaged at "
                                                                 "offset %1").arg(at)});
            return true; // the text before the damage stays
        }
        const RecordHeader header = headerAt(data, at);
        const qint64 body = at + 8;
        if (header.length > quint64(end - body)) {
            document.failures.append({slidesPart, QStringLiteral("the presentation stream is damaged at "
                                                                 "offset %1: a record runs past its container")
                                                      .arg(at)});
            return true;
        }
        const qint64 next = body + header.length;
        if (header.type == kDocumentEncryptionAtom) {
            text.clear();
            error = QStringLiteral("the file is encrypted");
            return false;
        }
        if (header.version == 0x0F) {
            if (!isSkippedContainer(header, data, body, next))
                open.emplace_back(next, header.type);
            at = isSkippedContainer(header, data, body, next) ? next : body;
            continue;
        }
        const bool inComment = open.back().second == kComment10Container;
        if (header.type == kTextCharsAtom || header.type == kTextBytesAtom
            || (header.type == kCString && inComment && header.instance == kCommentTextInstance))
            appendAtomText(header, data.constData() + body, text);
        at = next;
    }
    return true;
}

} // namespace formats
