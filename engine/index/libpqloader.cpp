/*
 * Opens libpq at run time and fills a table of its functions, through which the PostgreSQL index
 * makes its calls. load() does the work once per process and gives later callers the same outcome,
 * so a failure is not retried. api() checks nothing and must follow a load() that succeeded.
 */
#include "engine/index/libpqloader.h"

#include <dlfcn.h>
#include <mutex>

namespace libpq {

namespace {

// libpq's interface, whose soname has stayed 5 since PostgreSQL 8.0.
constexpr const char* kLibraryName = "libpq.so.5";

Api g_api;
bool g_loaded = false;
QString g_error;

template <typename Function>
bool resolve(void* library, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(library, name));
    if (!function)
        g_error = QStringLiteral("%1 has no %2").arg(QLatin1String(kLibraryName), QLatin1String(name));
    return function != nullptr;
}

void loadOnce()
{
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, rather than at some later
    // call.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        g_error = QString::fromLocal8Bit(::dlerror());
        return;
    }
    // Filled locally and copied to g_api only when complete, so a missing function never leaves a
    // half-filled table behind. The first one missing ends the chain and names itself in g_error.
    Api api;
    if (!resolve(library, "PQconnectdb", api.PQconnectdb) || !resolve(library, "PQstatus", api.PQstatus)
        || !resolve(library, "PQerrorMessage", api.PQerrorMessage)
        || !resolve(library, "PQsetNoticeProcessor", api.PQsetNoticeProcessor)
        || !resolve(library, "PQfinish", api.PQfinish) || !resolve(library, "PQexec", api.PQexec)
        || !resolve(library, "PQexecParams", api.PQexecParams)
        || !resolve(library, "PQresultStatus", api.PQresultStatus)
        || !resolve(library, "PQntuples", api.PQntuples) || !resolve(library, "PQgetvalue", api.PQgetvalue)
        || !resolve(library, "PQunescapeBytea", api.PQunescapeBytea)
        || !resolve(library, "PQfreemem", api.PQfreemem) || !resolve(library, "PQclear", api.PQclear)) {
        ::dlclose(library);
        return;
    }
    // Kept loaded for the life of the process: connections may outlive any
    // one index.
    g_api = api;
    g_loaded = true;
}

} // namespace

const Api* load(QString& error)
{
    static std::once_flag once;
    std::call_once(once, loadOnce);
    if (!g_loaded)
        error = g_error;
    return g_loaded ? &g_api : nullptr;
}

const Api& api()
{
    return g_api;
}

} // namespace libpq
