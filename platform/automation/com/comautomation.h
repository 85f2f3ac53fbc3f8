#ifndef COMAUTOMATION_H
#define COMAUTOMATION_H

#include "platform/automation/automationobject.h"

#include <memory>

class QAxObject;

// The COM adapter: the automation operations forwarded to ActiveQt's
// QAxObject, which drives an office application's automation server
// ("Excel.Application", "Word.Application") on Windows.
namespace automation::com {

// One COM object, owning its QAxObject. A sub-object belongs to the object it
// was queried from (a QObject child) and is destroyed with it, so that
// destroying the application releases every sub-object obtained during the
// file; a reader may also destroy a sub-object as soon as it has read it.
class ComObject : public AutomationObject
{
public:
    // The application object over a QAxObject made from a ProgID.
    explicit ComObject(std::unique_ptr<QAxObject> application);
    ~ComObject() override;

    AutomationObject* querySubObject(const char* name, const QVariant& argument1 = QVariant(),
                                     const QVariant& argument2 = QVariant()) override;
    QVariant dynamicCall(const char* function) override;
    QVariant readProperty(const char* name) override;
    bool writeProperty(const char* name, const QVariant& value) override;

private:
    ComObject(QAxObject* subObject, ComObject* owner);

    std::unique_ptr<QAxObject> m_object;
};

// Creates the applications from their ProgIDs. A ProgID whose server does not
// start gives an application whose every query is null, so that the readers
// count it as missing. The worker's thread enters COM's multithreaded
// apartment for the search and leaves it at the end.
class ComApplicationFactory : public ApplicationFactory
{
public:
    std::unique_ptr<AutomationObject> createApplication(const QString& progId) override;
    void enterWorkerThread() override;
    void leaveWorkerThread() override;
};

} // namespace automation::com

#endif
