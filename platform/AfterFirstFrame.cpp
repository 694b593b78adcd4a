/*
 * Delays a callback until the windows now on show have been exposed. AfterFirstFrame gives every
 * waiting window an ExposeWatcher, and all of them share one Pending counter. A watcher reports
 * once, on its window's first expose or on its own destruction, and the report that brings the
 * counter to zero queues the callback on the event loop.
 */
#include "platform/AfterFirstFrame.h"

#include <memory>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

// What the windows still wait for; shared by their watchers, the last one done runs it.
struct Pending {
    int windows = 0;
    std::function<void()> then;

    void OneDone() {
        if (--windows > 0)
            return;
        // Queued behind the expose, whose paint comes first.
        QTimer::singleShot(0, qApp, std::move(then));
    }
};

class ExposeWatcher : public QObject {
  public:
    // The widget owns the watcher as its QObject parent, so destroying the widget destroys the
    // watcher and thereby reports it.
    ExposeWatcher(QWidget& window, std::shared_ptr<Pending> pending)
        : QObject(&window), window_(window.windowHandle()), pending_(std::move(pending)) {
        window_->installEventFilter(this);
    }
    ~ExposeWatcher() override { Done(); }

    // An Expose event also arrives when a window stops being exposed, hence the isExposed test.
    // Returning false lets the event go on to the window, which still has to paint.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed())
            Done();
        return false;
    }

  private:
    void Done() {
        if (!pending_)
            return;
        // The QPointer is null if the native window went before the watcher did.
        if (window_)
            window_->removeEventFilter(this);
        // Emptying pending_ first makes a later Done, such as the destructor's after an expose, do
        // nothing, so no window is counted twice.
        std::exchange(pending_, nullptr)->OneDone();
    }

    QPointer<QWindow> window_;
    std::shared_ptr<Pending> pending_;
};

}  // namespace

void AfterFirstFrame(std::function<void()> then) {
    auto pending = std::make_shared<Pending>();
    pending->then = std::move(then);
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowHandle() && !w->windowHandle()->isExposed())
            shown << w;
    // The extra one stands for this function itself and is given back in the last line, so the
    // callback cannot be queued while watchers are still being made. With two windows the count
    // goes 3, 2, then 1 and 0 as they are exposed; with none it goes from 1 straight to 0.
    pending->windows = static_cast<int>(shown.size()) + 1;
    for (QWidget* w : shown)
        new ExposeWatcher(*w, pending);
    pending->OneDone();
}
