#include "platform/automation/automationobject.h"

namespace automation {

AutomationObject::AutomationObject(QObject* parent)
    : QObject(parent)
{
}

AutomationObject::~AutomationObject() = default;

void AutomationObject::releaseSubObject(AutomationObject* subObject)
{
    delete subObject;
}

ApplicationFactory::~ApplicationFactory() = default;

void ApplicationFactory::setInterruptFlag(const std::atomic<bool>*) {}

void ApplicationFactory::enterWorkerThread() {}

void ApplicationFactory::leaveWorkerThread() {}

} // namespace automation
