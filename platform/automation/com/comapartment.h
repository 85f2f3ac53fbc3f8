#ifndef COMAPARTMENT_H
#define COMAPARTMENT_H

// COM's multithreaded apartment for the calling thread. On Windows, enter
// calls CoInitializeEx(nullptr, COINIT_MULTITHREADED) (its result is not
// checked: if COM cannot be used, the applications fail to start and count as
// missing) and leave balances it with CoUninitialize, as COM asks of every
// CoInitializeEx. Where there is no COM both do nothing.
namespace automation::com {

void enterMultithreadedApartment();
void leaveMultithreadedApartment();

} // namespace automation::com

#endif
