#include "formats/common/readbudget.h"

namespace automation::native {

namespace {

ReadLimits& limits()
{
    static ReadLimits current;
    return current;
}

thread_local const std::atomic<bool>* t_interrupt = nullptr;

} // namespace

const ReadLimits& readLimits()
{
    return limits();
}

void setReadLimits(const ReadLimits& newLimits)
{
    limits() = newLimits;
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

QString xmlTooDeep(const QString& part)
{
    return QStringLiteral("%1 nests its XML deeper than its budget").arg(part);
}

QString xmlTooManyAttributes(const QString& part)
{
    return QStringLiteral("%1 has an XML element with more attributes than its budget").arg(part);
}

QString xmlAttributeTooLong(const QString& part)
{
    return QStringLiteral("%1 has an XML attribute longer than its budget").arg(part);
}

QString xmlTextTooLong(const QString& part)
{
    return QStringLiteral("%1 has an XML text longer than its budget").arg(part);
}

QString compoundDirectory()
{
    return QStringLiteral("the compound file's directory is past its budget");
}

QString interrupted()
{
    return QStringLiteral("the reading was interrupted");
}

} // namespace budgetreason

bool readInterrupted()
{
    return t_interrupt && t_interrupt->load(std::memory_order_relaxed);
}

ReadInterruptScope::ReadInterruptScope(const std::atomic<bool>* flag)
    : m_previous(t_interrupt)
{
    t_interrupt = flag;
}

ReadInterruptScope::~ReadInterruptScope()
{
    t_interrupt = m_previous;
}

} // namespace automation::native
