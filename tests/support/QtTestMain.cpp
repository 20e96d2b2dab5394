// Widget tests need one application object for the whole run; fetches on the
// GUI thread keep it processing events as the program does.
#include <QApplication>

#include <gtest/gtest.h>

#include "TestHome.h"
#include "net/FetchSettings.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/Translations.h"
#include "session/SessionState.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    InstallQtTranslations();
    InitGuiThread();
    SetFetchWaitHook(ProcessGuiEventsOnGuiThread);
    ::testing::InitGoogleTest(&argc, argv);
    UseTestHome();
    InitSessionState();
    return RUN_ALL_TESTS();
}
