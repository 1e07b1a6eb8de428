/* acctstore: the account and settings store both deliverables share (libacctstore.so).
 *
 * One copy of its state exists per process: the INI cache, the open databases, the named
 * events. msgrelay and libpdulink.so both link this library dynamically; nothing links it
 * statically.
 *
 * Conventions: text in and out is NUL-terminated; an output buffer is never overrun and is
 * always terminated when its size is at least 1; a zero result means not found, not available
 * or failed, and the caller uses its default. Directory paths end in "/". */
#ifndef MSGRELAY_ACCTSTORE_H
#define MSGRELAY_ACCTSTORE_H

#ifdef __cplusplus
extern "C" {
#endif

#define ACCTSTORE_API __attribute__((visibility("default")))

/* ---- Settings ---------------------------------------------------------------------------
 * Reads behave like the classic private-profile call: sections and keys are found without
 * regard to case, the first matching section and the first matching key in it win, the value
 * is trimmed of surrounding blanks and of one pair of enclosing quotes, and it is cut to the
 * buffer (size - 1 characters). The result is the number of characters copied. A missing key
 * gives the default (NULL counts as ""). Lines starting with ";" are comments. CR LF and LF
 * line ends are both read. Edits to the file are seen by the next read.
 *
 * With `key` NULL the buffer receives every key of the section, each terminated by NUL, and
 * a final extra NUL; with `section` NULL likewise every section name. When such a list does
 * not fit it is cut at a whole entry where possible and the result is size - 2. */
/* Until a name is set (or after NULL or "" is set), SMSGW.INI and MMSC.INI in the
 * program-data directory are used. */
ACCTSTORE_API void SMSIniSetFilename(const char* path);
ACCTSTORE_API void MMSCIniSetFilename(const char* path);
ACCTSTORE_API unsigned SMSIniGetProfileString(const char* section, const char* key,
                                              const char* defaultValue, char* buffer,
                                              unsigned size);
ACCTSTORE_API unsigned MMSCIniGetProfileString(const char* section, const char* key,
                                               const char* defaultValue, char* buffer,
                                               unsigned size);
/* Settings of a volume shared by several gateways: the file "SMSGWSHARED.INI" in the
 * program-data directory (absent means every key takes its default). */
ACCTSTORE_API unsigned SharedVolumeIniGetProfileString(const char* section, const char* key,
                                                       const char* defaultValue, char* buffer,
                                                       unsigned size);
/* A whole section as "key=value" entries, each NUL-terminated, then a final NUL (comments
 * left out); and the names of all sections in the same form. Cut as the lists above. */
ACCTSTORE_API unsigned SMSIniGetProfileSection(const char* section, char* buffer, unsigned size);
ACCTSTORE_API unsigned SMSIniGetSectionNames(char* buffer, unsigned size);
/* A number that changes whenever SMSGW.INI may have changed (another file named, the file
 * replaced, written, created or removed): one stat of the file. Callers that read many keys
 * per operation keep what they read while it stays the same. */
ACCTSTORE_API unsigned long long SMSIniGetVersion(void);
/* One unit of work of the calling thread (units nest; every begin needs its end). Inside a unit
 * SMSIniGetVersion answers what it answered first in the outermost unit, without looking at the
 * file again: an edit is seen by the next unit, never in the middle of one. A write or a new
 * file name through this library on the same thread is seen at once. */
ACCTSTORE_API void SMSIniBeginUnit(void);
ACCTSTORE_API void SMSIniEndUnit(void);

/* Writes one value (value NULL removes the key; key NULL removes the whole section) and
 * returns non-zero on success. One writer at a time in the process and between processes;
 * the file is rewritten to a temporary and renamed, keeping its mode. CR and LF in the value
 * are written as the two-character sequences "\r" and "\n", other control characters are
 * dropped, so a value can never add a key or a section. Section and key names with control
 * characters, "=" (keys) or "]" (sections) are refused. */
ACCTSTORE_API int SMSIniWriteProfileString(const char* section, const char* key, const char* value);
ACCTSTORE_API int MMSCIniWriteProfileString(const char* section, const char* key,
                                            const char* value);

/* The same operations on any INI-form file, named by path. */
ACCTSTORE_API unsigned IniGetProfileString(const char* path, const char* section, const char* key,
                                           const char* defaultValue, char* buffer, unsigned size);
ACCTSTORE_API unsigned IniGetProfileSection(const char* path, const char* section, char* buffer,
                                            unsigned size);
ACCTSTORE_API unsigned IniGetSectionNames(const char* path, char* buffer, unsigned size);
ACCTSTORE_API int IniWriteProfileString(const char* path, const char* section, const char* key,
                                        const char* value);

/* ---- Directories -------------------------------------------------------------------------
 * The program-data directory is $MSGRELAY_HOME, default "msgrelay-data/" under the working
 * directory at the first call; the private, activity-log and debug-log directories are the
 * same unless MSGRELAY_PRIVATE_DIR, MSGRELAY_LOG_DIR or MSGRELAY_DEBUG_LOG_DIR name others.
 * The MMSC log directory is the activity-log directory. The program directory is the one
 * holding the running executable. Paths are absolute and end in "/"; the data directories are
 * created (mode 0750) on first use. Result: the length, or 0 when it does not fit. */
ACCTSTORE_API unsigned GetProgramDataDirectory(char* buffer, unsigned size);
ACCTSTORE_API unsigned GetPrivateDataDirectory(char* buffer, unsigned size);
ACCTSTORE_API unsigned GetLogDirectory(char* buffer, unsigned size);
ACCTSTORE_API unsigned GetDebugLogDirectory(char* buffer, unsigned size);
ACCTSTORE_API unsigned GetMMSCLogDirectory(char* buffer, unsigned size);
ACCTSTORE_API unsigned GetRealProgramDirectory(char* buffer, unsigned size);

/* ---- Password hashes ----------------------------------------------------------------------
 * The one form in which the gateway keeps any password of an account or a handset user: a
 * salted PBKDF2-HMAC-SHA256 hash, stored as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
 * With foldCase non-zero, ASCII letters of the password are folded to lower case before it is
 * hashed, for logins that compare passwords without regard to case; a hash is checked with the
 * foldCase it was made with. Passwords themselves are never kept or logged. */
#define ACCT_PASSWORD_HASH_SIZE 128 /* room for any stored form with its terminator */

/* Writes a stored form of `password` with a fresh random salt to `out`. Result: its length, or
 * 0 (out holds "" when size >= 1) when no salt can be had or it does not fit. */
ACCTSTORE_API int AcctHashPassword(const char* password, int foldCase, char* out, unsigned size);
/* Non-zero when `password` matches the stored form, compared in constant time. Anything that
 * is not a well-formed stored form (an empty text, a clear password) matches nothing. */
ACCTSTORE_API int AcctCheckPassword(const char* stored, const char* password, int foldCase);
/* Non-zero when `stored` is a well-formed stored form. A store that checks this before it
 * writes can never be handed a clear password in place of a hash. */
ACCTSTORE_API int AcctIsPasswordHash(const char* stored);

/* ---- SMS account records ----------------------------------------------------------------
 * Kept in the SQLite database "USERS.DB" in the private data directory (mode 0600). Names
 * compare without regard to case. Passwords are never stored: a record carries a password hash
 * (above) set by SMSSetUserPassword and checked by SMSCheckUserPassword. Logins compare
 * passwords without regard to ASCII case, so both hash with foldCase set. */
#define SMS_USER_NAME_SIZE 51
#define SMS_USER_PASSWORD_HASH_SIZE 128
#define SMS_USER_FULL_NAME_SIZE 101
#define SMS_USER_RESTRICTED_IP_SIZE 51
#define SMS_USER_FORCED_SENDER_SIZE 143
#define SMS_USER_THROTTLE_SIZE 10

#define SMS_USER_ADMINISTRATOR 106 /* value of adminFlag for an administrator */

typedef struct SmsUserRecord {
    char name[SMS_USER_NAME_SIZE];
    char passwordHash[SMS_USER_PASSWORD_HASH_SIZE]; /* stored form; empty: no password */
    char fullName[SMS_USER_FULL_NAME_SIZE];
    unsigned char webLoginDisabled; /* non-zero refuses web login */
    unsigned char smppLogin;
    unsigned char smtpLogin;
    unsigned char receiveMessages;
    unsigned char adminFlag;  /* SMS_USER_ADMINISTRATOR or 0 */
    unsigned char webOptions; /* 0, or 176 to 180 */
    char restrictedIPs[SMS_USER_RESTRICTED_IP_SIZE];
    char forcedSenders[SMS_USER_FORCED_SENDER_SIZE];
    char throttleSpeed[SMS_USER_THROTTLE_SIZE];
    int msgLimitPerDay;   /* 0: the default applies */
    int msgLimitPerMonth; /* 0: the default applies */
} SmsUserRecord;

typedef struct SmsUserFile SmsUserFile; /* an open user store */

#define SMS_USERFILE_READ 1
#define SMS_USERFILE_READWRITE 3

ACCTSTORE_API int SMSOpenUserFile(SmsUserFile** handle, int access);
ACCTSTORE_API int SMSFindUserRecord(SmsUserFile* handle, const char* name, SmsUserRecord* out);
/* Records in name order; 0 after the last. */
ACCTSTORE_API int SMSGetUserRecord(SmsUserFile* handle, unsigned index, SmsUserRecord* out);
ACCTSTORE_API unsigned SMSGetRecordCount(SmsUserFile* handle);
/* Adds the record, or replaces the one of the same name. Needs read/write access. */
ACCTSTORE_API int SMSAddUser(SmsUserFile* handle, const SmsUserRecord* record);
ACCTSTORE_API int SMSDeleteUser(SmsUserFile* handle, const char* name);
ACCTSTORE_API void SMSCloseUserFile(SmsUserFile* handle);
/* Fills record->passwordHash from `password` with a fresh salt. Non-zero on success. */
ACCTSTORE_API int SMSSetUserPassword(SmsUserRecord* record, const char* password);
/* Non-zero when `password` matches the record's hash. A record without a hash matches
 * nothing. */
ACCTSTORE_API int SMSCheckUserPassword(const SmsUserRecord* record, const char* password);

/* ---- Message identifiers -----------------------------------------------------------------
 * What an SMSC (or HTTP service, or modem) called a submitted message, so that its receipts
 * find the gateway's own message again. One SQLite database (WAL) per local day,
 * "YYYYMMDD.DB" in the message-id tracking directory ([SMSGW] MessageIDTrackingDir, default
 * "SMPPData/" under the program-data directory); look-ups search back over the days kept
 * ([SMSGW] SMPPDataRetainDays, default 15), newest first. Routes compare without regard to
 * case. */
typedef struct SmsTime { /* local time, field for field like the classic system time */
    unsigned short year, month, dayOfWeek, day, hour, minute, second, milliseconds;
} SmsTime;

#define SMS_MSGID_TEXT_SIZE 151

typedef struct SmsMessageIdRecord {
    char gatewayId[SMS_MSGID_TEXT_SIZE];
    char account[SMS_MSGID_TEXT_SIZE];
    char recipient[SMS_MSGID_TEXT_SIZE];
    char sender[SMS_MSGID_TEXT_SIZE];
    SmsTime submitted;
} SmsMessageIdRecord;

ACCTSTORE_API int SMSCMessageIdAdd(const char* route, const char* smscId, const char* gatewayId,
                                   const char* account, const char* sender, const char* recipient);
ACCTSTORE_API int SMSCMessageIdGet(const char* route, const char* key, SmsMessageIdRecord* out);
ACCTSTORE_API int SMSCMessageIdGet2(const char* routeOrType, const char* smscId,
                                    SmsMessageIdRecord* out);
ACCTSTORE_API int SMSCMessageIdGetQuick(const char* route, const char* smscId,
                                        SmsMessageIdRecord* out);
/* Adds are written behind: an added id is found by look-ups in this process at once, and
 * reaches its database file within about 100 ms (in one transaction with the adds around it), so
 * another process sees it that much later. SMSCMessageIdCloseAll, and the end of the process,
 * write what is waiting first. */

/* Writes the ids waiting to be written, then closes every open message-id database (they reopen
 * on next use): at shutdown, and before a damaged database is moved aside. */
ACCTSTORE_API void SMSCMessageIdCloseAll(void);

/* ---- Named events -----------------------------------------------------------------------
 * Auto-reset events shared by the two deliverables inside one process, named by a kind and
 * an instance (e.g. "SmppReceiveAsync" and a route's section). Create returns the existing
 * event when one of that name exists; each handle is closed once. */
typedef struct InterfaceEvent InterfaceEvent;

ACCTSTORE_API InterfaceEvent* CreateEventForInterface(const char* kind, const char* instance);
/* NULL when no event of that name exists. */
ACCTSTORE_API InterfaceEvent* OpenEventForInterface(const char* kind, const char* instance);
/* Non-zero when an event of that name exists and was set. */
ACCTSTORE_API int SetEventForInterface(const char* kind, const char* instance);
/* 1 when the event was set (it is reset again), 0 after `timeoutMs`. */
ACCTSTORE_API int WaitForInterfaceEvent(InterfaceEvent* event, unsigned timeoutMs);
ACCTSTORE_API void CloseEventForInterface(InterfaceEvent* event);

/* ---- MMS notifications ------------------------------------------------------------------
 * Content locations already seen per modem, so a repeated notification is not fetched twice.
 * Kept in "MMSNOTIFY.DB" in the private data directory for 7 days. */
ACCTSTORE_API int MMSNotificationExist(const char* modem, const char* contentLocation);
ACCTSTORE_API int MMSNotificationAdd(const char* modem, const char* contentLocation);

/* ---- GSM text ----------------------------------------------------------------------------
 * GSM 7-bit text as it travels in a message: septets packed 7 bits each, least significant bit
 * first, written as hexadecimal pairs. */

/* The UTF-8 text of `packedHex`, the packed septets that follow a user data header.
 * `udhHex` is that header as hexadecimal (NULL or "" for none), its length byte included; only
 * its length counts: strlen(udhHex) / 2 octets set the fill bits in front of the first septet.
 * Characters of the default alphabet and its extension table are decoded. A text longer than
 * size - 1 bytes is cut at a character boundary. Result: non-zero on success; 0 (out holds ""
 * when size >= 1) when packedHex is not hexadecimal or an argument is missing. */
ACCTSTORE_API int GSM7ToUTF8String(const char* udhHex, const char* packedHex, char* out,
                                   unsigned outSize);

/* National language tables: 1 Turkish, 2 Spanish, 3 Portuguese, 4 Bengali, 5 Gujarati,
 * 6 Hindi, 7 Kannada, 8 Malayalam, 9 Oriya, 10 Punjabi, 11 Tamil, 12 Telugu, 13 Urdu (the
 * identifiers that the user data header's shift elements carry); 0 is the default alphabet
 * alone. */
#define ACCT_SHIFT_LOCKING_TABLE 1 /* the language's locking shift table is needed */
#define ACCT_SHIFT_SINGLE_TABLE 2  /* the language's single shift table is needed */
#define ACCT_SHIFT_NO_TABLE 4      /* encodable without either (so success is never 0) */

/* Writes `utf8` as septets (one per byte, 0..127, an extension character as 0x1B and its code;
 * not terminated) with the tables of `tableId`. The default alphabet is kept unless a character
 * exists only in the locking shift table, and the default extension table unless a character
 * exists only in the single shift table. *inOutLength gives the capacity of septetsOut and
 * receives the number of septets written. Result: ACCT_SHIFT_LOCKING_TABLE and/or
 * ACCT_SHIFT_SINGLE_TABLE, or ACCT_SHIFT_NO_TABLE when neither is needed; 0 (and
 * *inOutLength 0) when the text cannot be written with that table, the table is unknown, the
 * septets do not fit or an argument is missing. */
ACCTSTORE_API int UTF8ToShiftTableString(int tableId, const char* utf8, char* septetsOut,
                                         unsigned* inOutLength);

#ifdef __cplusplus
}
#endif

#endif /* MSGRELAY_ACCTSTORE_H */
