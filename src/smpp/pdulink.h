/* pdulink: the SMPP library's exported calls (libpdulink.so).
 *
 * This is the only header msgrelay shares with the library. msgrelay loads libpdulink.so at run
 * time and binds every call below by name, so the types here are plain C.
 *
 * Conventions of every call:
 * - The socket (a connected TCP descriptor owned by the caller) comes first and the TLS session
 *   (from tlsshim, NULL for plain TCP) second. The library never closes the socket; it may shut
 *   a direction down when the peer closed or unbound.
 * - Client calls take the route's section of SMSGW.INI third; NULL or "" means "SMPP".
 * - Results are SMPP command_status values (0 = success) or the library's own codes:
 *   PDULINK_NO_CONNECTION (-1), PDULINK_LINK_LOST (-2: link down or send failed) and
 *   PDULINK_NO_RESPONSE (-3: no response within the time-out). SMPPErrorText names each one.
 * - Text in and out is NUL-terminated UTF-8; output buffers have the sizes named below and are
 *   never overrun.
 * - Calls on one socket come from one thread at a time; different sockets may be used from
 *   different threads at once. */
#ifndef MSGRELAY_PDULINK_H
#define MSGRELAY_PDULINK_H

#ifdef __cplusplus
extern "C" {
#endif

#define PDULINK_API __attribute__((visibility("default")))

#define PDULINK_NO_CONNECTION (-1)
#define PDULINK_LINK_LOST (-2)
#define PDULINK_NO_RESPONSE (-3)

/* Buffer sizes, terminating NUL included. */
#define PDULINK_MESSAGE_ID_SIZE 65 /* an SMPP message_id */
#define PDULINK_SYSTEM_ID_SIZE 16  /* bind system_id */
#define PDULINK_PASSWORD_SIZE 9    /* bind password */
#define PDULINK_OPTIONS_SIZE 250   /* the options text handed to the receive callbacks */
#define PDULINK_TEXT_SIZE 150      /* section, ids and addresses kept in window records */

/* Bind command ids. */
#define PDULINK_BIND_RECEIVER 0x00000001u
#define PDULINK_BIND_TRANSMITTER 0x00000002u
#define PDULINK_BIND_TRANSCEIVER 0x00000009u

/* Submit flags (SMPPSubmitMessage) and receive flags (the receive callbacks). */
#define PDULINK_FLAG_REPLY_PATH 0x01u      /* submit: esm_class 0x80 */
#define PDULINK_FLAG_RECEIPT 0x02u         /* a delivery receipt is requested */
#define PDULINK_FLAG_IS_RECEIPT 0x04u      /* the message is itself a delivery receipt */
#define PDULINK_FLAG_DELIVERED 0x08u       /* receipt state: delivered */
#define PDULINK_FLAG_ENROUTE 0x10u         /* receipt state: en route */
#define PDULINK_FLAG_FAILED 0x20u          /* receipt state: failed */
#define PDULINK_FLAG_FAILURE_RECEIPT 0x40u /* a receipt is requested on failure only */

typedef struct SslSession SslSession; /* tlsshim's session */

/* One windowed submission (SMPPSubmitMessageAsync). The gateway allocates, fills its fields and
 * frees the record; the library links it into its window from the send until a response or
 * expiry completes it, and never frees it. `complete` is written by the library with a release
 * store after every other library field; read it with an acquire load
 * (__atomic_load_n(&r->complete, __ATOMIC_ACQUIRE)) before reading status or smscMessageId.
 * A record must stay allocated until it is complete. */
typedef struct SmppPendingSubmit {
    /* Gateway's fields, read by the library. */
    char section[PDULINK_TEXT_SIZE];          /* route section, for receipt tracking */
    char gatewayMessageId[PDULINK_TEXT_SIZE]; /* the gateway's id of the message */
    char destination[PDULINK_TEXT_SIZE];
    char localUser[PDULINK_TEXT_SIZE];
    char source[PDULINK_TEXT_SIZE];
    unsigned timeoutSeconds; /* age after which the entry expires with -3 */
    int abandon;             /* set by the gateway (atomically) when the link is lost */
    /* Called once, on the thread that completes the record, after `complete` is set; NULL for
     * none. The record may be freed by the gateway from that moment on. */
    void (*onComplete)(struct SmppPendingSubmit* record, void* context);
    void* completeContext;
    void* gatewayData; /* the gateway's own use (queue file, its own list) */

    /* Library's fields. */
    int socket;
    unsigned sequenceNumber;
    int complete;         /* 1 once status is known */
    int status;           /* command_status of the response, -2 send failure, -3 time-out */
    long long submitTime; /* seconds since the epoch when the PDU was sent */
    int receiptRequested; /* registered_delivery of the submit was non-zero */
    char smscMessageId[PDULINK_MESSAGE_ID_SIZE]; /* from the response, status 0 only */

    /* Library's private links; the gateway leaves them alone. */
    unsigned long long generation;
    struct SmppPendingSubmit* next;
} SmppPendingSubmit;

/* One windowed deliver_sm to a client of the gateway's SMPP server (SMPPServerSubmitMessageNew).
 * Same ownership and completion rules as SmppPendingSubmit; the time-out is 120 seconds. */
typedef struct SmppPendingDeliver {
    int abandon;
    void (*onComplete)(struct SmppPendingDeliver* record, void* context);
    void* completeContext;
    void* gatewayData;

    int socket;
    unsigned sequenceNumber;
    int complete;
    int status;
    long long submitTime;

    unsigned long long generation;
    struct SmppPendingDeliver* next;
} SmppPendingDeliver;

/* The client receive callback: an inbound message or receipt from an SMSC.
 * message: UTF-8 text when binary is 0, else hexadecimal. options: PDULINK_OPTIONS_SIZE bytes
 * that the callback may extend; when it returns a positive value and the buffer then holds
 * "SMSCMsgId=<id>", that id answers a submit_sm or data_sm. A negative result means the gateway
 * could not store the message: the PDU is answered with command_status -result (for example
 * -0x64, ESME_RX_T_APPN) and an empty message_id, so the SMSC offers it again; this holds for
 * messages taken through the receive queue as well. */
typedef int (*SmppReceiveCallback)(const char* section, const char* source, const char* destination,
                                   int protocolId, int dataCoding, const char* udhHex,
                                   const char* message, unsigned flags, int binary,
                                   const char* receiptMessageId, char* options);

/* The server receive callback: a submission from a client bound to the gateway. Returns 0 to
 * accept (with the message id written to messageIdOut, PDULINK_MESSAGE_ID_SIZE bytes) or an SMPP
 * error code to reject. */
typedef int (*SmppServerReceiveCallback)(const char* clientIp, const char* clientName,
                                         const char* source, const char* destination,
                                         int protocolId, int dataCoding, const char* udhHex,
                                         const char* message, unsigned flags, int binary,
                                         const char* receiptedMessageId, char* messageIdOut,
                                         const char* options);

/* The server activity callback: event 0 = a PDU arrived from the bound client, 1 = it unbound. */
typedef void (*SmppServerActivityCallback)(int socket, int event);

/* ---- Client (ESME) side ------------------------------------------------------------------ */
PDULINK_API int SMPPConnect(int socket, const char* routeName, const char* host, int port);
PDULINK_API int SMPPBind(int socket, SslSession* tls, const char* section, int interfaceVersion,
                         unsigned bindCommandId, const char* systemId, const char* password,
                         const char* systemType);
/* messageId: PDULINK_MESSAGE_ID_SIZE bytes; on entry the receipted message id of a forwarded
 * receipt (or ""), on return the SMSC's message_id ("" when none). */
PDULINK_API int SMPPSubmitMessage(int socket, SslSession* tls, const char* section, int reserved,
                                  const char* source, const char* destination, int protocolId,
                                  int dataCoding, const char* udhHex, const char* message,
                                  unsigned flags, int binary, char* messageId,
                                  const char* gatewayMessageId, const char* options);
PDULINK_API int SMPPEnquireLink(int socket, SslSession* tls, const char* section, int reserved);
PDULINK_API int SMPPUnbind(int socket, SslSession* tls, const char* section, int reserved);
PDULINK_API int SMPPYield(int socket, SslSession* tls, const char* section, int reserved,
                          int timeoutSeconds, int* linkError);
PDULINK_API const char* SMPPErrorText(int code);
PDULINK_API int SMPPCheckLinkStatus(int socket, SslSession* tls, const char* section);
PDULINK_API int SMPPSetDebugMode(int flag);
PDULINK_API void SMPPSetReceiveMessageCallback(SmppReceiveCallback callback);

/* ---- Asynchronous window and receive queue ------------------------------------------------ */
PDULINK_API int SMPPSubmitMessageAsync(int socket, SslSession* tls, const char* section,
                                       int reserved, const char* source, const char* destination,
                                       int protocolId, int dataCoding, const char* udhHex,
                                       const char* message, unsigned flags, int binary,
                                       const char* receiptedMessageId, const char* unused,
                                       const char* options, SmppPendingSubmit* record);
PDULINK_API int SMPPReceiveFromAsyncQ(const char* section);

/* ---- Server side (the gateway's SMPP server for client applications) ----------------------- */
/* systemId: PDULINK_SYSTEM_ID_SIZE bytes, password: PDULINK_PASSWORD_SIZE bytes. The sequence is
 * handed back to SMPPServerAcceptLogin / SMPPServerRejectLogin unchanged. interfaceVersion may be
 * NULL. The sequence is the bind's sequence_number as a host-order value. */
PDULINK_API int SMPPServerWaitForLogin(int socket, SslSession* tls, int timeoutSeconds,
                                       char* systemId, char* password, unsigned* sequence,
                                       unsigned* commandId, unsigned char* interfaceVersion);
PDULINK_API int SMPPServerAcceptLogin(int socket, SslSession* tls, unsigned sequence,
                                      unsigned bindCommandId, int interfaceVersion);
PDULINK_API int SMPPServerRejectLogin(int socket, SslSession* tls, unsigned sequence,
                                      unsigned bindCommandId);
PDULINK_API int SMPPServerYield(int socket, SslSession* tls, int timeoutSeconds,
                                const char* clientName, int* linkError);
PDULINK_API int SMPPServerEnquireLink(int socket, SslSession* tls, const char* clientName);
PDULINK_API int SMPPServerSubmitMessageNew(int socket, SslSession* tls, const char* clientName,
                                           const char* source, const char* destination,
                                           int protocolId, int dataCoding, const char* udhHex,
                                           const char* message, unsigned flags, int binary,
                                           const char* receiptedMessageId, const char* unused,
                                           const char* options, SmppPendingDeliver* record);
PDULINK_API int SMPPServerSubmitMessage(int socket, SslSession* tls, const char* clientName,
                                        const char* source, const char* destination, int protocolId,
                                        int dataCoding, const char* udhHex, const char* message,
                                        unsigned flags, int binary, const char* receiptedMessageId,
                                        const char* unused, const char* options);
PDULINK_API void SMPPServerSetReceiveMessageCallback(SmppServerReceiveCallback callback);
PDULINK_API void SMPPServerSetActivityCallback(SmppServerActivityCallback callback);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* The settings the library reads, for the program's settings check (data only). */
#include "smpp/setting_keys.h"
#endif

#endif /* MSGRELAY_PDULINK_H */
