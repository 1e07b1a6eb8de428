/* dbbridge: SQL-backed tables loaded at run time (libdbbridge.so): message identifiers,
 * MMSC handset users, MMS message ids, short URLs, long-message (SAR) ids and e-mail tracking,
 * over SQLite. The gateway binds the entry points by name; the required and optional sets are
 * fixed by the gateway's loader.
 *
 * The message-identifier entry points use the same daily databases as acctstore's message-id
 * store (they call it), so both views of a submission agree. */
#ifndef MSGRELAY_DBBRIDGE_H
#define MSGRELAY_DBBRIDGE_H

#ifdef __cplusplus
extern "C" {
#endif

#define DBBRIDGE_API __attribute__((visibility("default")))

/* Non-zero when the SQLite database at `path` exists and passes an integrity check. The file is
 * never created. */
DBBRIDGE_API int sqlTestDatabaseOK(const char* path);
/* Closes every database the library (and the message-id store) holds open. */
DBBRIDGE_API void sqlSMSCMessageIdCloseAll(void);

#ifdef __cplusplus
}
#endif

#endif /* MSGRELAY_DBBRIDGE_H */
