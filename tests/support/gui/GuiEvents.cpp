/*
 * Pumps the Qt event loop for tests, either until a condition holds or for a fixed number of
 * passes.
 */
#include "GuiEvents.h"

#include <QCoreApplication>

#include "tests/support/Waiting.h"

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return WaitUntil(done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

void DrainEvents(int rounds) {
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents();
}
