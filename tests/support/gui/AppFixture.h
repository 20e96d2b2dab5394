#pragma once
// A fresh main window per test, with background tasks captured instead of
// started, so a test sees which routines would run and runs them itself.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "catalogue/gui/MainWindow.h"
#include "catalogue/gui/MainWindowEvents.h"
#include "platform/Tasks.h"
#include "session/SessionState.h"
#include "tests/support/gui/GuiEvents.h"

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InitSessionState();
        WithSession([](SessionState& s) { s = SessionState{}; });
        InitSessionState();
        SetTaskStarterForTesting([this](std::function<void()> routine) { started.push_back(std::move(routine)); });
        window = std::make_unique<MainWindow>();
        ConnectMainWindowEvents(*window);
    }
    void TearDown() override {
        window.reset();
        SetTaskStarterForTesting(nullptr);
    }

    // How many captured tasks run the free function f.
    int CountStarted(void (*f)()) const {
        int count = 0;
        for (const auto& routine : started) {
            auto* target = routine.target<void (*)()>();
            if (target && *target == f)
                ++count;
        }
        return count;
    }

    std::unique_ptr<MainWindow> window;
    std::vector<std::function<void()>> started;
};
