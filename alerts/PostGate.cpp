/*
 * Queues steps to the target's thread and checks under the mutex, at posting and again on arrival,
 * that the target is still there.
 */
#include "alerts/PostGate.h"

#include <QMetaObject>
#include <QObject>

std::shared_ptr<PostGate> PostGate::For(QObject* target) {
    return std::shared_ptr<PostGate>(new PostGate(target));
}

void PostGate::Post(std::function<void()> step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!target_)
        return;
    QMetaObject::invokeMethod(
        target_,
        [gate = shared_from_this(), step = std::move(step)] {
            // The lock is let go before step runs, so step may itself call Post or Close without a
            // deadlock.
            bool open = false;
            {
                std::lock_guard<std::mutex> lock(gate->mutex_);
                open = gate->target_ != nullptr;
            }
            if (open)
                step();
        },
        Qt::QueuedConnection);
}

void PostGate::Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = nullptr;
}
