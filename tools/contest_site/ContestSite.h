#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/contest_site/SiteOptions.h"
#include "tools/contest_site/Standings.h"

class TlsContext;

// The stand-in contest site: one thread, one poll() loop over the listening socket and every
// open connection, so a slow or silent client never holds up the others. With a certificate
// and key in the options it speaks TLS on every connection.
class ContestSite {
  public:
    // Throws std::runtime_error with the reason when the certificate or key cannot be used.
    ContestSite(const SiteOptions& options, std::FILE* log);
    ~ContestSite();
    ContestSite(const ContestSite&) = delete;
    ContestSite& operator=(const ContestSite&) = delete;

    // Binds 127.0.0.1 and listens; gives the port. Throws std::runtime_error with the reason.
    std::uint16_t Listen();

    // Serves until stopFd becomes readable, then closes every connection.
    void Run(int stopFd);

  private:
    using Clock = std::chrono::steady_clock;
    struct Connection;

    void Accept(Clock::time_point now);
    void OnHandshake(Connection& c, Clock::time_point now);
    void OnReadable(Connection& c, Clock::time_point now);
    void OnWritable(Connection& c, Clock::time_point now);
    void OnDue(Connection& c, Clock::time_point now);
    void HandleRequest(Connection& c, Clock::time_point now);
    void StartAnswer(Connection& c, std::string answer, const Behaviour& behaviour,
                     Clock::time_point now);
    void FinishSending(Connection& c, Clock::time_point now);
    void Reset(Connection& c);
    void Close(Connection& c);
    void Log(const std::string& line);
    // recv and send, through TLS when the site speaks it.
    ssize_t Receive(Connection& c, char* buffer, std::size_t size);
    ssize_t Transmit(Connection& c, const char* data, std::size_t size);
    // The reason of the failure a Receive or Transmit just gave.
    std::string Why(const Connection& c, int error) const;

    SiteOptions options_;
    Behaviour behaviour_;
    std::uint64_t seed_;
    StandingsWalk walk_;
    bool firstPage_ = true;
    bool redirected_ = false;
    std::uint64_t garbageCount_ = 0;
    std::unique_ptr<TlsContext> tls_;
    std::FILE* log_;
    int listenFd_ = -1;
    int plugFd_ = -1;
    std::uint16_t port_ = 0;
    Clock::time_point acceptPausedUntil_{};
    std::vector<std::unique_ptr<Connection>> connections_;
};
