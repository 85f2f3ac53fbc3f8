/*
 * Holds one route for the whole program, set from the global data row at hand. routedFactory()
 * reads it when called, so the route must be taken before a worker is built; changing it later
 * does not affect adapters already handed out.
 */
#include "support/scriptedroute.h"

#include <QtTest>

#ifdef DORVALE_COM_OVER_DOUBLE
#include "platform/automation/com/comautomation.h"
#include "qaxobjectdouble.h"
#endif

namespace scripted {

namespace {
Route currentRoute = Route::Direct;
} // namespace

void setRoute(Route route)
{
    currentRoute = route;
}

void addRouteRows()
{
    QTest::addColumn<bool>("throughComAdapter");
    QTest::newRow("scripted adapter") << false;
    if (comRouteAvailable())
        QTest::newRow("COM adapter") << true;
}

void takeRouteOfRow()
{
    QFETCH_GLOBAL(bool, throughComAdapter);
    setRoute(throughComAdapter ? Route::ComAdapter : Route::Direct);
}

bool comRouteAvailable()
{
#ifdef DORVALE_COM_OVER_DOUBLE
    return true;
#else
    return false;
#endif
}

std::shared_ptr<automation::ApplicationFactory> routedFactory(const std::shared_ptr<ScriptedFactory>& factory)
{
#ifdef DORVALE_COM_OVER_DOUBLE
    if (currentRoute == Route::ComAdapter) {
        // The lambda holds the factory weakly and the returned COM factory does not refer to it,
        // so the caller must keep it alive; once its last owner is gone, creating an application
        // yields null.
        std::weak_ptr<ScriptedFactory> server = factory;
        activeqtdouble::setServer([server](const QString& progId) -> std::unique_ptr<automation::AutomationObject> {
            const std::shared_ptr<ScriptedFactory> scripted = server.lock();
            return scripted ? scripted->createApplication(progId) : nullptr;
        });
        return std::make_shared<automation::com::ComApplicationFactory>();
    }
#endif
    return factory;
}

} // namespace scripted
