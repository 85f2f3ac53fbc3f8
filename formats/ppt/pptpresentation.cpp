#include "formats/ppt/pptpresentation.h"

#include "formats/common/olecompound.h"
#include "formats/common/readbudget.h"

#include <QHash>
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
constexpr quint16 kSlideContainer = 0x03EE;
constexpr quint16 kSlidePersistAtom = 0x03F3;
constexpr quint16 kPersistDirectoryAtom = 0x1772;

// A SlideListWithText of instance 0 lists the slides in their order.
constexpr int kSlideListInstance = 0;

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

// Which slide each part of the stream belongs to. The slide list of the
// document (the last one in the stream: incremental saves append a newer
// document) names each slide's persist identifier and slide identifier in
// the slides' order; the persist directories map persist identifiers to the
// stream offsets of the slide containers (those of older saves too, so that
// an old version of a slide counts as that slide); a notes container names
// its slide by the slide identifier.
class SlideMap
{
public:
    void addDirectory(const QByteArray& data, qint64 body, qint64 end)
    {
        qint64 at = body;
        while (end - at >= 4) {
            const quint32 entry = qFromLittleEndian<quint32>(data.constData() + at);
            const quint32 first = entry & 0xFFFFF;
            const qint64 count = entry >> 20;
            at += 4;
            for (qint64 i = 0; i < count && end - at >= 4; ++i, at += 4)
                m_persistAt.insert(qFromLittleEndian<quint32>(data.constData() + at), first + quint32(i));
        }
    }

    void beginSlideList() { m_pendingList.clear(); }
    void addToSlideList(const QByteArray& data, qint64 body, quint32 length)
    {
        if (length >= 16)
            m_pendingList.push_back({qFromLittleEndian<quint32>(data.constData() + body),
                                     qFromLittleEndian<quint32>(data.constData() + body + 12)});
    }
    void endSlideList() { m_list = m_pendingList; }

    int slideCount() const { return int(m_list.size()); }
    // 1-based; 0 where the stream names no slide of the list.
    int slideOfContainerAt(qint64 offset) const
    {
        const auto found = m_persistAt.constFind(quint32(offset));
        return found == m_persistAt.constEnd() ? 0 : slideOfPersist(found.value());
    }
    int slideOfPersist(quint32 persist) const
    {
        for (size_t i = 0; i < m_list.size(); ++i)
            if (m_list[i].persist == persist)
                return int(i) + 1;
        return 0;
    }
    int slideOfIdentifier(quint32 identifier) const
    {
        for (size_t i = 0; i < m_list.size(); ++i)
            if (m_list[i].identifier == identifier)
                return int(i) + 1;
        return 0;
    }

private:
    struct Slide {
        quint32 persist;
        quint32 identifier;
    };
    QHash<quint32, quint32> m_persistAt; // stream offset -> persist identifier
    std::vector<Slide> m_list;
    std::vector<Slide> m_pendingList;
};

// A first walk over every container: the slide list and the persist
// directories. Damage ends it; the text walk names it.
SlideMap mapSlides(const QByteArray& data)
{
    SlideMap map;
    std::vector<std::pair<qint64, quint16>> open{{data.size(), 0}};
    qint64 at = 0;
    bool inSlideList = false;
    while (!open.empty()) {
        const qint64 end = open.back().first;
        if (at >= end || end - at < 8) {
            if (open.back().second == kSlideListWithText && inSlideList) {
                map.endSlideList();
                inSlideList = false;
            }
            at = end;
            open.pop_back();
            continue;
        }
        const RecordHeader header = headerAt(data, at);
        const qint64 body = at + 8;
        if (header.length > quint64(end - body))
            break;
        const qint64 next = body + header.length;
        if (header.version == 0x0F) {
            if (header.type == kSlideListWithText && header.instance == kSlideListInstance && !inSlideList) {
                map.beginSlideList();
                inSlideList = true;
            }
            open.emplace_back(next, header.type);
            at = body;
            continue;
        }
        if (header.type == kPersistDirectoryAtom)
            map.addDirectory(data, body, next);
        else if (header.type == kSlidePersistAtom && inSlideList && open.back().second == kSlideListWithText)
            map.addToSlideList(data, body, header.length);
        at = next;
    }
    return map;
}

// The slide a notes container belongs to, by its NotesAtom.
int slideOfNotes(const SlideMap& map, const QByteArray& data, qint64 body, qint64 end)
{
    if (body + 8 + 4 > end)
        return 0;
    const RecordHeader first = headerAt(data, body);
    return first.type == kNotesAtom ? map.slideOfIdentifier(qFromLittleEndian<quint32>(data.constData() + body + 8))
                                    : 0;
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

    // Each slide's text (its list entry, its container, its notes and
    // comments) goes to the slide, in the slides' order, each ended with
    // "\f"; text of no slide of the list follows the last one.
    const SlideMap slides = mapSlides(data);
    std::vector<QString> slideTexts(size_t(slides.slideCount()) + 1);
    const auto finish = [&] {
        if (slides.slideCount() == 0) {
            text = std::move(slideTexts[0]);
            return;
        }
        document.pageName = QStringLiteral("slide");
        for (int slide = 1; slide <= slides.slideCount(); ++slide) {
            text += slideTexts[size_t(slide)];
            if (slide < slides.slideCount() || !slideTexts[0].isEmpty())
                text += QLatin1Char('\f');
        }
        text += slideTexts[0];
    };

    // The containers the walk is inside, innermost last: their ends, types
    // and the slide their text belongs to (0: none).
    struct Open {
        qint64 end;
        quint16 type;
        int slide;
    };
    std::vector<Open> open{{data.size(), 0, 0}};
    qint64 at = 0;
    for (quint32 records = 0; !open.empty(); ++records) {
        if ((records & 0xFFF) == 0 && readInterrupted()) {
            document.failures.append({slidesPart, budgetreason::interrupted()});
            finish();
            return true;
        }
        const qint64 end = open.back().end;
        if (at >= end) {
            at = end;
            open.pop_back();
            continue;
        }
        if (end - at < 8) {
            document.failures.append({slidesPart, QStringLiteral("the presentation stream is damaged at "
                                                                 "offset %1").arg(at)});
            finish();
            return true; // the text before the damage stays
        }
        const RecordHeader header = headerAt(data, at);
        const qint64 body = at + 8;
        if (header.length > quint64(end - body)) {
            document.failures.append({slidesPart, QStringLiteral("the presentation stream is damaged at "
                                                                 "offset %1: a record runs past its container")
                                                      .arg(at)});
            finish();
            return true;
        }
        const qint64 next = body + header.length;
        if (header.type == kDocumentEncryptionAtom) {
            text.clear();
            error = QStringLiteral("the file is encrypted");
            return false;
        }
        if (header.version == 0x0F) {
            if (isSkippedContainer(header, data, body, next)) {
                at = next;
                continue;
            }
            int slide = open.back().slide;
            if (header.type == kSlideContainer)
                slide = slides.slideOfContainerAt(at);
            else if (header.type == kNotesContainer)
                slide = slideOfNotes(slides, data, body, next);
            else if (header.type == kSlideListWithText)
                slide = 0; // until its first SlidePersistAtom
            open.push_back({next, header.type, slide});
            at = body;
            continue;
        }
        // In the slide list, each slide's text follows its SlidePersistAtom.
        if (header.type == kSlidePersistAtom && open.back().type == kSlideListWithText && header.length >= 4)
            open.back().slide = slides.slideOfPersist(qFromLittleEndian<quint32>(data.constData() + body));
        const bool inComment = open.back().type == kComment10Container;
        if (header.type == kTextCharsAtom || header.type == kTextBytesAtom
            || (header.type == kCString && inComment && header.instance == kCommentTextInstance))
            appendAtomText(header, data.constData() + body, slideTexts[size_t(open.back().slide)]);
        at = next;
    }
    finish();
    return true;
}

} // namespace formats
