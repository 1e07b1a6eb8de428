/* emilink: the UCP/EMI library's exported calls (libemilink.so).
 *
 * This is the only header msgrelay shares with the library. msgrelay loads libemilink.so at run
 * time and binds every call below by name, so the types here are plain C.
 *
 * Conventions of every call:
 * - The socket (a connected TCP descriptor owned by the caller) comes first, the route id (the
 *   route's display name, used in the debug log and handed to the receive callback; NULL or ""
 *   for none) second. The library never closes the socket.
 * - Results: 0 for success; the library's own link results EMILINK_NO_CONNECTION (-1),
 *   EMILINK_LINK_LOST (-2: link down or send failed) and EMILINK_NO_RESPONSE (-3: no answer
 *   within the time-out); otherwise the error code (EC) of the SMSC's negative result as a
 *   positive number (for example 7 for "Authentication failure"). UCPErrorText names each one.
 * - Text in and out is NUL-terminated UTF-8; output buffers have the sizes named below and are
 *   never overrun.
 * - Calls on one socket come from one thread at a time; different sockets may be used from
 *   different threads at once. */
#ifndef MSGRELAY_EMILINK_H
#define MSGRELAY_EMILINK_H

#ifdef __cplusplus
extern "C" {
#endif

#define EMILINK_API __attribute__((visibility("default")))

#define EMILINK_NO_CONNECTION (-1)
#define EMILINK_LINK_LOST (-2)
#define EMILINK_NO_RESPONSE (-3)

/* Buffer sizes, terminating NUL included. */
#define EMILINK_MESSAGE_ID_SIZE 65 /* an SMSC message id ("AdC:SCTS") */
#define EMILINK_OPTIONS_SIZE 250   /* the extra parameters text handed to the receive callback */
#define EMILINK_TEXT_SIZE 150      /* the text fields of EmilinkSettings */

/* Submit flags (UCPSubmitMessage) and receive flags (the receive callback); the same bits as
 * the SMPP library's. */
#define EMILINK_FLAG_RECEIPT 0x02u         /* a delivery notification is requested */
#define EMILINK_FLAG_IS_RECEIPT 0x04u      /* the message is itself a delivery notification */
#define EMILINK_FLAG_DELIVERED 0x08u       /* notification state: delivered */
#define EMILINK_FLAG_ENROUTE 0x10u         /* notification state: buffered (en route) */
#define EMILINK_FLAG_FAILED 0x20u          /* notification state: not delivered */
#define EMILINK_FLAG_FAILURE_RECEIPT 0x40u /* a notification is requested on failure only */

/* The route's settings block, filled by the gateway from the route's section of SMSGW.INI and
 * handed to UCPBind, which keeps a copy for the connection. Yes/no keys are 0 or 1. */
typedef struct EmilinkSettings {
    char userName[EMILINK_TEXT_SIZE]; /* login (operation 60 OAdC); "" sends no login */
    char password[EMILINK_TEXT_SIZE]; /* login password; never written to a log */
    int receive;                      /* the route receives messages */
    char senderAddress[EMILINK_TEXT_SIZE];
    char bindIp[EMILINK_TEXT_SIZE];
    int senderAddressOverride; /* senderAddress replaces every message's sender (default 1) */
    int localPort;
    int keepAliveSeconds; /* the gateway's own schedule for UCPEnquireLink; kept for the log */
    char routeName[EMILINK_TEXT_SIZE];
    int disableDeliveryReceipt; /* never ask the SMSC for delivery notifications */
    int deliveryReportEnroute;  /* also ask for buffered (en route) notifications */
    int receivePort;
    char outRecipPrefixConvert[EMILINK_TEXT_SIZE];  /* applied by the gateway, not the library */
    char outSenderPrefixConvert[EMILINK_TEXT_SIZE]; /* applied by the gateway, not the library */
    int windowSize;            /* operations outstanding at once, 1..99; 0 means 1 */
    int commandTimeoutSeconds; /* wait for a result; 0 means 30 */
} EmilinkSettings;

/* The receive callback: a message (operation 52) or a delivery notification (operation 53)
 * from the SMSC. message: UTF-8 text when binary is 0, else hexadecimal. messageId: for a
 * notification the id of the message it reports on, "AdC:SCTS" as UCPSubmitMessage returned
 * it; "" for a message. options: EMILINK_OPTIONS_SIZE bytes that the callback may extend.
 * The SMSC gets its positive result only after the callback returned a value >= 0 (the gateway
 * stored the message); a negative result answers with a negative result (EC 04), so the SMSC
 * offers the message again. */
typedef int (*UcpReceiveCallback)(const char* routeName, const char* sender, const char* recipient,
                                  int protocolId, int dataCoding, const char* udhHex,
                                  const char* message, unsigned flags, int binary,
                                  const char* messageId, char* options);

/* Starts the library's record of a freshly connected socket (any earlier state of the
 * descriptor is dropped); host and port only name the peer in the debug log. 0 or -1. */
EMILINK_API int UCPConnect(int socket, const char* routeId, const char* host, int port);

/* Logs in with operation 60 (OTON 6, ONPI 5, STYP 1, PWD IRA-encoded, VERS 0100) when
 * settings->userName is set, and keeps a copy of the settings for the connection. 0, a link
 * result, or the EC of the SMSC's refusal. settings NULL: no login, default settings. */
EMILINK_API int UCPBind(int socket, const char* routeId, const EmilinkSettings* settings);

/* Submits one message with operation 51 and waits for its result.
 * messageId: EMILINK_MESSAGE_ID_SIZE bytes, "" on entry; on a positive result it receives the
 * SM field of the SMSC's acknowledgement as it stands (commonly "AdC:SCTS", the key its
 * delivery notifications carry), or "" when the acknowledgement has none.
 * message: UTF-8 text (binary 0) or hexadecimal data (binary 1). Text goes as MT 3 through the
 * GSM default alphabet, or as UCS-2 (MT 4 with XSer DCS 08) when dataCoding says UCS-2; data goes
 * as MT 4 with NB bits. udhHex ("" or NULL for none) goes in XSer type 01, a non-zero dataCoding
 * in XSer type 02, a non-zero protocolId as RPID. options: items "name=value" separated by ";",
 * read but not used yet ("BillingInfo=", "OurMsgId="). */
EMILINK_API int UCPSubmitMessage(int socket, const char* routeId, const char* sender,
                                 char* messageId, const char* recipient, int protocolId,
                                 int dataCoding, const char* udhHex, const char* message,
                                 unsigned flags, int binary, const char* options);

/* Keep-alive: operation 31 (alert) and its result. 0, a link result or the SMSC's EC. */
EMILINK_API int UCPEnquireLink(int socket, const char* routeId);

/* Waits up to waitSeconds (0: does not wait) for traffic and handles what arrived: messages
 * and notifications go to the receive callback and are acknowledged after it returned, alerts
 * and logins from the SMSC are acknowledged. 0, or EMILINK_LINK_LOST once the peer closed. */
EMILINK_API int UCPYield(int socket, const char* routeId, int waitSeconds);

/* Non-zero while the link is usable, 0 once it was lost or closed by the peer. */
EMILINK_API int UCPCheckLinkStatus(int socket, const char* routeId);

/* The text for a result of these calls (never NULL). */
EMILINK_API const char* UCPErrorText(int code);

/* Switches UCPDEBUG.LOG on (non-zero) or off; returns flag. */
EMILINK_API int UCPSetDebugMode(int flag);

EMILINK_API void UCPSetReceiveMessageCallback(UcpReceiveCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* MSGRELAY_EMILINK_H */
