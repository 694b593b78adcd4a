#pragma once

#include <functional>
#include <memory>
#include <mutex>

class QObject;

// Where a handler that may be called on any thread, even after its object is gone, posts what
// the object is to do on its own thread. The object closes the gate first thing in its
// destructor: a post and the close exclude each other, so nothing is posted to an object on
// its way out, and what was posted before the close is dropped on arrival.
class PostGate : public std::enable_shared_from_this<PostGate> {
  public:
    static std::shared_ptr<PostGate> For(QObject* target);

    // Any thread. Runs step on the target's thread if the gate is still open then.
    void Post(std::function<void()> step);
    // The target's thread, before the target goes.
    void Close();

  private:
    explicit PostGate(QObject* target) : target_(target) {}

    std::mutex mutex_;
    QObject* target_;
};
