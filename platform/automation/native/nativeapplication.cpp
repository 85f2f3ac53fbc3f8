#include "nativeapplication.h"

namespace automation::native {

// In progress: the native object model.
std::unique_ptr<AutomationObject> NativeApplicationFactory::createApplication(const QString& progId)
{
    Q_UNUSED(progId)
    return nullptr;
}

} // namespace automation::native
