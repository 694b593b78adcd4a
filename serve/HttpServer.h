#pragma once

#include <string>

#include <QString>
#include <QThread>

#include "platform/MonotonicClock.h"
#include "serve/HttpResponder.h"

// The HTTP responder on a thread of its own, so that no client, however slow or many, holds
// up a fetch: the poller's thread only feeds what is served, under its own short lock. The
// answerer runs on that thread.
class HttpServer {
  public:
    explicit HttpServer(HttpAnswerer answerer, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and serves; false with error set when the address is taken or cannot be bound.
    bool Listen(const std::string& host, unsigned port, QString& error);
    quint16 Port() const;
    int PeakConnections() const;

  private:
    SystemMonotonicClock clock_;
    QThread thread_;
    HttpResponder* responder_ = nullptr;  // lives on thread_
};
