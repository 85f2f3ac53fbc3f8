#include "platform/automation/com/comautomation.h"

#include <QAxObject>

#include "platform/automation/com/comapartment.h"

namespace automation::com {

ComObject::ComObject(std::unique_ptr<QAxObject> application)
    : m_object(std::move(application))
{
    // Only the application object reports the server's exceptions.
    QObject::connect(m_object.get(), SIGNAL(exception(int, QString, QString, QString)), this,
                     SIGNAL(exception(int, QString, QString, QString)));
}

ComObject::ComObject(QAxObject* subObject, ComObject* owner)
    : AutomationObject(owner)
    , m_object(subObject)
{
}

ComObject::~ComObject()
{
    // The sub-objects' wrappers release their QAxObjects before this one's
    // goes: ActiveQt's sub-objects are children of the object they came from.
    qDeleteAll(findChildren<ComObject*>(QString(), Qt::FindDirectChildrenOnly));
    m_object.reset();
}

AutomationObject* ComObject::querySubObject(const char* name, const QVariant& argument1,
                                            const QVariant& argument2)
{
    if (m_object->isNull())
        return nullptr;
    QAxObject* subObject = m_object->querySubObject(name, argument1, argument2);
    if (!subObject)
        return nullptr; // Nothing, or a member that cannot be reached
    return new ComObject(subObject, this);
}

QVariant ComObject::dynamicCall(const char* function)
{
    return m_object->isNull() ? QVariant() : m_object->dynamicCall(function);
}

QVariant ComObject::readProperty(const char* name)
{
    return m_object->isNull() ? QVariant() : m_object->property(name);
}

bool ComObject::writeProperty(const char* name, const QVariant& value)
{
    return !m_object->isNull() && m_object->setProperty(name, value);
}

std::unique_ptr<AutomationObject> ComApplicationFactory::createApplication(const QString& progId)
{
    return std::make_unique<ComObject>(std::make_unique<QAxObject>(progId));
}

void ComApplicationFactory::enterWorkerThread()
{
    enterMultithreadedApartment();
}

void ComApplicationFactory::leaveWorkerThread()
{
    leaveMultithreadedApartment();
}

} // namespace automation::com
