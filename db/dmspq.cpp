// The libpq calls of the tool set, passed on to libpq.so.5 loaded at the
// first of them; see dmspq.h.  Each definition below has the declaration of
// <libpq-fe.h>, so the compiler checks every signature against the
// library's own.
#include "db/dmspq.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <mutex>
#include <string>

namespace {

std::once_flag gOnce;
void* gLib = nullptr;
std::string gFailure;

void* library() {
  std::call_once(gOnce, [] {
    gLib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
    if (gLib != nullptr) return;
    const char* why = dlerror();
    gFailure = std::string("the PostgreSQL client library libpq.so.5 cannot be loaded: ") + (why ? why : "not found");
  });
  return gLib;
}

// The library's own function `name`, of the type F; null when the library
// or the function is missing.
template <typename F>
F symbol(const char* name) {
  void* lib = library();
  return lib != nullptr ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

}  // namespace

const char* dms_pq_failure() { return gFailure.empty() ? nullptr : gFailure.c_str(); }

// One call: resolved once, then passed on; `none` is the answer without the
// library.
#define RW_PQ_CALL(name, none, args)                                  \
  static const auto fn = symbol<decltype(&::name)>(#name); /* once */ \
  return fn != nullptr ? fn args : none

extern "C" {

PGconn* PQconnectdb(const char* conninfo) { RW_PQ_CALL(PQconnectdb, nullptr, (conninfo)); }
void PQfinish(PGconn* conn) { RW_PQ_CALL(PQfinish, void(), (conn)); }
PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) {
  RW_PQ_CALL(PQconninfoParse, nullptr, (conninfo, errmsg));
}
void PQconninfoFree(PQconninfoOption* opts) { RW_PQ_CALL(PQconninfoFree, void(), (opts)); }
ConnStatusType PQstatus(const PGconn* conn) { RW_PQ_CALL(PQstatus, CONNECTION_BAD, (conn)); }
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) {
  RW_PQ_CALL(PQtransactionStatus, PQTRANS_UNKNOWN, (conn));
}
char* PQerrorMessage(const PGconn* conn) {
  RW_PQ_CALL(PQerrorMessage, const_cast<char*>(dms_pq_failure() ? dms_pq_failure() : ""), (conn));
}
int PQsocket(const PGconn* conn) { RW_PQ_CALL(PQsocket, -1, (conn)); }
int PQserverVersion(const PGconn* conn) { RW_PQ_CALL(PQserverVersion, 0, (conn)); }
PGresult* PQexec(PGconn* conn, const char* query) { RW_PQ_CALL(PQexec, nullptr, (conn, query)); }
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                       int resultFormat) {
  RW_PQ_CALL(PQexecParams, nullptr,
             (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat));
}
PGresult* PQprepare(PGconn* conn, const char* stmtName, const char* query, int nParams, const Oid* paramTypes) {
  RW_PQ_CALL(PQprepare, nullptr, (conn, stmtName, query, nParams, paramTypes));
}
PGresult* PQexecPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                         const int* paramLengths, const int* paramFormats, int resultFormat) {
  RW_PQ_CALL(PQexecPrepared, nullptr, (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat));
}
ExecStatusType PQresultStatus(const PGresult* res) { RW_PQ_CALL(PQresultStatus, PGRES_FATAL_ERROR, (res)); }
char* PQresultErrorField(const PGresult* res, int fieldcode) {
  RW_PQ_CALL(PQresultErrorField, nullptr, (res, fieldcode));
}
int PQntuples(const PGresult* res) { RW_PQ_CALL(PQntuples, 0, (res)); }
int PQnfields(const PGresult* res) { RW_PQ_CALL(PQnfields, 0, (res)); }
int PQenterPipelineMode(PGconn* conn) { RW_PQ_CALL(PQenterPipelineMode, 0, (conn)); }
int PQexitPipelineMode(PGconn* conn) { RW_PQ_CALL(PQexitPipelineMode, 0, (conn)); }
int PQpipelineSync(PGconn* conn) { RW_PQ_CALL(PQpipelineSync, 0, (conn)); }
int PQsendFlushRequest(PGconn* conn) { RW_PQ_CALL(PQsendFlushRequest, 0, (conn)); }
int PQflush(PGconn* conn) { RW_PQ_CALL(PQflush, -1, (conn)); }
int PQconsumeInput(PGconn* conn) { RW_PQ_CALL(PQconsumeInput, 0, (conn)); }
char* PQcmdStatus(PGresult* res) { RW_PQ_CALL(PQcmdStatus, nullptr, (res)); }
char* PQcmdTuples(PGresult* res) { RW_PQ_CALL(PQcmdTuples, nullptr, (res)); }
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  RW_PQ_CALL(PQgetvalue, nullptr, (res, tup_num, field_num));
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  RW_PQ_CALL(PQgetlength, 0, (res, tup_num, field_num));
}
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  RW_PQ_CALL(PQgetisnull, 1, (res, tup_num, field_num));
}
void PQclear(PGresult* res) { RW_PQ_CALL(PQclear, void(), (res)); }
void PQfreemem(void* ptr) { RW_PQ_CALL(PQfreemem, void(), (ptr)); }
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
  RW_PQ_CALL(PQputCopyData, -1, (conn, buffer, nbytes));
}
int PQputCopyEnd(PGconn* conn, const char* errormsg) { RW_PQ_CALL(PQputCopyEnd, -1, (conn, errormsg)); }
PGresult* PQgetResult(PGconn* conn) { RW_PQ_CALL(PQgetResult, nullptr, (conn)); }
int PQsendQueryPrepared(PGconn* conn, const char* stmtName, int nParams, const char* const* paramValues,
                        const int* paramLengths, const int* paramFormats, int resultFormat) {
  RW_PQ_CALL(PQsendQueryPrepared, 0, (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat));
}
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat) {
  RW_PQ_CALL(PQsendQueryParams, 0,
             (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat));
}
PGresult* PQmakeEmptyPGresult(PGconn* conn, ExecStatusType status) {
  RW_PQ_CALL(PQmakeEmptyPGresult, nullptr, (conn, status));
}
char* PQescapeIdentifier(PGconn* conn, const char* str, size_t len) {
  RW_PQ_CALL(PQescapeIdentifier, nullptr, (conn, str, len));
}

}  // extern "C"
