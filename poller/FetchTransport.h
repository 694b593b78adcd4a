#pragma once

#include <functional>
#include <utility>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "poller/FetchOutcome.h"

// One way of asking the site for the page. The fetch cycle starts it and owns the text and the
// end of every fetch; the transport only hands on what arrives and says when it failed.
class FetchTransport : public QObject {
  public:
    // What a transport tells the cycle while a fetch runs.
    struct Sink {
        std::function<void()> restart;                // the answer begins; drop what came
        std::function<void(const QByteArray&)> take;  // more of the page
        std::function<void()> complete;               // the answer ended: what came is the page
        std::function<void(const FetchCause&)> fail;
    };

    FetchTransport(Sink sink, QObject* parent) : QObject(parent), sink_(std::move(sink)) {}

    // Asks once; what comes goes to the sink.
    virtual void Start() = 0;
    // Lets go of the connection or the answer without a word to the sink.
    virtual void Close() = 0;
    // After a fetch that failed or timed out: the next one does not queue behind it.
    virtual void Forget() {}
    // Where the page is coming from now, redirects followed; empty where there is no URL.
    virtual QString PageUrl() const { return {}; }

  protected:
    const Sink sink_;
};
