// The update page as any server might answer, and what the check makes of
// it: the question it would ask and whether the address may go to the shell.

#include "fuzz/FuzzInput.h"
#include "update/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Text page = BytesToText(Bytes(reinterpret_cast<const char*>(data), size));
    const UpdateOffer offer = ReadUpdatePage(page);
    for (const Text* part : {&offer.newVersion, &offer.downloadAddress, &offer.notes})
        FUZZ_CHECK(page.find(*part) != Text::npos);
    (void)IsNewerVersion(offer.newVersion, CurrentVersion());
    (void)ComposeUpdateQuestion(CurrentVersion(), offer.newVersion, offer.notes);
    if (IsShellOpenable(offer.downloadAddress)) {
        const Text head = ToLower(offer.downloadAddress.substr(0, 8));
        FUZZ_CHECK(head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0);
    }

    // The whole check, answering yes to the question: only a web address
    // may ever reach the shell.
    UpdateServices services;
    services.fetchUpdatePage = [&page] { return page; };
    services.askYesNo = [](const Text&, const Text&) { return true; };
    services.showMessage = [](const Text&, const Text&) {};
    services.openWithShell = [](const Text& address) { FUZZ_CHECK(IsShellOpenable(address)); };
    CheckForUpdateWith(services);
    return 0;
}
