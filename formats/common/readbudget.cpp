/*
 * Keeps this copy's read limits and each thread's interrupt flag, and answers readLimits() and
 * readInterrupted() from them unless useReadStateOf() has installed functions that answer instead.
 * One table of names and member pointers drives both the parsing of an assignment and the listing
 * of values, so both know the same names. setReadLimit() changes only the struct it is given;
 * readers see the change after setReadLimits() has stored that struct. No lock guards the limits,
 * so they must be stored before other threads read them.
 */
#include "formats/common/readbudget.h"

#include <QStringList>

#include <limits>

namespace formats {

namespace {

// A static inside the function is built on the first call, so the limits are ready even for a
// caller that runs during static initialisation.
ReadLimits& limits()
{
    static ReadLimits current;
    return current;
}

// Per thread, so installing a flag on one worker leaves the others' as they were. Only the pointer
// is held: the flag must outlive the scope that installs it.
thread_local const std::atomic<bool>* t_interrupt = nullptr;

// Set in a loaded module only: the program's own limits and interruption.
ReadStateSource g_source = {nullptr, nullptr};

} // namespace

const ReadLimits& readLimits()
{
    // Each function of the source is tested on its own, so a source may give one and leave the
    // other null.
    return g_source.limits ? g_source.limits() : limits();
}

void useReadStateOf(const ReadStateSource& source)
{
    g_source = source;
}

void setReadLimits(const ReadLimits& newLimits)
{
    // Writes this copy's limits even when a source is installed; readLimits() then still answers
    // the source's.
    limits() = newLimits;
}

namespace {

// A row sets one of the two member pointers and leaves the other null; code using a row tests one
// and relies on this for the other.
struct LimitField {
    const char* name;
    qint64 ReadLimits::*wide;
    int ReadLimits::*narrow;
};

const LimitField limitFields[] = {
    {"member-bytes", &ReadLimits::memberBytes, nullptr},
    {"package-bytes", &ReadLimits::packageBytes, nullptr},
    {"inflation-ratio", &ReadLimits::inflationRatio, nullptr},
    {"ratio-floor-bytes", &ReadLimits::ratioFloorBytes, nullptr},
    {"member-ratio-floor-bytes", &ReadLimits::memberRatioFloorBytes, nullptr},
    {"steep-inflation-ratio", &ReadLimits::steepInflationRatio, nullptr},
    {"steep-ratio-floor-bytes", &ReadLimits::steepRatioFloorBytes, nullptr},
    {"compound-directory-depth", &ReadLimits::compoundDirectoryDepth, nullptr},
    {"xml-depth", &ReadLimits::xmlDepth, nullptr},
    {"xml-attributes", &ReadLimits::xmlAttributes, nullptr},
    {"xml-attribute-bytes", &ReadLimits::xmlAttributeBytes, nullptr},
    {"xml-text-bytes", &ReadLimits::xmlTextBytes, nullptr},
    {"container-depth", &ReadLimits::containerDepth, nullptr},
    {"container-members", &ReadLimits::containerMembers, nullptr},
    {"container-member-bytes", &ReadLimits::containerMemberBytes, nullptr},
    {"container-bytes", &ReadLimits::containerBytes, nullptr},
    {"search-container-bytes", &ReadLimits::searchContainerBytes, nullptr},
    {"pdf-page-ms", &ReadLimits::pdfPageMilliseconds, nullptr},
    {"pdf-page-chars", &ReadLimits::pdfPageCharacters, nullptr},
};

bool parseAmount(QString text, qint64& amount)
{
    text = text.trimmed().toUpper();
    int shift = 0;
    if (!text.isEmpty()) {
        // The letter's place gives the shift: G stands at 2, so "8G" becomes 8 << 30 = 8589934592.
        const int unit = QStringLiteral("KMGT").indexOf(text.back());
        if (unit >= 0) {
            shift = 10 * (unit + 1);
            text.chop(1);
        }
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Shifting the maximum down instead of the number up finds an overflow before it happens: with
    // T (shift 40) the largest number accepted is 8388607.
    if (!ok || number <= 0 || number > (std::numeric_limits<qint64>::max() >> shift))
        return false;
    amount = number << shift;
    return true;
}

} // namespace

bool setReadLimit(ReadLimits& target, const QString& assignment, QString& error)
{
    // Without an equals sign this is -1 and left() returns the whole text, so a bare known name is
    // refused below for its amount and a bare unknown one as unknown.
    const int equals = assignment.indexOf(QLatin1Char('='));
    const QString name = assignment.left(equals).trimmed();
    for (const LimitField& field : limitFields) {
        if (name != QLatin1String(field.name))
            continue;
        qint64 amount = 0;
        if (equals < 0 || !parseAmount(assignment.mid(equals + 1), amount)
            || (field.narrow && amount > std::numeric_limits<int>::max())) {
            error = QStringLiteral("'%1' is not a positive amount for %2")
                        .arg(assignment.mid(equals + 1), name);
            return false;
        }
        if (field.wide)
            target.*field.wide = amount;
        else
            target.*field.narrow = int(amount);
        return true;
    }
    error = QStringLiteral("unknown limit '%1' (known: %2)").arg(name, describeReadLimits(target));
    return false;
}

QString describeReadLimits(const ReadLimits& limits)
{
    QStringList parts;
    // Values are listed in plain digits, so 8G shows as 8589934592, which setReadLimit() accepts
    // again.
    for (const LimitField& field : limitFields)
        parts.append(QStringLiteral("%1=%2").arg(QLatin1String(field.name))
                         .arg(field.wide ? limits.*field.wide : qint64(limits.*field.narrow)));
    return parts.join(QStringLiteral(", "));
}

namespace budgetreason {

QString packageInflates()
{
    return QStringLiteral("the package inflates past its budget");
}

QString memberInflates()
{
    return QStringLiteral("the member inflates past its budget");
}

QString compoundDirectoryTooDeep()
{
    return QStringLiteral("the compound file's directory nests deeper than its budget");
}

QString outOfMemory()
{
    return QStringLiteral("the file needs more memory than there is");
}

QString containerTooDeep()
{
    // The name in brackets is the one setReadLimit() takes; renaming its row in limitFields means
    // changing it here too.
    return QStringLiteral("containers nest deeper than their budget (container-depth)");
}

QString containerMembers()
{
    return QStringLiteral("the container holds more members than its budget (container-members); the rest are not read");
}

QString containerMemberBytes()
{
    return QStringLiteral("the member is larger than its budget (container-member-bytes)");
}

QString containerInflates()
{
    return QStringLiteral("the container inflates past its budget (container-bytes)");
}

QString containerRatio()
{
    return QStringLiteral("the container inflates past its budget (inflation-ratio)");
}

QString searchContainerBytes()
{
    return QStringLiteral("the search has inflated as much from containers as its budget allows (search-container-bytes)");
}

QString pageTakesTooLong()
{
    return QStringLiteral("the page takes longer to read than its budget");
}

QString pageHoldsTooMuchText()
{
    return QStringLiteral("the page holds more text than its budget");
}

QString interrupted()
{
    return QStringLiteral("the reading was interrupted");
}

} // namespace budgetreason

bool readInterrupted()
{
    // An installed source answers alone; this copy's own flag is then not looked at.
    if (g_source.interrupted)
        return g_source.interrupted();
    // Relaxed order is enough because only the flag's own value matters here, not other data
    // written before it.
    return t_interrupt && t_interrupt->load(std::memory_order_relaxed);
}

ReadInterruptScope::ReadInterruptScope(const std::atomic<bool>* flag)
    : m_previous(t_interrupt)
{
    // The previous flag was saved before this overwrites it, so scopes nest; they must end in
    // reverse order, on the thread that made them.
    t_interrupt = flag;
}

ReadInterruptScope::~ReadInterruptScope()
{
    t_interrupt = m_previous;
}

} // namespace formats
