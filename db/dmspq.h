// The PostgreSQL client library, loaded when it is first needed.
//
// Most runs never open a server database, and loading libpq with the
// libraries it pulls in (TLS, Kerberos, LDAP) costs a program several
// milliseconds at every start, more than a listing run spends on hundreds
// of files.  So the programs are not linked with libpq: dmspq.cpp defines
// the libpq calls the tool set makes, and each one loads libpq.so.5 at its
// first use and passes the call on.  The callers include <libpq-fe.h> and
// call libpq as usual; a libpq call not yet made anywhere needs its line in
// dmspq.cpp (the link says so: an undefined reference).
//
// When the library cannot be loaded, PQconnectdb and PQconninfoParse give
// null, PQstatus CONNECTION_BAD, PQresultStatus PGRES_FATAL_ERROR and
// PQerrorMessage the reason (the other calls need a connection or a result
// and are not reached); dms_pq_failure() says why as well.
//
// Layer: db (the engine's store); knows nothing of report formats.
#ifndef RW_DB_DMSPQ_H
#define RW_DB_DMSPQ_H

// Null when libpq is loaded (or not yet tried); otherwise why it could not
// be, as the dynamic loader says.
const char* dms_pq_failure();

#endif
