#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "alerts/Alert.h"

// Somewhere an alert goes. Send never waits: the channel works on the event loop and tells the
// outcome through done, once, when it knows it (ok, or why not).
class AlertChannel : public QObject {
    Q_OBJECT
  public:
    using Done = std::function<void(bool ok, const QString& why)>;

    explicit AlertChannel(QObject* parent = nullptr) : QObject(parent) {}

    // "webhook", "команда", "рабочий стол": for what is told about it.
    virtual QString Name() const = 0;
    virtual void Send(const Alert& alert, Done done = {}) = 0;
};
