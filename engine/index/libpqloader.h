#ifndef LIBPQLOADER_H
#define LIBPQLOADER_H

#include <QString>

#include <libpq-fe.h>

// PostgreSQL's client library, loaded the first time an index on a server is
// opened rather than when the program starts: it brings some twenty
// libraries of its own (Kerberos, LDAP, TLS), whose loading cost every run of
// dorvale-search about 6 ms though few runs use a server.
namespace libpq {

// The functions of libpq the index calls, by their own names.
struct Api {
    decltype(&::PQconnectdb) PQconnectdb;
    decltype(&::PQstatus) PQstatus;
    decltype(&::PQerrorMessage) PQerrorMessage;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor;
    decltype(&::PQfinish) PQfinish;
    decltype(&::PQexec) PQexec;
    decltype(&::PQexecParams) PQexecParams;
    decltype(&::PQresultStatus) PQresultStatus;
    decltype(&::PQntuples) PQntuples;
    decltype(&::PQgetvalue) PQgetvalue;
    decltype(&::PQunescapeBytea) PQunescapeBytea;
    decltype(&::PQfreemem) PQfreemem;
    decltype(&::PQclear) PQclear;
};

// Loads the library once, from any thread; null with the loader's reason
// ("libpq.so.5: cannot open shared object file: ...") when it cannot be.
const Api* load(QString& error);
// The loaded library; only once load() has succeeded.
const Api& api();

} // namespace libpq

#endif
