/*
 * Turns one input into a file on disk that a reader can open by path, and reads workbooks through
 * to their last cell. An input is cut at its markers into parts, which become the members of a
 * zip; plain bytes and compound files have writers of their own. The writers share scratchPath, so
 * a file holds its content only until the next write with the same suffix. A writer that cannot
 * open its output aborts the process, so the failure does not pass for a reader's result.
 */
#include "fuzz/fuzzinput.h"

#include "formats/document.h"

#include <QFile>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace fuzzing {

std::vector<QByteArray> splitParts(const std::uint8_t* data, std::size_t size, int maxParts)
{
    // Nothing is copied here, and mid over the whole input may return this same array, so a part
    // can point into data and must not outlive it.
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    const int markerLength = int(std::strlen(partSeparator));
    std::vector<QByteArray> parts;
    int start = 0;
    // One place is kept for the rest of the input: with maxParts 3 and the pieces a, b, c, d, the
    // loop takes a and b, and the last part is c, marker, d. Empty input still gives one empty
    // part.
    while (int(parts.size()) + 1 < maxParts) {
        const int marker = input.indexOf(partSeparator, start);
        if (marker < 0)
            break;
        parts.push_back(input.mid(start, marker - start));
        start = marker + markerLength;
    }
    parts.push_back(input.mid(start));
    return parts;
}

QString scratchPath(const char* suffix)
{
    static std::map<std::string, QString> paths;
    // A new suffix gets an empty entry, filled once below; later calls return the same path.
    QString& path = paths[suffix];
    if (path.isEmpty()) {
        QString folder = QString::fromLocal8Bit(qgetenv("TMPDIR"));
        if (folder.isEmpty())
            folder = QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm") : QStringLiteral("/tmp");
        path = QStringLiteral("%1/dorvale-fuzz-%2%3").arg(folder).arg(getpid()).arg(QLatin1String(suffix));
        // Scratch files go when the process ends, also after a crash report.
        static std::vector<std::string> toRemove;
        toRemove.push_back(QFile::encodeName(path).toStdString());
        static std::once_flag once;
        std::call_once(once, [] {
            // toRemove is constructed before this handler is registered, and exit runs in reverse
            // order, so the list still exists when the files are unlinked.
            std::atexit([] {
                for (const std::string& file : toRemove)
                    ::unlink(file.c_str());
            });
        });
    }
    return path;
}

QString writeScratchFile(const std::uint8_t* data, std::size_t size, const char* suffix)
{
    const QString path = scratchPath(suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort(); // the harness itself failed, not the reader
    return path;
}

QString writeStoredZip(const std::vector<QByteArray>& parts, const QStringList& names, const char* suffix)
{
    const QString path = scratchPath(suffix);
    int status = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &status);
    if (!archive)
        std::abort();
    for (std::size_t i = 0; i < parts.size() && int(i) < names.size(); ++i) {
        // The final 0 leaves the bytes owned by parts: libzip does not free them.
        zip_source_t* source = zip_source_buffer(archive, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        if (!source)
            std::abort();
        const zip_int64_t index = zip_file_add(archive, names[int(i)].toUtf8().constData(), source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The source is still the caller's only when the add fails; after a successful add the
            // archive owns it.
            zip_source_free(source);
            std::abort();
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // The buffers are read here, while parts still holds them.
    if (zip_close(archive) != 0)
        std::abort();
    return path;
}

QString writeCompoundFile(const NamedBytes& streams, const char* suffix)
{
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    const QString path = scratchPath(suffix);
    GsfOutput* output = gsf_output_stdio_new(QFile::encodeName(path).constData(), nullptr);
    if (!output)
        std::abort();
    GsfOutfile* root = gsf_outfile_msole_new(output);
    // The outfile holds its own reference to the sink, so this one can be dropped at once.
    g_object_unref(output);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* stream = gsf_outfile_new_child(root, name.toUtf8().constData(), FALSE);
        if (!stream)
            std::abort();
        gsf_output_write(stream, gsize(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData()));
        gsf_output_close(stream);
        g_object_unref(stream);
    }
    gsf_output_close(GSF_OUTPUT(root));
    g_object_unref(root);
    return path;
}

void drainWorkbook(formats::WorkbookSource& workbook)
{
    using namespace formats;
    for (int sheet = 0; sheet < workbook.sheetCount(); ++sheet) {
        CellRange range;
        QString error;
        // Neither the range nor the error is looked at, so a sheet whose range cannot be read is
        // still opened.
        workbook.usedRange(sheet, range, error);
        std::unique_ptr<SheetStream> stream = workbook.openSheet(sheet, error);
        if (!stream)
            continue;
        SheetCell cell;
        while (stream->next(cell)) {
        }
    }
}

} // namespace fuzzing
