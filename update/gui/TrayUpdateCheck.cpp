#include "update/gui/TrayUpdateCheck.h"

#include "platform/gui/GuiThread.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "update/UpdateCheck.h"
#include "update/UpdatePageSource.h"

namespace {

// The fetch runs here on the GUI thread; the program's fetch wait hook keeps
// the windows painting meanwhile.
// Every step of the check is the GUI thread's: a box a task asked for would
// return before the user answered.
void CheckForUpdateFetching(std::function<std::optional<Text>()> fetchUpdatePage) {
    MOCHUAN_CHECK_GUI_THREAD();
    UpdateServices services;
    services.fetchUpdatePage = std::move(fetchUpdatePage);
    services.askYesNo = [](const Text& question, const Text& title) {
        MOCHUAN_CHECK_GUI_THREAD();
        return ShowMessageBox(question, title, MessageIcon::None, MessageButtons::YesNo) == MessageAnswer::Yes;
    };
    services.showMessage = [](const Text& text, const Text& title) {
        MOCHUAN_CHECK_GUI_THREAD();
        ShowMessageBox(text, title, MessageIcon::None, MessageButtons::Ok);
    };
    services.openWithShell = [](const Text& address) {
        MOCHUAN_CHECK_GUI_THREAD();
        OpenWithShell(address);
    };
    CheckForUpdateWith(services);
}

}  // namespace

void CheckForUpdate() {
    MOCHUAN_CHECK_GUI_THREAD();
    CheckForUpdateFetching(FetchUpdatePageFromSite());
}

void CheckForUpdateAt(const Text& pageAddress) {
    MOCHUAN_CHECK_GUI_THREAD();
    CheckForUpdateFetching(FetchUpdatePageFrom(pageAddress));
}
