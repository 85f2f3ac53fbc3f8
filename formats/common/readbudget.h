#ifndef READBUDGET_H
#define READBUDGET_H

#include <QString>

#include <atomic>

// How much work one file may cost, and how a long read learns that it is no
// longer wanted. Every limit is far above what real documents need (see the
// defaults); a file past one is reported with the reason and the search goes
// on. The interrupt is the worker's stop and skip request, seen from inside
// the format readers' long loops (inflating, XML tokens, records, cells).
namespace formats {

struct ReadLimits {
    // Inflated bytes of one zip member and of all members of one package.
    qint64 memberBytes = qint64(4) << 30;
    qint64 packageBytes = qint64(16) << 30;
    // Inflated bytes per compressed byte. A container (archive) is checked
    // against its own size once ratioFloorBytes are inflated from it. A zip
    // member, and all members of one package, against the compressed bytes
    // taken so far, over each stretch of memberRatioFloorBytes inflated (the
    // first from the start), so that merely very repetitive documents are
    // never refused; and, steeper, over each stretch of steepRatioFloorBytes
    // at steepInflationRatio (deflate gives at most about 1032:1), so that a
    // bomb near that limit ends soon. The steep ratio is never below
    // inflationRatio.
    qint64 inflationRatio = 200;
    qint64 ratioFloorBytes = qint64(16) << 20;
    qint64 memberRatioFloorBytes = qint64(256) << 20;
    qint64 steepInflationRatio = 500;
    qint64 steepRatioFloorBytes = qint64(32) << 20;
    // Compound files: how deep the tree of directory entries may nest (each
    // sibling or child link one level), checked before the library reads
    // it; balanced trees of real files are a few dozen deep.
    qint64 compoundDirectoryDepth = 4096;
    // XML parts: nesting of elements, attributes of one element (namespace
    // declarations included), bytes of one attribute value and of one text.
    qint64 xmlDepth = 4096;
    qint64 xmlAttributes = 1024;
    qint64 xmlAttributeBytes = qint64(16) << 20;
    qint64 xmlTextBytes = qint64(16) << 20;
    // Archives and mail: how deep containers may nest in one another, the
    // members read of one container, the bytes of one member (held in
    // memory while it is searched), the bytes inflated from one container
    // with everything nested in it, and from all containers of a search. The
    // inflation ratio above holds for a container against its own size.
    qint64 containerDepth = 8;
    qint64 containerMembers = 100000;
    qint64 containerMemberBytes = qint64(1) << 30;
    qint64 containerBytes = qint64(16) << 30;
    qint64 searchContainerBytes = qint64(256) << 30;
    // PDF pages: the CPU time one page may take to draw and lay out, and the
    // characters it may hold (a dense page holds a few thousand, a poster
    // or a map tens of thousands).
    qint64 pdfPageMilliseconds = 1000;
    qint64 pdfPageCharacters = qint64(1) << 20;
};

// The limits of this process; set once before a search (the command line may
// raise them) and read by every reader.
const ReadLimits& readLimits();
void setReadLimits(const ReadLimits& limits);

// A reader built into a module that the program loads when first needed
// (dorvale-pdf.so) holds its own copy of this file. The program hands the
// module its own limits and interruption through these two, once, before the
// module reads anything; readLimits() and readInterrupted() then answer the
// program's.
struct ReadStateSource {
    const ReadLimits& (*limits)();
    bool (*interrupted)();
};
void useReadStateOf(const ReadStateSource& source);

// Sets one limit from its name and value as a user writes them:
// "member-bytes=8G", "inflation-ratio=1000" (sizes take K, M, G and T for
// powers of 1024). False with the reason when the name or value is not one.
bool setReadLimit(ReadLimits& limits, const QString& assignment, QString& error);
// The names setReadLimit() takes, with their current values.
QString describeReadLimits(const ReadLimits& limits);

// The reasons given for a file or part past its budget.
namespace budgetreason {
QString packageInflates();
QString memberInflates();
QString interrupted();
QString compoundDirectoryTooDeep();
QString outOfMemory();
QString containerTooDeep();
QString containerMembers();
QString containerMemberBytes();
QString containerInflates();
QString containerRatio();
QString searchContainerBytes();
QString pageTakesTooLong();
QString pageHoldsTooMuchText();
} // namespace budgetreason

// Whether the reading on this thread has been asked to end (a stop or skip
// request). Cheap enough for every iteration of a long loop.
bool readInterrupted();

// Installs, for its lifetime, the flag that readInterrupted() reports on this
// thread (null: never interrupted); the previous one comes back after.
class ReadInterruptScope
{
public:
    explicit ReadInterruptScope(const std::atomic<bool>* flag);
    ~ReadInterruptScope();
    ReadInterruptScope(const ReadInterruptScope&) = delete;
    ReadInterruptScope& operator=(const ReadInterruptScope&) = delete;

private:
    const std::atomic<bool>* m_previous;
};

} // namespace formats

#endif
