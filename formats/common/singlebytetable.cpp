#include "formats/common/singlebytetable.h"

#include <QTextCodec>

#include <map>
#include <memory>
#include <mutex>

namespace formats {

SingleByteTable::SingleByteTable(QTextCodec* codec)
{
    // Each byte alone must read as one character, and every pair of a high
    // byte and any byte as those two characters: an encoding of more bytes
    // per character joins some pair (one decode call over all pairs).
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const QString text = codec->toUnicode(&c, 1);
        if (text.size() != 1 || text.at(0).isSurrogate()) {
            m_singleByte = false;
            return;
        }
        m_characters[byte] = text.at(0);
    }
    QByteArray pairs;
    QString expected;
    for (int first = 0x80; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            pairs.append(static_cast<char>(first));
            pairs.append(static_cast<char>(second));
            expected.append(m_characters[first]);
            expected.append(m_characters[second]);
        }
    }
    m_singleByte = codec->toUnicode(pairs) == expected;
}

const SingleByteTable* SingleByteTable::of(QTextCodec* codec)
{
    if (!codec)
        return nullptr;
    // Readers ask once per file or string: the last answer of each thread
    // is kept, so that the lock is seldom taken.
    thread_local QTextCodec* lastCodec = nullptr;
    thread_local const SingleByteTable* lastTable = nullptr;
    if (codec == lastCodec)
        return lastTable;
    static std::mutex mutex;
    static std::map<QTextCodec*, std::unique_ptr<SingleByteTable>> tables;
    const SingleByteTable* table;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<SingleByteTable>& slot = tables[codec];
        if (!slot)
            slot.reset(new SingleByteTable(codec));
        table = slot->m_singleByte ? slot.get() : nullptr;
    }
    lastCodec = codec;
    lastTable = table;
    return table;
}

QString SingleByteTable::decode(const char* data, int size) const
{
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < size; ++i)
        out[i] = m_characters[static_cast<unsigned char>(data[i])];
    return text;
}

} // namespace formats
