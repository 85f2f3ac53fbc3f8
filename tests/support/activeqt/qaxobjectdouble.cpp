/*
 * Plays an ActiveX wrapper on top of automation objects that a replaceable server function
 * supplies. Building one from a control name calls the server, keeps the object it returns and
 * relays that object's exceptions. Queries, calls and property access then go to the wrapped
 * object, and each sub-object found becomes a child wrapper. The server is shared by all threads
 * behind one mutex and must be set before the wrappers are built.
 */
#include "qaxobjectdouble.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex serverMutex;
activeqtdouble::Server& currentServer()
{
    static activeqtdouble::Server server;
    return server;
}

} // namespace

void activeqtdouble::setServer(Server server)
{
    QMutexLocker lock(&serverMutex);
    currentServer() = std::move(server);
}

QAxObject::QAxObject(QObject* parent)
    : QObject(parent)
{
}

QAxObject::QAxObject(const QString& c, QObject* parent)
    : QObject(parent)
{
    activeqtdouble::Server server;
    {
        // The server is copied under the lock and called after it is released, so a server that
        // itself calls setServer does not deadlock.
        QMutexLocker lock(&serverMutex);
        server = currentServer();
    }
    if (server)
        m_ownedObject = server(c);
    m_object = m_ownedObject.get();
    forwardExceptions();
}

QAxObject::QAxObject(automation::AutomationObject* object, QAxObject* parent)
    : QObject(parent)
    , m_ownedObject(object)
    , m_object(object)
{
}

QAxObject::~QAxObject()
{
    // Releases the wrapped object, as ActiveQt releases its COM object; the
    // sub-objects (children) go before the object they came from.
    qDeleteAll(findChildren<QAxObject*>(QString(), Qt::FindDirectChildrenOnly));
    // Members are destroyed before ~QObject deletes children, so the child wrappers are deleted by
    // hand above; otherwise a wrapped parent could delete sub-objects that those wrappers still
    // own.
    m_ownedObject.reset();
}

void QAxObject::forwardExceptions()
{
    if (m_object)
        connect(m_object, &automation::AutomationObject::exception, this, &QAxObject::exception);
}

bool QAxObject::isNull() const
{
    return !m_object;
}

QAxObject* QAxObject::querySubObject(const char* name, const QVariant& var1, const QVariant& var2,
                                     const QVariant&, const QVariant&, const QVariant&, const QVariant&,
                                     const QVariant&, const QVariant&)
{
    if (!m_object)
        return nullptr;
    // Only the first two arguments are passed on; the other six exist to match the signature.
    automation::AutomationObject* subObject = m_object->querySubObject(name, var1, var2);
    return subObject ? new QAxObject(subObject, this) : nullptr;
}

QVariant QAxObject::dynamicCall(const char* function, const QVariant&, const QVariant&, const QVariant&,
                                const QVariant&, const QVariant&, const QVariant&, const QVariant&,
                                const QVariant&)
{
    return m_object ? m_object->dynamicCall(function) : QVariant();
}

QVariant QAxObject::property(const char* name) const
{
    return m_object ? m_object->readProperty(name) : QVariant();
}

bool QAxObject::setProperty(const char* name, const QVariant& value)
{
    return m_object && m_object->writeProperty(name, value);
}
