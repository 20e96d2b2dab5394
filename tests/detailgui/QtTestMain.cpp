// Widget tests need one application object for the whole run.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/SessionState.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    InitSessionState();
    return RUN_ALL_TESTS();
}
