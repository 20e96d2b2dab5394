#include "update/gui/TrayUpdateCheck.h"

#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "update/UpdateCheck.h"
#include "update/UpdatePageSource.h"

namespace {

// The fetch runs here on the GUI thread; the program's fetch wait hook keeps
// the windows painting meanwhile.
void CheckForUpdateFetching(std::function<std::optional<Text>()> fetchUpdatePage) {
    UpdateServices services;
    services.fetchUpdatePage = std::move(fetchUpdatePage);
    services.askYesNo = [](const Text& question, const Text& title) {
        return ShowMessageBox(question, title, MessageIcon::None, MessageButtons::YesNo) == MessageAnswer::Yes;
    };
    services.showMessage = [](const Text& text, const Text& title) {
        ShowMessageBox(text, title, MessageIcon::None, MessageButtons::Ok);
    };
    services.openWithShell = [](const Text& address) { OpenWithShell(address); };
    CheckForUpdateWith(services);
}

}  // namespace

void CheckForUpdate() { CheckForUpdateFetching(FetchUpdatePageFromSite()); }

void CheckForUpdateAt(const Text& pageAddress) { CheckForUpdateFetching(FetchUpdatePageFrom(pageAddress)); }
