/*
 * Installs a filter object as the target's child, so it is deleted with the target and passes only
 * the target's events to the hook.
 */
#include "platform/gui/EventHook.h"

#include <QEvent>

namespace {

class EventHook : public QObject {
public:
    EventHook(QObject* target, std::function<bool(QEvent*)> hook) : QObject(target), hook_(std::move(hook)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An empty hook lets every event through to the target.
        if (watched == parent() && hook_)
            return hook_(event);
        return false;
    }

private:
    std::function<bool(QEvent*)> hook_;
};

}  // namespace

void InstallEventHook(QObject* target, std::function<bool(QEvent*)> hook) {
    if (!target)
        return;
    target->installEventFilter(new EventHook(target, std::move(hook)));
}
