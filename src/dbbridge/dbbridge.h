/* dbbridge: SQL-backed tables loaded at run time (libdbbridge.so): message identifiers,
 * MMSC handset users, MMS message ids, short URLs, long-message (SAR) ids and e-mail tracking,
 * over SQLite. The gateway binds the entry points by name; the required and optional sets are
 * fixed by the gateway's loader.
 *
 * The message-identifier entry points use the same daily databases as acctstore's message-id
 * store (they call it), so both views of a submission agree.
 *
 * Conventions, as in acctstore: text in and out is NUL-terminated; a zero result means not
 * found, refused or failed, and the caller uses its default. An output buffer is never
 * overrun; when a stored value does not fit the caller's buffer the call fails and the buffer
 * holds "" (an identifier or URL cut short would be wrong, not shorter). Text stored by these
 * calls may not contain control characters; longer text than the sizes below is refused, so a
 * buffer of the matching size always fits a result.
 *
 * Databases (SQLite, WAL mode, each connection kept open until CloseAll):
 *   MMSCUSERS.DB  MMSC data directory ([MMSC] DataDir of MMSC.INI, default "MMSCDATA/" under
 *                 the program-data directory), mode 0600: it holds password hashes.
 *   MMSIDS.DB     message-id tracking directory ([SMSGW] MessageIDTrackingDir, default
 *                 "SMPPData/"), mode 0640: MMS local/remote ids.
 *   SMSTRACK.DB   message-id tracking directory, mode 0640: SAR ids and e-mail tracking.
 *   SHORTURL.DB   program-data directory, mode 0640: short URLs.
 * Entries of MMSIDS.DB and SMSTRACK.DB are dropped after [SMSGW] SMPPDataRetainDays (default
 * 15), like the daily message-id databases beside them.
 *
 * Every call is safe from any thread: one lock guards all connections. Busy databases (another
 * process writing) are waited for up to 5 seconds. */
#ifndef MSGRELAY_DBBRIDGE_H
#define MSGRELAY_DBBRIDGE_H

#include "acctstore/acctstore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DBBRIDGE_API __attribute__((visibility("default")))

/* ---- Database checks and shutdown -------------------------------------------------------- */

/* Non-zero when the SQLite database at `path` exists and passes an integrity check. The file is
 * never created (it is opened read/write only, so a hot journal can be rolled back). A missing
 * file, a file that is not a database and a damaged database all give 0. */
DBBRIDGE_API int sqlTestDatabaseOK(const char* path);
/* Closes every database the library (and the message-id store) holds open. They reopen on next
 * use. Called at shutdown and before a damaged database is moved aside. */
DBBRIDGE_API void sqlSMSCMessageIdCloseAll(void);

/* ---- Message identifiers -----------------------------------------------------------------
 * Forwarded to acctstore's message-id store (SMSCMessageIdAdd, SMSCMessageIdGet2,
 * SMSCMessageIdGetQuick), with the same arguments and results, so an entry written through
 * either library is found through the other. */
DBBRIDGE_API int sqlSMSCMessageIdAdd(const char* route, const char* smscId, const char* gatewayId,
                                     const char* account, const char* sender,
                                     const char* recipient);
DBBRIDGE_API int sqlSMSCMessageIdGet2(const char* routeOrType, const char* smscId,
                                      SmsMessageIdRecord* out);
DBBRIDGE_API int sqlSMSCMessageIdGetQuick(const char* route, const char* smscId,
                                          SmsMessageIdRecord* out);
/* Bracket a burst of adds. The message-id store commits each add on its own, so there is no
 * batch to open or close: both return 1 and change nothing. */
DBBRIDGE_API int sqlSMSCMessageIdAddBegin(void);
DBBRIDGE_API int sqlSMSCMessageIdAddEnd(void);
/* Lets the store do deferred work between adds. Nothing is deferred: a no-op. */
DBBRIDGE_API void sqlSMSCMessageIdYield(void);

/* ---- MMSC handset users ------------------------------------------------------------------
 * One record per handset number in MMSCUSERS.DB. Numbers are unique and compared exactly;
 * aliases are unique among records that have one and compared without regard to case. The
 * password is never stored: passwordHash holds acctstore's password hash (AcctHashPassword),
 * made by sqlMMSCSetUserPassword and checked in constant time by sqlMMSCCheckUserPassword.
 * Handset passwords compare exactly, so they are hashed without case folding. A record whose
 * passwordHash is neither empty nor such a hash (AcctIsPasswordHash) is refused by every add. */
#define MMSC_USER_NUMBER_SIZE 33
#define MMSC_USER_ALIAS_SIZE 65
#define MMSC_USER_PASSWORD_HASH_SIZE 128
#define MMSC_USER_FULL_NAME_SIZE 101
#define MMSC_USER_EMAIL_SIZE 129

typedef struct MmscUserRecord {
    char number[MMSC_USER_NUMBER_SIZE];              /* handset number, not empty */
    char alias[MMSC_USER_ALIAS_SIZE];                /* empty: none */
    char passwordHash[MMSC_USER_PASSWORD_HASH_SIZE]; /* stored form; empty: no password */
    char fullName[MMSC_USER_FULL_NAME_SIZE];
    char email[MMSC_USER_EMAIL_SIZE];
    int msgLimitPerDay;   /* 0: the default applies */
    int msgLimitPerMonth; /* 0: the default applies */
} MmscUserRecord;

typedef struct MmscUserDb MmscUserDb; /* an open user store */

/* Opens the user store (creating MMSCUSERS.DB when missing) and sets *handle. Non-zero on
 * success; *handle is NULL on failure. Each handle is closed once with sqlMMSCCloseUserDB.
 * A handle stays valid across sqlSMSCMessageIdCloseAll: the database reopens on next use. */
DBBRIDGE_API int sqlMMSCOpenUserDB(MmscUserDb** handle);
DBBRIDGE_API void sqlMMSCCloseUserDB(MmscUserDb* handle);

DBBRIDGE_API int sqlMMSCFindUserRecord(MmscUserDb* handle, const char* number, MmscUserRecord* out);
DBBRIDGE_API int sqlMMSCFindAlias(MmscUserDb* handle, const char* alias, MmscUserRecord* out);
DBBRIDGE_API unsigned sqlMMSCGetUserCount(MmscUserDb* handle);
/* Records in number order (byte order), index from 0; 0 after the last. */
DBBRIDGE_API int sqlMMSCGetUserRecord(MmscUserDb* handle, unsigned index, MmscUserRecord* out);
/* Sets *index to the record's position in that order. Non-zero when the number exists. */
DBBRIDGE_API int sqlMMSCFindUserRecordNumber(MmscUserDb* handle, const char* number,
                                             unsigned* index);
/* Non-zero when a record was deleted. */
DBBRIDGE_API int sqlMMSCDeleteUser(MmscUserDb* handle, const char* number);
/* Adds a new record. Fails when the number exists or the alias belongs to another record. */
DBBRIDGE_API int sqlMMSCAddUser(MmscUserDb* handle, const MmscUserRecord* record);
/* Adds the record, or replaces every field of the record with the same number. Fails when the
 * alias belongs to another record. */
DBBRIDGE_API int sqlMMSCAddOrModifyUser(MmscUserDb* handle, const MmscUserRecord* record);
/* Imports the users of an older user database at `oldPath` (an SQLite file with the same
 * table). Records whose number or alias already exists here are kept as they are; records
 * that fail the checks of an add are skipped. Non-zero on success; *imported (when not NULL)
 * receives the number of records added. A missing path, a missing file, or a database without
 * the user table (or this store itself) is nothing to migrate: success with 0 imported. A file
 * that is not a database, or whose user table lacks columns, fails. */
DBBRIDGE_API int sqlMMSCMigrateUserDB(const char* oldPath, unsigned* imported);

/* Fills record->passwordHash from `password` with a fresh random salt; an empty password
 * clears it (no password). Non-zero on success. */
DBBRIDGE_API int sqlMMSCSetUserPassword(MmscUserRecord* record, const char* password);
/* Non-zero when `password` matches the record's hash. A record without a hash matches nothing. */
DBBRIDGE_API int sqlMMSCCheckUserPassword(const MmscUserRecord* record, const char* password);

/* ---- MMS message ids ---------------------------------------------------------------------
 * Pairs of the gateway's own (local) id of an MMS message and the id a remote MMSC gave it,
 * in MMSIDS.DB. Each id belongs to at most one pair: recording a pair replaces any pair that
 * had either id (a resubmitted message gets the new remote id). Both add calls record the same
 * pair, arguments named from the side the caller knows first; both get calls find a pair from
 * one side. Ids are compared exactly, 1 to DBBRIDGE_ID_SIZE - 1 characters. */
#define DBBRIDGE_ID_SIZE 256

DBBRIDGE_API int sqlMMSLocalIDAdd(const char* localId, const char* remoteId);
/* The remote id paired with `localId`. */
DBBRIDGE_API int sqlMMSLocalIDGet(const char* localId, char* remoteId, unsigned size);
DBBRIDGE_API int sqlMMSRemoteIDAdd(const char* remoteId, const char* localId);
/* The local id paired with `remoteId`. */
DBBRIDGE_API int sqlMMSRemoteIDGet(const char* remoteId, char* localId, unsigned size);

/* ---- Short URLs --------------------------------------------------------------------------
 * SHORTURL.DB maps a random code of 8 URL-safe characters (A-Z, a-z, 0-9; compared exactly)
 * to a long URL of 1 to DBBRIDGE_URL_SIZE - 1 characters without blanks or control
 * characters. Every add makes a new code. */
#define DBBRIDGE_SHORT_CODE_SIZE 9
#define DBBRIDGE_URL_SIZE 2048

DBBRIDGE_API int sqlShortURLAdd(const char* longUrl, char* code, unsigned codeSize);
DBBRIDGE_API int sqlShortURLGet(const char* code, char* longUrl, unsigned size);
/* Removes the codes made `days` or more days ago (0: all of them). Result: the number removed,
 * or -1 when the store cannot be used. */
DBBRIDGE_API int sqlShortURLCleanUp(unsigned days);

/* ---- Long-message (SAR) ids --------------------------------------------------------------
 * The id the gateway gave a long inbound message, found again from each segment's sender and
 * concatenation reference (SMSTRACK.DB). Adding for a (sender, reference) already known
 * replaces its id: references are reused, and the newest first segment starts a new message.
 * Senders are compared exactly. */
DBBRIDGE_API int sqlSARIDAdd(const char* sender, unsigned reference, const char* longMessageId);
DBBRIDGE_API int sqlSARIDGet(const char* sender, unsigned reference, char* longMessageId,
                             unsigned size);

/* ---- E-mail tracking ---------------------------------------------------------------------
 * The e-mail address or route text a message sent on from e-mail belongs to, by the message's
 * id (SMSTRACK.DB), so its receipt can be returned. An add for a known id replaces its text. */
#define DBBRIDGE_TRACK_TEXT_SIZE 512

DBBRIDGE_API int sqlSMSEMailTrackAdd(const char* messageId, const char* trackText);
DBBRIDGE_API int sqlSMSEMailTrackGet(const char* messageId, char* trackText, unsigned size);

#ifdef __cplusplus
}
#endif

#endif /* MSGRELAY_DBBRIDGE_H */
