#include "platform/automation/automationobject.h"

#include "platform/automation/native/nativeapplication.h"

namespace automation {

std::shared_ptr<ApplicationFactory> platformApplicationFactory()
{
    // No office application is driven, on any platform: the native adapter
    // reads the documents itself.
    static const std::shared_ptr<ApplicationFactory> factory =
        std::make_shared<native::NativeApplicationFactory>();
    return factory;
}

} // namespace automation
