/*
 * Gives automation objects their shared helpers, built on querySubObject and dynamicCall, and the
 * application factory its empty hooks, which ignore the interrupt flag and do nothing when a
 * worker thread enters or leaves.
 */
#include "platform/automation/automationobject.h"

namespace automation {

AutomationObject::AutomationObject(QObject* parent)
    : QObject(parent)
{
}

AutomationObject::~AutomationObject() = default;

AutomationObject* AutomationObject::queryIndexed(const char* name, int index)
{
    return querySubObject(name, QVariant(index));
}

void AutomationObject::appendCallResult(const char* function, QString& text)
{
    const QVariant value = dynamicCall(function);
    // A string result is appended where it lies.
    if (value.userType() == QMetaType::QString)
        text += *static_cast<const QString*>(value.constData());
    else
        text += value.toString();
}

// Deletes the object at once, so the caller's pointer is dead afterwards; null is harmless.
void AutomationObject::releaseSubObject(AutomationObject* subObject)
{
    delete subObject;
}

ApplicationFactory::~ApplicationFactory() = default;

void ApplicationFactory::setInterruptFlag(const std::atomic<bool>*) {}

void ApplicationFactory::enterWorkerThread() {}

void ApplicationFactory::leaveWorkerThread() {}

} // namespace automation
