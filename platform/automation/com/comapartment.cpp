#include "platform/automation/com/comapartment.h"

#ifdef _WIN32
#include <objbase.h>
#endif

namespace automation::com {

#ifdef _WIN32

namespace {
// Whether CoInitializeEx took on this thread, so that only a call that took
// is balanced.
thread_local bool initialised = false;
} // namespace

void enterMultithreadedApartment()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    initialised = SUCCEEDED(result); // S_OK or S_FALSE (already in this apartment)
}

void leaveMultithreadedApartment()
{
    if (initialised)
        CoUninitialize();
    initialised = false;
}

#else

void enterMultithreadedApartment() {}

void leaveMultithreadedApartment() {}

#endif

} // namespace automation::com
