#ifndef QAXOBJECTDOUBLE_H
#define QAXOBJECTDOUBLE_H

// A stand-in for the part of ActiveQt's QAxObject that the COM adapter uses,
// written from ActiveQt's documented API, so that the adapter's source builds
// and is tested where there is no ActiveQt. Made from a control name (a
// ProgID), it asks the server registered for that ProgID for the object it
// wraps; a ProgID with no server gives a null object, as a server that does
// not start does. The wrapped objects are automation objects of the tests'
// own (the scripted adapter), so that what the server answers is scripted.

#include "platform/automation/automationobject.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QAxObject : public QObject
{
    Q_OBJECT

public:
    explicit QAxObject(QObject* parent = nullptr);
    explicit QAxObject(const QString& c, QObject* parent = nullptr);
    ~QAxObject() override;

    bool isNull() const;

    // The sub-object the member gives, a child of this object (deleted with
    // it); null when the member gives none (Nothing) or cannot be reached.
    QAxObject* querySubObject(const char* name, const QVariant& var1 = QVariant(),
                              const QVariant& var2 = QVariant(), const QVariant& var3 = QVariant(),
                              const QVariant& var4 = QVariant(), const QVariant& var5 = QVariant(),
                              const QVariant& var6 = QVariant(), const QVariant& var7 = QVariant(),
                              const QVariant& var8 = QVariant());
    QVariant dynamicCall(const char* function, const QVariant& var1 = QVariant(),
                         const QVariant& var2 = QVariant(), const QVariant& var3 = QVariant(),
                         const QVariant& var4 = QVariant(), const QVariant& var5 = QVariant(),
                         const QVariant& var6 = QVariant(), const QVariant& var7 = QVariant(),
                         const QVariant& var8 = QVariant());

    // The COM object's properties, as ActiveQt serves them through QObject's
    // property functions.
    QVariant property(const char* name) const;
    bool setProperty(const char* name, const QVariant& value);

Q_SIGNALS:
    void exception(int code, const QString& source, const QString& desc, const QString& help);

private:
    QAxObject(automation::AutomationObject* object, QAxObject* parent);
    void forwardExceptions();

    // The wrapped object, released with this one (the scripted objects
    // leave the object they came from when they are destroyed).
    std::unique_ptr<automation::AutomationObject> m_ownedObject;
    automation::AutomationObject* m_object = nullptr;
};

namespace activeqtdouble {

// What answers a ProgID: the object for it, or null when its server does not
// start. Set by a test before the objects are made; null: no server at all.
using Server = std::function<std::unique_ptr<automation::AutomationObject>(const QString& progId)>;
void setServer(Server server);

} // namespace activeqtdouble

#endif
