#include "formats/common/olecompound.h"

#include "formats/common/compounddirectory.h"
#include "formats/common/filesignature.h"
#include "formats/common/readbudget.h"

#include <QFile>

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace formats {

namespace {

GsfInput* asInput(void* p)
{
    return static_cast<GsfInput*>(p);
}

void dropLibraryMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libgsf's infile layer warns without a log domain; only its own warning is
// dropped there, everything else goes on to GLib's default handler.
void dropChildWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data)
{
    if (message && g_str_has_prefix(message, "Unable to get child["))
        return;
    g_log_default_handler(domain, level, message, data);
}

// libgsf writes warnings about damaged files to stderr; the readers report
// each unreadable file themselves, so those lines are dropped.
void initialiseGsfOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE
                                           | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, dropLibraryMessage, nullptr);
        g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, dropChildWarning, nullptr);
    });
}

bool hasCompoundSignature(GsfInput* source)
{
    guint8 head[8];
    const bool matches = gsf_input_read(source, sizeof head, head)
                         && isCompoundFileSignature(QByteArray::fromRawData(reinterpret_cast<const char*>(head), 8));
    gsf_input_seek(source, 0, G_SEEK_SET);
    return matches;
}

QString takeMessage(GError* error, const char* fallback)
{
    QString message = QString::fromUtf8(error && error->message ? error->message : fallback);
    if (error)
        g_error_free(error);
    return message;
}

} // namespace

OleStream::OleStream(void* input)
    : m_input(input)
{
    const gsf_off_t size = gsf_input_size(asInput(m_input));
    m_size = size > 0 ? static_cast<qint64>(size) : 0;
}

OleStream::~OleStream()
{
    g_object_unref(asInput(m_input));
}

bool OleStream::read(qint64 offset, qint64 length, char* data)
{
    if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset)
        return false;
    if (length == 0)
        return true;
    GsfInput* input = asInput(m_input);
    if (gsf_input_seek(input, static_cast<gsf_off_t>(offset), G_SEEK_SET)) // true means failure
        return false;
    return gsf_input_read(input, static_cast<size_t>(length), reinterpret_cast<guint8*>(data)) != nullptr;
}

bool OleStream::read(qint64 offset, qint64 length, QByteArray& data)
{
    if (offset < 0 || length < 0 || offset > m_size || length > m_size - offset
        || length > std::numeric_limits<int>::max()) {
        data.clear();
        return false;
    }
    data.resize(static_cast<int>(length));
    if (!read(offset, length, data.data())) {
        data.clear();
        return false;
    }
    return true;
}

OleCompoundFile::OleCompoundFile()
{
    initialiseGsfOnce();
}

OleCompoundFile::~OleCompoundFile()
{
    close();
}

void OleCompoundFile::close()
{
    if (m_root)
        g_object_unref(static_cast<GsfInfile*>(m_root));
    if (m_source)
        g_object_unref(asInput(m_source));
    m_root = nullptr;
    m_source = nullptr;
    m_bytes = QByteArray(); // after the input that reads it
}

// A compound file up to inMemoryFileSize is read whole and parsed from
// memory: libgsf's many small reads and seeks then cost no system calls.
// Larger files, and files that are not compound files (whose first bytes
// are all that is read of them), are read through stdio.
void* OleCompoundFile::openSource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot open the file: %1").arg(file.errorString());
        return nullptr;
    }
    const qint64 size = file.size();
    if (size > 0 && size <= inMemoryFileSize && isCompoundFileSignature(file.peek(8))) {
        m_bytes = file.read(size);
        if (m_bytes.size() == size)
            return gsf_input_memory_new(reinterpret_cast<const guint8*>(m_bytes.constData()), size, FALSE);
        m_bytes = QByteArray(); // the file changed while it was read: stdio reads what is there
    }
    file.close();
    GError* error = nullptr;
    GsfInput* source = gsf_input_stdio_new(QFile::encodeName(path).constData(), &error);
    if (!source) {
        m_error = QStringLiteral("cannot open the file: %1").arg(takeMessage(error, "unknown error"));
        return nullptr;
    }
    if (error)
        g_error_free(error);
    return source;
}

bool OleCompoundFile::open(const QString& path)
{
    close();
    m_error.clear();
    m_openFailure = OpenFailure::Unreadable;
    GsfInput* source = asInput(openSource(path));
    if (!source)
        return false;
    m_source = source;
    if (!hasCompoundSignature(source)) {
        m_openFailure = OpenFailure::NotCompoundFile;
        m_error = QStringLiteral("not an OLE2 compound file");
        return false;
    }
    m_openFailure = OpenFailure::Damaged;

    // libgsf reads the directory recursively: a loop or a very deep tree
    // would run it out of stack, so the directory is checked first.
    const ReadAt readAt = [source](qint64 offset, qint64 length, char* data) {
        return !gsf_input_seek(source, static_cast<gsf_off_t>(offset), G_SEEK_SET)
               && gsf_input_read(source, static_cast<size_t>(length), reinterpret_cast<guint8*>(data));
    };
    const QString problem =
        compoundDirectoryProblem(readAt, gsf_input_size(source), readLimits().compoundDirectoryDepth);
    gsf_input_seek(source, 0, G_SEEK_SET);
    if (!problem.isEmpty()) {
        m_error = problem;
        return false;
    }

    GError* error = nullptr;
    GsfInfile* root = gsf_infile_msole_new(source, &error);
    if (!root) {
        m_error = QStringLiteral("the compound file is damaged or truncated (%1)")
                      .arg(takeMessage(error, "unreadable directory"));
        return false;
    }
    if (error)
        g_error_free(error);
    m_root = root;
    m_openFailure = OpenFailure::None;
    return true;
}

std::unique_ptr<OleStream> OleCompoundFile::openStream(const QString& name)
{
    if (!m_root) {
        m_error = QStringLiteral("the compound file is not open");
        return nullptr;
    }
    GsfInfile* root = static_cast<GsfInfile*>(m_root);
    GsfInput* child = gsf_infile_child_by_name(root, name.toUtf8().constData());
    if (!child) {
        m_error = QStringLiteral("the stream %1 is missing or unreadable").arg(name);
        return nullptr;
    }
    // Storages are infiles with children; streams report -1.
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
        g_object_unref(child);
        m_error = QStringLiteral("%1 is a storage, not a stream").arg(name);
        return nullptr;
    }
    return std::unique_ptr<OleStream>(new OleStream(child));
}

} // namespace formats
