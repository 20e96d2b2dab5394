#include "platform/gui/GuiThread.h"
#include "platform/GuiWaitGuard.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/Tasks.h"

namespace {

const QEvent::Type kUpdateEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class UpdateEvent : public QEvent {
public:
    explicit UpdateEvent(std::function<void()> update) : QEvent(kUpdateEventType), update_(std::move(update)) {}
    void Run() {
        try {
            update_();
        } catch (...) {
            // An update that throws loses itself, not the event loop.
            TraceCaughtException("GUI update");
        }
    }

private:
    std::function<void()> update_;
};

// Lives on the GUI thread and runs the queued updates. Events posted to one
// receiver from one thread are delivered in posting order.
class UpdateReceiver : public QObject {
public:
    bool event(QEvent* event) override {
        if (event->type() == kUpdateEventType) {
            static_cast<UpdateEvent*>(event)->Run();
            return true;
        }
        return QObject::event(event);
    }
};

// Guards the receiver pointer: posting and tearing down never overlap, so no
// update is ever posted to a receiver that is gone.
std::mutex gReceiverMutex;
UpdateReceiver* gReceiver = nullptr;
std::atomic<std::thread::id> gGuiThread{};

void DropReceiver() {
    UpdateReceiver* receiver;
    {
        std::lock_guard lock(gReceiverMutex);
        receiver = std::exchange(gReceiver, nullptr);
    }
    delete receiver;  // its pending events go with it
}

void StartGuiThread() { InitGuiThread(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartGuiThread)

void InitGuiThread() {
    if (!QCoreApplication::instance())
        return;
    std::lock_guard lock(gReceiverMutex);
    if (gReceiver)
        return;
    gGuiThread.store(std::this_thread::get_id());
    gReceiver = new UpdateReceiver;
    // Runs inside the application object's destructor.
    qAddPostRoutine(DropReceiver);
}

bool IsGuiThread() {
    const std::thread::id gui = gGuiThread.load();
    return gui != std::thread::id() && gui == std::this_thread::get_id();
}

void RunOnGui(std::function<void()> update) {
    if (!update)
        return;
    if (IsGuiThread()) {
        std::lock_guard lock(gReceiverMutex);
        if (!gReceiver)
            return;  // the application is being torn down
    } else {
        std::lock_guard lock(gReceiverMutex);
        if (gReceiver)
            QCoreApplication::postEvent(gReceiver, new UpdateEvent(std::move(update)));
        return;
    }
    update();
}

void RunOnGuiAndWait(std::function<void()> update) {
    if (!update)
        return;
    if (IsGuiThread()) {
        RunOnGui(std::move(update));
        return;
    }
    // The GUI thread may be waiting for the session lock this task holds.
    MOCHUAN_CHECK(HoldsNoGuiWaitLock(), "no wait for the GUI thread under the session lock");
    // Signalled when the posted update is destroyed: after it ran, or when
    // it is dropped unrun, so the wait can never outlast it.
    struct Signal {
        std::promise<void> promise;
        ~Signal() { promise.set_value(); }
    };
    auto signal = std::make_shared<Signal>();
    std::future<void> done = signal->promise.get_future();
    RunOnGui([update = std::move(update), signal] { update(); });
    signal.reset();
    done.wait();
}

struct WindowToken::State {
    std::atomic<bool> open{true};
};

WindowToken WindowToken::ForWindow(QWidget* window) {
    WindowToken token;
    token.state_ = std::make_shared<State>();
    if (window) {
        std::weak_ptr<State> weak = token.state_;
        auto close = [weak] {
            if (auto state = weak.lock())
                state->open.store(false);
        };
        QObject::connect(window, &QObject::destroyed, close);
        if (auto* dialog = qobject_cast<QDialog*>(window))
            QObject::connect(dialog, &QDialog::finished, close);
    }
    return token;
}

bool WindowToken::IsOpen() const { return state_ && state_->open.load(); }

void WindowToken::Close() const {
    if (state_)
        state_->open.store(false);
}

void RunOnWindow(const WindowToken& token, std::function<void()> update) {
    if (!token.IsOpen() || !update)
        return;
    RunOnGui([token, update = std::move(update)] {
        // Decided here, on the GUI thread, where windows close: nothing can
        // close the window between this check and the update.
        if (token.IsOpen())
            update();
    });
}

void FinishQueuedTasks() {
    MOCHUAN_CHECK_GUI_THREAD();
    // A queued routine may need the session lock to finish.
    MOCHUAN_CHECK(HoldsNoGuiWaitLock(), "no wait for tasks under the session lock");
    if (!QueuedTasksPending())
        return;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
        if (!QueuedTasksPending())
            loop.quit();
    });
    check.start(20);
    loop.exec();
}

void ProcessGuiEventsOnGuiThread() {
    // Runs while a fetch waits: every thread that wants the session lock
    // would wait for the fetch too, the GUI thread among them.
    MOCHUAN_CHECK(HoldsNoGuiWaitLock(), "no fetch under the session lock");
    if (IsGuiThread() && QCoreApplication::instance())
        QCoreApplication::processEvents();
}
