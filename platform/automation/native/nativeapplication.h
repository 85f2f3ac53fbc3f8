#ifndef NATIVEAPPLICATION_H
#define NATIVEAPPLICATION_H

#include "automationobject.h"

namespace automation::native {

// Serves "Excel.Application" and "Word.Application" by reading the files
// in-process (see officesources.h); any other ProgID gives an application
// whose first query is null, as a missing application does.
class NativeApplicationFactory : public ApplicationFactory
{
public:
    std::unique_ptr<AutomationObject> createApplication(const QString& progId) override;
};

} // namespace automation::native

#endif
