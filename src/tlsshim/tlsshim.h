/* tlsshim: TLS sessions and certificates over OpenSSL 3 (libtlsshim.so), loaded at run time by
 * both deliverables. TLS counts as available only when the library loads and every entry point
 * below resolves; the library exports nothing else.
 *
 * The server certificate and key are PEM files in the private data directory:
 * "SSLSERVER.CRT" (the certificate, optionally followed by its intermediates) and
 * "SSLSERVER.KEY" (unencrypted, mode 0600); their names match without regard to case. Client
 * sessions verify the peer's chain and host name by default, against the system's trust store
 * or the PEM bundle named by [SMSGW] TLSCAFile (read by sslInitLib; a relative path is taken
 * from the program-data directory; when it cannot be loaded, sessions that verify fail with
 * that reason). [SMSGW] TLSVerifyPeer set to a false value (read at each sslInitSession), or
 * the flag SSL_SESSION_NO_VERIFY of one session, turns verification off. TLS 1.2 is the
 * lowest version spoken.
 *
 * Sessions work on blocking and non-blocking sockets. A handshake switches the socket to
 * non-blocking mode for its duration (each step waits at most 30 seconds) and restores the
 * caller's mode. No call raises SIGPIPE. A peer that closes its socket without a close notify
 * ends the session as one that sends it does. */
#ifndef MSGRELAY_TLSSHIM_H
#define MSGRELAY_TLSSHIM_H

#ifdef __cplusplus
extern "C" {
#endif

#define TLSSHIM_API __attribute__((visibility("default")))

typedef struct SslSession SslSession;

#define SSL_SESSION_NO_VERIFY 0x1u
#define SSL_RECV_WOULD_BLOCK (-2)

/* Non-zero when TLS can be used. Reads the settings above. Safe to call more than once. */
TLSSHIM_API int sslInitLib(void);
TLSSHIM_API void sslTermLib(void);

/* Non-zero when a server certificate and its key are installed and belong together. */
TLSSHIM_API int sslServerCertExists(void);
/* Non-zero when the installed server certificate was issued by someone else (not
 * self-signed). */
TLSSHIM_API int sslSignedCertExists(void);
/* Makes a new RSA 2048 key and a self-signed certificate for `commonName` (also its DNS
 * subject alternative name) valid `validDays` days, and installs both. Non-zero on success;
 * otherwise `errorText` says why. */
TLSSHIM_API int sslGenerateCertificate(const char* commonName, unsigned validDays, char* errorText,
                                       unsigned errorSize);

/* Client handshake on a connected socket. `hostName` is verified against the certificate and
 * sent as SNI (NULL or "" only with SSL_SESSION_NO_VERIFY). NULL on failure, with the reason in
 * `diagnostic`. */
TLSSHIM_API SslSession* sslInitSession(int socket, const char* hostName, unsigned flags,
                                       char* diagnostic, unsigned diagnosticSize);
/* Server handshake on an accepted socket with the installed certificate. NULL on failure, with
 * the reason in `errorText` (up to 2048 bytes are useful). */
TLSSHIM_API SslSession* sslAcceptSession(int socket, char* errorText, unsigned errorSize);

/* Sends all `length` bytes (waiting on a non-blocking socket). Returns `length`, or -1. */
TLSSHIM_API int sslSend(SslSession* session, const void* buffer, int length);
/* Bytes received (> 0), 0 when the peer closed the session, -1 on error, or
 * SSL_RECV_WOULD_BLOCK on a non-blocking socket with no application data yet. */
TLSSHIM_API int sslRecv(SslSession* session, void* buffer, int length);
/* Decrypted bytes waiting to be read: callers read these before polling the socket. */
TLSSHIM_API int sslDataPending(SslSession* session);
/* Ends the session (close notify without waiting) and frees it. The caller closes the socket
 * afterwards. NULL is ignored. */
TLSSHIM_API void sslFreeSession(SslSession* session);

#ifdef __cplusplus
}
#endif

#endif /* MSGRELAY_TLSSHIM_H */
