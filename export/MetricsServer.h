#pragma once

#include <memory>

#include <QString>
#include <QThread>

#include "export/MetricsResponder.h"

// The /metrics endpoint on a thread of its own, so that no client, however slow or many,
// holds up a fetch: the poller's thread only feeds the metrics, under their short lock.
class MetricsServer {
  public:
    explicit MetricsServer(const PollerMetrics& metrics, MetricsLimits limits = {});
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Binds and serves; false with error set when the address is taken or cannot be bound.
    bool Listen(const MetricsAddress& address, QString& error);
    quint16 Port() const;
    int PeakConnections() const;

  private:
    QThread thread_;
    MetricsResponder* responder_ = nullptr;  // lives on thread_
};
