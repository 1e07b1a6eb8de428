/*
 * Provides a custom OpenSSL BIO that carries TLS records over a caller's socket with send and
 * recv. Each BIO holds a SocketBioState with the fd and a noWait switch; NewSocketBio attaches it,
 * and SocketDestroy deletes it when OpenSSL frees the BIO. Reads and writes set OpenSSL's retry
 * flags on EAGAIN, EWOULDBLOCK or EINTR, so that SSL_get_error reports WANT_READ or WANT_WRITE and
 * the caller can poll. The ctrl handler reports BIO_NOCLOSE, so the BIO never closes the fd.
 */
#include "tlsshim/socket_bio.h"

#include <sys/socket.h>

#include <cerrno>
#include <new>

namespace msgrelay::tlsshim {
namespace {

struct SocketBioState {
    int fd = -1;
    bool noWait = false;
};

SocketBioState* StateOf(BIO* bio) {
    return static_cast<SocketBioState*>(BIO_get_data(bio));
}

bool ShouldRetry(int error) {
    // EINTR counts as a retry, so an interrupted call surfaces as a WANT_READ or WANT_WRITE, and
    // the caller waits and calls again.
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int SocketWrite(BIO* bio, const char* data, int length) {
    const SocketBioState* state = StateOf(bio);
    // The flags are cleared first so that a retry flag from an earlier call is not read as
    // belonging to this one.
    BIO_clear_retry_flags(bio);
    if (state == nullptr || length < 0) {
        return -1;
    }
    // MSG_DONTWAIT makes this one send non-blocking even on a blocking socket, and only while
    // noWait is set.
    const int flags = MSG_NOSIGNAL | (state->noWait ? MSG_DONTWAIT : 0);
    const ssize_t sent = send(state->fd, data, static_cast<size_t>(length), flags);
    if (sent < 0 && ShouldRetry(errno)) {
        BIO_set_retry_write(bio);
    }
    // A negative result is passed through as the BIO's failure; the count fits in an int because
    // `length` was one.
    return static_cast<int>(sent);
}

int SocketRead(BIO* bio, char* data, int length) {
    const SocketBioState* state = StateOf(bio);
    BIO_clear_retry_flags(bio);
    if (state == nullptr || length < 0) {
        return -1;
    }
    // With flags of 0, recv blocks or not according to the socket's own mode.
    const ssize_t received = recv(state->fd, data, static_cast<size_t>(length), 0);
    if (received == 0) {
        // The record layer asks BIO_eof() to tell an orderly end of stream from an error.
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    } else if (received < 0 && ShouldRetry(errno)) {
        BIO_set_retry_read(bio);
    }
    return static_cast<int>(received);
}

int SocketPuts(BIO* bio, const char* text) {
    int length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return SocketWrite(bio, text, length);
}

long SocketCtrl(BIO* bio, int command, long /*number*/, void* pointer) {
    const SocketBioState* state = StateOf(bio);
    switch (command) {
        case BIO_C_GET_FD:
            if (state == nullptr) {
                return -1;
            }
            if (pointer != nullptr) {
                *static_cast<int*>(pointer) = state->fd;
            }
            return state->fd;
        case BIO_CTRL_EOF:
            return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
        case BIO_CTRL_GET_CLOSE:
            // Because NOCLOSE is reported, freeing the BIO never closes the fd. BIO_CTRL_SET_CLOSE
            // is answered with 1 but changes nothing.
            return BIO_NOCLOSE;
        // A flush has nothing to do, since writes go straight to send.
        case BIO_CTRL_FLUSH:
        case BIO_CTRL_DUP:
        case BIO_CTRL_SET_CLOSE:
            return 1;
        default:
            // Any other command gets 0, which OpenSSL treats as unsupported.
            return 0;
    }
}

int SocketCreate(BIO* bio) {
    BIO_set_data(bio, nullptr);
    // The BIO stays uninitialised until NewSocketBio attaches a state.
    BIO_set_init(bio, 0);
    return 1;
}

int SocketDestroy(BIO* bio) {
    // Deleting a null pointer does nothing, so a BIO that never received a state is also handled.
    delete StateOf(bio);
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 0);
    return 1;
}

// One method table for the life of the process: sessions may outlive sslTermLib.
const BIO_METHOD* SocketMethod() {
    // This function-local static is built once, even with concurrent callers, and is never freed.
    // If building fails it stays null for the rest of the process, and every NewSocketBio then
    // returns null.
    static BIO_METHOD* const method = [] {
        BIO_METHOD* created = BIO_meth_new(
            BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "msgrelay socket");
        if (created == nullptr) {
            return created;
        }
        if (BIO_meth_set_write(created, SocketWrite) != 1 ||
            BIO_meth_set_read(created, SocketRead) != 1 ||
            BIO_meth_set_puts(created, SocketPuts) != 1 ||
            BIO_meth_set_ctrl(created, SocketCtrl) != 1 ||
            BIO_meth_set_create(created, SocketCreate) != 1 ||
            BIO_meth_set_destroy(created, SocketDestroy) != 1) {
            BIO_meth_free(created);
            return static_cast<BIO_METHOD*>(nullptr);
        }
        return created;
    }();
    return method;
}

}  // namespace

BIO* NewSocketBio(int fd) {
    const BIO_METHOD* method = SocketMethod();
    if (method == nullptr) {
        return nullptr;
    }
    // A new BIO starts with noWait off; only SetSocketBioNoWait turns it on.
    auto* state = new (std::nothrow) SocketBioState{fd, false};
    if (state == nullptr) {
        return nullptr;
    }
    BIO* bio = BIO_new(method);
    if (bio == nullptr) {
        delete state;
        return nullptr;
    }
    BIO_set_data(bio, state);
    BIO_set_init(bio, 1);
    return bio;
}

void SetSocketBioNoWait(BIO* bio, bool noWait) {
    if (SocketBioState* state = StateOf(bio); state != nullptr) {
        state->noWait = noWait;
    }
}

}  // namespace msgrelay::tlsshim
