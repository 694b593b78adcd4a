/*
 * Runs the server side of TLS over a socket, with results shaped like those of read() and write().
 * A TlsContext loads the certificate and key once, and a TlsSession made from it serves one
 * connection. Handshake() has to return 1 before data flows; Read() and Write() then pass
 * OpenSSL's result through Outcome(), which sets errno and records the poll event to wait for
 * before the call is repeated.
 */
#include "tools/contest_site/TlsLayer.h"

#include <errno.h>
#include <poll.h>

#include <cstring>
#include <stdexcept>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

std::string OpenSslReason() {
    std::string reason;
    // Empties the queue, so an old error is not reported with a later failure.
    for (unsigned long e; (e = ERR_get_error()) != 0;) {
        char text[256];
        ERR_error_string_n(e, text, sizeof text);
        if (!reason.empty())
            reason += "; ";
        reason += text;
    }
    return reason.empty() ? std::string("unknown TLS error") : reason;
}

}  // namespace

TlsContext::TlsContext(const std::string& certificateFile, const std::string& keyFile) {
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_)
        throw std::runtime_error("TLS: " + OpenSslReason());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // A client that drops the connection without close_notify ends the stream like a FIN.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Write() may accept part of the data, and a repeated call may pass the same bytes from
    // another address.
    SSL_CTX_set_mode(ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx_, certificateFile.c_str()) != 1) {
        const std::string why = OpenSslReason();
        // A constructor that throws gets no destructor call, so the context is freed here.
        SSL_CTX_free(ctx_);
        throw std::runtime_error("--tls: certificate " + certificateFile + ": " + why);
    }
    if (SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx_) != 1) {
        const std::string why = OpenSslReason();
        SSL_CTX_free(ctx_);
        throw std::runtime_error("--tls: key " + keyFile + ": " + why);
    }
}

TlsContext::~TlsContext() {
    SSL_CTX_free(ctx_);
}

TlsSession::TlsSession(const TlsContext& context, int fd)
    : ssl_(SSL_new(context.get())), readWaits_(POLLIN), writeWaits_(POLLOUT) {
    if (!ssl_ || SSL_set_fd(ssl_, fd) != 1) {
        const std::string why = OpenSslReason();
        SSL_free(ssl_);
        throw std::runtime_error("TLS: " + why);
    }
    SSL_set_accept_state(ssl_);
}

TlsSession::~TlsSession() {
    SSL_free(ssl_);
}

// Needs errno and the error queue cleared before the OpenSSL call, as the callers do. waits can
// differ from idle: a read may have to wait for POLLOUT.
ssize_t TlsSession::Outcome(int result, short& waits, short idle) {
    if (result > 0) {
        waits = idle;
        return result;
    }
    const int error = SSL_get_error(ssl_, result);
    switch (error) {
        case SSL_ERROR_WANT_READ:
            waits = POLLIN;
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_WANT_WRITE:
            waits = POLLOUT;
            errno = EAGAIN;
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return 0;
        case SSL_ERROR_SYSCALL:
            // errno tells the socket's failure; none means the peer just went away.
            if (errno == 0)
                return 0;
            reason_ = std::strerror(errno);
            return -1;
        default:
            reason_ = OpenSslReason();
            errno = EPROTO;
            return -1;
    }
}

// Gives 1 when done, 0 to wait and call again, -1 on failure. The event to wait for is in
// readWaits_, even when it is POLLOUT.
int TlsSession::Handshake() {
    ERR_clear_error();
    errno = 0;
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
        readWaits_ = POLLIN;
        return 1;
    }
    const ssize_t n = Outcome(result, readWaits_, POLLIN);
    if (n < 0 && errno == EAGAIN)
        return 0;
    // The peer left before the handshake ended; errno 0 tells this from a socket error.
    if (n == 0) {
        reason_ = "closed";
        errno = 0;
    }
    return -1;
}

ssize_t TlsSession::Read(char* buffer, std::size_t size) {
    ERR_clear_error();
    errno = 0;
    return Outcome(SSL_read(ssl_, buffer, static_cast<int>(size)), readWaits_, POLLIN);
}

ssize_t TlsSession::Write(const char* data, std::size_t size) {
    ERR_clear_error();
    errno = 0;
    return Outcome(SSL_write(ssl_, data, static_cast<int>(size)), writeWaits_, POLLOUT);
}

void TlsSession::Shutdown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    ERR_clear_error();
    // Sends close_notify without waiting for the peer's.
    SSL_shutdown(ssl_);
}
