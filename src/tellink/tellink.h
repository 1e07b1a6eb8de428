/* tellink: the CIMD2 library's exported calls (libtellink.so).
 *
 * This is the only header msgrelay shares with the library. msgrelay loads libtellink.so at run
 * time and binds every call below by name, so the types here are plain C.
 *
 * Conventions of every call:
 * - The route id (the route's display name, used in the debug log and handed to the receive
 *   callback; NULL or "" for none) comes first, the socket (a connected TCP descriptor owned by
 *   the caller) second. The library never closes the socket.
 * - Results: 0 for success; the library's own link results TELLINK_NO_CONNECTION (-1),
 *   TELLINK_LINK_LOST (-2: link down or send failed) and TELLINK_NO_RESPONSE (-3: no answer
 *   within the time-out); otherwise the CIMD error code (parameter 900) of the SMSC's refusal as
 *   a positive number (for example 100 for "Invalid login"). CIMDErrorText names each one.
 * - Text in and out is NUL-terminated UTF-8; output buffers have the sizes named below and are
 *   never overrun.
 * - Calls on one socket come from one thread at a time; different sockets may be used from
 *   different threads at once. */
#ifndef MSGRELAY_TELLINK_H
#define MSGRELAY_TELLINK_H

#ifdef __cplusplus
extern "C" {
#endif

#define TELLINK_API __attribute__((visibility("default")))

#define TELLINK_NO_CONNECTION (-1)
#define TELLINK_LINK_LOST (-2)
#define TELLINK_NO_RESPONSE (-3)

/* Buffer sizes, terminating NUL included. */
#define TELLINK_MESSAGE_ID_SIZE 65 /* an SMSC message id ("destination:timestamp") */
#define TELLINK_OPTIONS_SIZE 250   /* the extra parameters text handed to the receive callback */
#define TELLINK_TEXT_SIZE 150      /* the text fields of TellinkSettings */

/* Submit flags (CIMDSubmitMessage) and receive flags (the receive callback); the same bits as
 * the SMPP library's. */
#define TELLINK_FLAG_RECEIPT 0x02u         /* a status report is requested */
#define TELLINK_FLAG_IS_RECEIPT 0x04u      /* the message is itself a status report */
#define TELLINK_FLAG_DELIVERED 0x08u       /* report state: delivered */
#define TELLINK_FLAG_ENROUTE 0x10u         /* report state: still being delivered */
#define TELLINK_FLAG_FAILED 0x20u          /* report state: not delivered */
#define TELLINK_FLAG_FAILURE_RECEIPT 0x40u /* a report is requested on failure only */

/* The route's settings block, filled by the gateway from the route's section of SMSGW.INI and
 * handed to CIMDBind, which keeps a copy for the connection. Yes/no keys are 0 or 1. */
typedef struct TellinkSettings {
    char userName[TELLINK_TEXT_SIZE]; /* login user identity (parameter 010); "" sends no login */
    char password[TELLINK_TEXT_SIZE]; /* login password (011); never written to a log */
    int receive;                      /* the route receives messages */
    char senderAddress[TELLINK_TEXT_SIZE];
    char bindIp[TELLINK_TEXT_SIZE];
    int senderAddressOverride; /* senderAddress replaces every message's sender (default 1) */
    int localPort;
    int keepAliveSeconds; /* the gateway's own schedule for CIMDEnquireLink; kept for the log */
    char routeName[TELLINK_TEXT_SIZE];
    int disableDeliveryReceipt; /* never ask the SMSC for status reports */
    int deliveryReportEnroute;  /* also ask for reports of temporary failures (en route) */
    int receivePort;
    char outRecipPrefixConvert[TELLINK_TEXT_SIZE];  /* applied by the gateway, not the library */
    char outSenderPrefixConvert[TELLINK_TEXT_SIZE]; /* applied by the gateway, not the library */
    int commandTimeoutSeconds;                      /* wait for a response; 0 means 30 */
} TellinkSettings;

/* The receive callback: a message (operation 20) or a status report (operation 23) from the
 * SMSC. message: UTF-8 text when binary is 0, else hexadecimal. messageId: for a report the id
 * of the message it reports on, as CIMDSubmitMessage returned it; "" for a message. options:
 * TELLINK_OPTIONS_SIZE bytes that the callback may extend. The SMSC gets its response only
 * after the callback returned a value >= 0 (the gateway stored the message); a negative result
 * answers with error code 9 (requested operation failed), so the SMSC offers it again. */
typedef int (*CimdReceiveCallbackEx)(const char* routeName, const char* sender,
                                     const char* recipient, int protocolId, int dataCoding,
                                     const char* udhHex, const char* message, unsigned flags,
                                     int binary, const char* messageId, char* options);

/* The older form without flags, message id and extra parameters: it gets messages only (status
 * reports are answered without it). Used when no CimdReceiveCallbackEx is registered. */
typedef int (*CimdReceiveCallback)(const char* routeName, const char* sender, const char* recipient,
                                   int protocolId, int dataCoding, const char* udhHex,
                                   const char* message, int binary);

/* Starts the library's record of a freshly connected socket (any earlier state of the
 * descriptor is dropped); host and port only name the peer in the debug log. 0 or -1. */
TELLINK_API int CIMDConnect(const char* routeId, int socket, const char* host, int port);

/* Logs in (operation 01 with user identity and password) when settings->userName is set, and
 * keeps a copy of the settings for the connection. 0, a link result, or the error code of the
 * SMSC's refusal; the refusal's error text (901), when it sent one, is what CIMDErrorText gives
 * for that code afterwards. settings NULL: no login, default settings. */
TELLINK_API int CIMDBind(const char* routeId, int socket, const TellinkSettings* settings);

/* Submits one message (operation 03) and waits for its response.
 * optionsAndMessageId: TELLINK_MESSAGE_ID_SIZE bytes (or NULL). On entry it holds the options,
 * items "name=value" separated by ";" ("BillingInfo=", "OurMsgId="; read but not used yet), or
 * ""; on return it holds the message id: on success "destination:timestamp" from the response's
 * destination address (021, else the recipient sent) and service centre time stamp (060), the
 * key its status reports carry; "" when the response has no time stamp, or on failure.
 * message: UTF-8 text (binary 0) or hexadecimal data (binary 1). Text goes as user data (033)
 * in the GSM default alphabet, or as UCS-2 in user data binary (034) when dataCoding says
 * UCS-2; data goes as user data binary. udhHex ("" or NULL for none) goes as user data header
 * (032), a non-zero dataCoding as data coding scheme (030), a non-zero protocolId as protocol
 * identifier (052). */
TELLINK_API int CIMDSubmitMessage(const char* routeId, int socket, const char* sender,
                                  char* optionsAndMessageId, const char* recipient, int protocolId,
                                  int dataCoding, const char* udhHex, const char* message,
                                  unsigned flags, int binary);

/* Keep-alive: operation 40 (alive) and its response. 0, a link result or the SMSC's code. */
TELLINK_API int CIMDEnquireLink(const char* routeId, int socket);

/* Waits up to waitSeconds (0: does not wait) for traffic and handles what arrived: messages and
 * status reports go to the receive callback and are answered after it returned; alive, login
 * and logout from the SMSC are answered. 0, or TELLINK_LINK_LOST once the peer closed. */
TELLINK_API int CIMDYield(const char* routeId, int socket, int waitSeconds);

/* Non-zero while the link is usable, 0 once it was lost or closed by the peer. */
TELLINK_API int CIMDCheckLinkStatus(const char* routeId, int socket);

/* The text for a result of these calls (never NULL). A code an SMSC sent with an error text
 * gives that text; others the CIMD2 description's text for the code. */
TELLINK_API const char* CIMDErrorText(int code);

/* Switches CIMDDEBUG.LOG on (non-zero) or off; returns flag. */
TELLINK_API int CIMDSetDebugMode(int flag);

TELLINK_API void CIMDSetReceiveMessageCallback(CimdReceiveCallback callback);
TELLINK_API void CIMDSetReceiveMessageCallbackEx(CimdReceiveCallbackEx callback);

#ifdef __cplusplus
}
#endif

#endif /* MSGRELAY_TELLINK_H */
