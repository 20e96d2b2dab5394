/*
 * Decides what the update check shows: CheckForUpdateWith fetches through the services, cuts the
 * offer with ReadUpdatePage, compares versions, and only then asks and opens.
 */
#include "update/UpdateCheck.h"

const Text& CurrentVersion() { return Ansi("1.0"); }

UpdateOffer ReadUpdatePage(const Text& page) {
    // Each field is then cut from this block only, so markers elsewhere on the page are ignored.
    const Text block = TextBetween(page, "/////", "/////");
    UpdateOffer offer;
    offer.newVersion = TextBetween(block, Ansi("新版本="), Ansi("下载地址="));
    offer.downloadAddress = TextBetween(block, Ansi("下载地址="), Ansi("更新说明="));
    offer.notes = TextBetween(block, Ansi("更新说明="), Ansi("结束"));
    return offer;
}

bool IsNewerVersion(const Text& newVersion, const Text& current) {
    // Versions compare as decimal numbers: "1.1" against "1.0" differs by 0.1 and counts as newer,
    // while an equal version gives 0 and does not.
    return TextToNumber(newVersion) - TextToNumber(current) > 1e-7;
}

Text ComposeUpdateQuestion(const Text& current, const Text& newVersion, const Text& notes) {
    return Concat({Ansi("当前版本："), current, Ansi("\r\n新版本："), newVersion, Ansi("\r\n更新说明："), notes,
                   Ansi("\r\n是否下载新版本")});
}

bool IsShellOpenable(const Text& address) { return IsWebAddress(address); }

const Text& UpdateServerUnreachableText() { return Ansi("无法连接更新服务器，请稍后再试"); }

void CheckForUpdateWith(const UpdateServices& services) {
    const std::optional<Text> page = services.fetchUpdatePage();
    if (!page) {
        services.showMessage(UpdateServerUnreachableText(), Ansi("检查更新"));
        return;
    }
    const UpdateOffer offer = ReadUpdatePage(*page);
    if (!IsNewerVersion(offer.newVersion, CurrentVersion())) {
        services.showMessage(Ansi("作者没有发布新版本"), Ansi("检查更新"));
        return;
    }
    const Text question = ComposeUpdateQuestion(CurrentVersion(), offer.newVersion, offer.notes);
    // A No answer, or an address that IsShellOpenable rejects, ends the check with no further
    // message.
    if (services.askYesNo(question, Ansi("发现新版本")) && IsShellOpenable(offer.downloadAddress))
        services.openWithShell(offer.downloadAddress);
}
