#include "platform/automation/automationobject.h"

#ifdef DORVALE_COM_ADAPTER
#include "platform/automation/com/comautomation.h"
#else
#include "platform/automation/native/nativeapplication.h"
#endif

namespace automation {

std::shared_ptr<ApplicationFactory> platformApplicationFactory()
{
#ifdef DORVALE_COM_ADAPTER
    // Windows: the office applications, driven over COM.
    static const std::shared_ptr<ApplicationFactory> factory = std::make_shared<com::ComApplicationFactory>();
#else
    // The native adapter reads the documents itself; no office application
    // is driven.
    static const std::shared_ptr<ApplicationFactory> factory =
        std::make_shared<native::NativeApplicationFactory>();
#endif
    return factory;
}

} // namespace automation
