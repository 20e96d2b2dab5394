// LoadTitleDetails: the detail page, the poster first, then the fields.
//
// A load whose window has closed must not touch a later opening of the
// window, nor the fields a later load sets. Every write to the fields
// therefore happens inside one WithSession call that first checks the
// load's own token, and the window closes its token under the same lock; the
// controls are reached only through RunOnWindow with that token. A later
// window can only open after this one's token has closed, so every write of
// a stale load lands before the later load writes anything.

#include <memory>

#include "detail/DetailPageReader.h"
#include "detail/gui/DetailWindow.h"
#include "net/Fetch.h"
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

// Replaces all line ends by the edit box's own.
QString InfoTextForEditBox(const Text& info) {
    QString text = ToQString(info);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

}  // namespace

void LoadTitleDetails(DetailWindow* window, const WindowToken& token) {
    // This load's own pattern object: a stale load keeps using its copy and
    // never shares one with the load of a later window.
    const auto detailRegex = std::make_shared<boost::regex>();
    Text detailPageUrl;
    const bool started = WithSession([&](SessionState& s) {
        if (!token.IsOpen()) return false;
        s.AddressPageUrl3gp.clear();
        s.LinkTitle3gp.clear();
        s.AddressPageUrlMp4.clear();
        s.LinkTitleMp4.clear();
        s.AddressPageUrlHdMp4.clear();
        s.LinkTitleHdMp4.clear();
        s.DetailRegex = detailRegex;
        detailPageUrl = s.DetailPageUrl;
        return true;
    });
    if (!started) return;
    ShowLoadingState(window, token);

    const Text page = BytesToText(FetchPage(detailPageUrl, FetchKind::SitePage));
    if (!token.IsOpen()) return;
    const Text block = CutDetailBlock(page);
    const Text posterAddress = CutPosterAddress(block);
    const Bytes poster = posterAddress.empty() ? Bytes() : FetchPage(posterAddress, FetchKind::Picture);
    if (!token.IsOpen()) return;
    // Decoded here, off the GUI thread; shown before anything else is read,
    // so the poster comes first.
    const QImage picture = PictureBox::DecodePictureToFit(poster, kPosterBox);
    RunOnWindow(token, [window, poster, picture] { window->图片框1->SetPictureBytes(poster, picture); });

    const DetailFields fields = ReadDetailFields(page, block, detailPageUrl, *detailRegex);
    const bool stored = WithSession([&](SessionState& s) {
        if (!token.IsOpen()) return false;
        s.TitleName = fields.title;
        s.AddressPageUrl3gp = fields.address3gp;
        s.LinkTitle3gp = fields.linkTitle3gp;
        s.AddressPageUrlMp4 = fields.addressMp4;
        s.LinkTitleMp4 = fields.linkTitleMp4;
        s.AddressPageUrlHdMp4 = fields.addressHdMp4;
        s.LinkTitleHdMp4 = fields.linkTitleHdMp4;
        return true;
    });
    if (!stored) return;

    const bool offerHdMp4 = IsFormatOffered(fields.addressHdMp4, fields.linkTitleHdMp4);
    const bool offerMp4 = IsFormatOffered(fields.addressMp4, fields.linkTitleMp4);
    const bool offer3gp = IsFormatOffered(fields.address3gp, fields.linkTitle3gp);
    // The page counts as missing by its poster alone.
    const bool missing = poster.empty();
    const QString caption = ToQString(fields.title);
    const QString info = missing ? QString() : InfoTextForEditBox(ComposeInfoText(fields));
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
