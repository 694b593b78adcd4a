#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

struct ssl_ctx_st;
struct ssl_st;

// The site's side of TLS, on non-blocking sockets inside its poll loop: one context holding the
// certificate chain and key, one session per connection.
class TlsContext {
  public:
    // Throws std::runtime_error with OpenSSL's reason when a file cannot be read or the key
    // does not fit the certificate.
    TlsContext(const std::string& certificateFile, const std::string& keyFile);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    ssl_ctx_st* get() const { return ctx_; }

  private:
    ssl_ctx_st* ctx_ = nullptr;
};

// Read and Write answer like recv and send: a count, 0 for the peer's end, or -1 with errno
// (EAGAIN while TLS waits for the socket, EPROTO for a TLS failure, told by Reason). What each
// waits for, POLLIN or POLLOUT, is what the poll loop must watch for it.
class TlsSession {
  public:
    TlsSession(const TlsContext& context, int fd);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The server's handshake: 1 done, 0 to be called again when ReadWaitsFor is ready, -1
    // failed (Reason says why; errno is 0 for a peer that went away in order).
    int Handshake();
    ssize_t Read(char* buffer, std::size_t size);
    ssize_t Write(const char* data, std::size_t size);
    // Sends close_notify once, without waiting for the peer's.
    void Shutdown();

    short ReadWaitsFor() const { return readWaits_; }
    short WriteWaitsFor() const { return writeWaits_; }
    const std::string& Reason() const { return reason_; }

  private:
    // Maps the result of an SSL call to the recv convention; waits is the slot to update.
    ssize_t Outcome(int result, short& waits, short idle);

    ssl_st* ssl_ = nullptr;
    short readWaits_;
    short writeWaits_;
    bool shutDown_ = false;
    std::string reason_;
};
