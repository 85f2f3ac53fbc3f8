#ifndef SCRIPTEDROUTE_H
#define SCRIPTEDROUTE_H

#include "support/scriptedautomation.h"

#include <memory>

// How a test's worker reaches the scripted applications: straight through the
// scripted adapter, or through the COM adapter over the stand-in of ActiveQt's
// QAxObject (whose server is the scripted adapter), so that the same test
// checks both adapters against the same calls and results.
namespace scripted {

enum class Route { Direct, ComAdapter };

// The route of the tests that follow (a test sets it from its global data).
void setRoute(Route route);
// False where the COM adapter is not built over the stand-in (Windows).
bool comRouteAvailable();

// The routes as a test's global data: initTestCase_data() adds a row per
// route, init() takes the route of the row at hand.
void addRouteRows();
void takeRouteOfRow();

// The adapter the worker gets for the scripted applications of factory.
std::shared_ptr<automation::ApplicationFactory> routedFactory(const std::shared_ptr<ScriptedFactory>& factory);

} // namespace scripted

#endif
