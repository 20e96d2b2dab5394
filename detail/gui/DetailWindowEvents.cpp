#include "detail/gui/DetailWindowEvents.h"

#include <memory>

#include "detail/DetailPageReader.h"
#include "detail/gui/DetailWindow.h"
#include "download/gui/AddressWindowEvents.h"
#include "net/Fetch.h"
#include "platform/Tasks.h"
#include "platform/TestSeam.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/ModalDialog.h"
#include "platform/gui/TextEdge.h"
#include "platform/gui/WindowCaption.h"

namespace {

// The size of 图片框1.
constexpr QSize kPosterBox{190, 250};

void ShowLoadingState(DetailWindow* window, const WindowToken& token) {
    RunOnWindow(token, [window] {
        window->透明标签1->hide();
        for (PictureButton* button : {window->图形按钮1, window->图形按钮2, window->图形按钮3})
            button->setEnabled(false);
    });
}

TestSeam<void()> gDetailWindowOpener;

}  // namespace

void OpenDetailWindow() {
    MOCHUAN_CHECK_GUI_THREAD();
    if (const auto opener = gDetailWindowOpener.Get()) {
        opener();
        return;
    }
    DetailWindow window;
    ConnectDetailWindowEvents(window);
    HandleDetailWindowCreated(window);
    ExecModalDialog(window);
}

void SetDetailWindowOpenerForTesting(std::function<void()> opener) { gDetailWindowOpener.Set(std::move(opener)); }

void ConnectDetailWindowEvents(DetailWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    QObject::connect(window.图形按钮1, &QAbstractButton::clicked, &window,
                     [] { OpenFormatAddressWindow(&SessionState::AddressPageUrlHdMp4); });
    QObject::connect(window.图形按钮2, &QAbstractButton::clicked, &window,
                     [] { OpenFormatAddressWindow(&SessionState::AddressPageUrlMp4); });
    QObject::connect(window.图形按钮3, &QAbstractButton::clicked, &window,
                     [] { OpenFormatAddressWindow(&SessionState::AddressPageUrl3gp); });
    QObject::connect(window.时钟1, &QTimer::timeout, &window, [&window] { TickDetailWindowTimer(window); });
    window.时钟1->start();
}

void HandleDetailWindowCreated(DetailWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    StartBackgroundTask([w = &window, token = window.token] { LoadTitleDetails(w, token); });
}

void TickDetailWindowTimer(DetailWindow& window) {
    MOCHUAN_CHECK_GUI_THREAD();
    // A picture counts as arrived when its bytes up to the first zero byte
    // are not empty, that is when its first byte is not zero.
    const Bytes& poster = window.图片框1->PictureBytes();
    const bool posterArrived = !poster.empty() && poster.front() != '\0';
    if (posterArrived || !window.编辑框1->toPlainText().isEmpty())
        window.图片框2->hide();
}

void OpenFormatAddressWindow(Text SessionState::*formatAddress) {
    MOCHUAN_CHECK_GUI_THREAD();
    WithSession([formatAddress](SessionState& s) { s.AddressPageUrl = s.*formatAddress; });
    OpenAddressWindow();
}

// The poster first, then the fields. A load whose window has closed must not
// touch a later opening of the window, nor the fields a later load sets:
// every write of the fields is one token-checked step (WithOpenSession), and
// the controls are reached only through RunOnWindow with the same token.
void LoadTitleDetails(DetailWindow* window, const WindowToken& token) {
    // This load's own pattern object: a stale load keeps using its copy and
    // never shares one with the load of a later window.
    const auto detailRegex = std::make_shared<boost::regex>();
    Text detailPageUrl;
    const bool started = WithOpenSession(token, [&](SessionState& s) {
        s.AddressPageUrl3gp.clear();
        s.LinkTitle3gp.clear();
        s.AddressPageUrlMp4.clear();
        s.LinkTitleMp4.clear();
        s.AddressPageUrlHdMp4.clear();
        s.LinkTitleHdMp4.clear();
        s.DetailRegex = detailRegex;
        detailPageUrl = s.DetailPageUrl;
    });
    if (!started)
        return;
    ShowLoadingState(window, token);

    const Text page = BytesToText(FetchPage(detailPageUrl, FetchKind::SitePage));
    if (!token.IsOpen())
        return;
    const Text block = CutDetailBlock(page);
    const Text posterAddress = CutPosterAddress(block);
    const Bytes poster = posterAddress.empty() ? Bytes() : FetchPage(posterAddress, FetchKind::Picture);
    if (!token.IsOpen())
        return;
    // Decoded here, off the GUI thread; shown before anything else is read,
    // so the poster comes first.
    const QImage picture = PictureBox::DecodePictureToFit(poster, kPosterBox);
    RunOnWindow(token, [window, poster, picture] { window->图片框1->SetPictureBytes(poster, picture); });

    const DetailFields fields = ReadDetailFields(page, block, detailPageUrl, *detailRegex);
    const bool stored = WithOpenSession(token, [&](SessionState& s) {
        s.TitleName = fields.title;
        s.AddressPageUrl3gp = fields.address3gp;
        s.LinkTitle3gp = fields.linkTitle3gp;
        s.AddressPageUrlMp4 = fields.addressMp4;
        s.LinkTitleMp4 = fields.linkTitleMp4;
        s.AddressPageUrlHdMp4 = fields.addressHdMp4;
        s.LinkTitleHdMp4 = fields.linkTitleHdMp4;
    });
    if (!stored)
        return;

    const bool offerHdMp4 = IsFormatOffered(fields.addressHdMp4, fields.linkTitleHdMp4);
    const bool offerMp4 = IsFormatOffered(fields.addressMp4, fields.linkTitleMp4);
    const bool offer3gp = IsFormatOffered(fields.address3gp, fields.linkTitle3gp);
    // The page counts as missing by its poster alone.
    const bool missing = poster.empty();
    const QString caption = ToQString(fields.title);
    const QString info = missing ? QString() : ToEditBoxText(ComposeInfoText(fields));
    RunOnWindow(token, [=] {
        SetWindowCaption(*window, caption);
        window->图形按钮1->setEnabled(offerHdMp4);
        window->图形按钮2->setEnabled(offerMp4);
        window->图形按钮3->setEnabled(offer3gp);
        if (missing)
            window->透明标签1->show();
        else
            window->编辑框1->setPlainText(info);
    });
}
