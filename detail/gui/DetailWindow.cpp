#include "detail/gui/DetailWindow.h"

#include "platform/gui/ModalDialog.h"
#include "detail/gui/DetailButtonFaces.h"
#include "download/gui/AddressWindow.h"
#include "platform/Tasks.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/TextEdge.h"

namespace {

template <class Control>
Control* Place(Control* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

PictureButton* PlaceFormatButton(QWidget* parent, const char* name, int y, DetailFormat format) {
    auto* button = Place(new PictureButton(parent), name, -11, y, 450, 60);
    button->SetFaces(DrawFormatButtonFace(format, true), DrawFormatButtonFace(format, false));
    button->setEnabled(false);
    return button;
}

std::function<void()>& AddressWindowOpener() {
    static std::function<void()> opener;
    return opener;
}

}  // namespace

DetailWindow::DetailWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString());
    setFixedSize(kClientSize);
    move(50, 50);

    图片框1 = Place(new PictureBox(this), "图片框1", 1, 1, 190, 250);

    编辑框1 = Place(new QPlainTextEdit(this), "编辑框1", 191, 1, 240, 250);
    编辑框1->setFont(SongFont(14));
    编辑框1->setReadOnly(true);

    图形按钮1 = PlaceFormatButton(this, "图形按钮1", 251, DetailFormat::HdMp4);
    图形按钮2 = PlaceFormatButton(this, "图形按钮2", 311, DetailFormat::Mp4);
    图形按钮3 = PlaceFormatButton(this, "图形按钮3", 371, DetailFormat::ThreeGp);

    // Over the edit box's left edge, in the middle of the top half.
    图片框2 = Place(new BusyAnimation(this), "图片框2", 199, 127, 32, 32);
    图片框2->raise();

    透明标签1 = Place(new TransparentLabel(this), "透明标签1", 91, 166, 248, 40);
    透明标签1->setFont(SongFont(21));
    透明标签1->setText(AnsiQString("页面不存在，或已被删除！"));
    透明标签1->hide();
    透明标签1->raise();

    时钟1 = new QTimer(this);
    时钟1->setObjectName(QStringLiteral("时钟1"));
    时钟1->setInterval(100);
}

void OpenDetailWindow() {
    DetailWindow window;
    HandleDetailWindowCreated(window);
    ExecModalDialog(window);
}

void HandleDetailWindowCreated(DetailWindow& window) {
    // The token is closed only under the session lock, so a load's check of
    // it and its writes of the fields can never straddle a close.
    const WindowToken token = WindowToken::ForWindow(nullptr);
    const auto closeToken = [token] { WithSession([&token](SessionState&) { token.Close(); }); };
    QObject::connect(&window, &QDialog::finished, closeToken);
    QObject::connect(&window, &QObject::destroyed, closeToken);

    QObject::connect(window.图形按钮1, &QAbstractButton::clicked, &window,
                     [] { OpenFormatAddressWindow(&SessionState::AddressPageUrlHdMp4); });
    QObject::connect(window.图形按钮2, &QAbstractButton::clicked, &window,
                     [] { OpenFormatAddressWindow(&SessionState::AddressPageUrlMp4); });
    QObject::connect(window.图形按钮3, &QAbstractButton::clicked, &window,
                     [] { OpenFormatAddressWindow(&SessionState::AddressPageUrl3gp); });
    QObject::connect(window.时钟1, &QTimer::timeout, &window, [&window] { DetailTimerTick(window); });
    window.时钟1->start();

    StartBackgroundTask([&window, token] { LoadTitleDetails(&window, token); });
}

void DetailTimerTick(DetailWindow& window) {
    // A picture counts as arrived when its bytes up to the first zero byte
    // are not empty, that is when its first byte is not zero.
    const Bytes& poster = window.图片框1->PictureBytes();
    const bool posterArrived = !poster.empty() && poster.front() != '\0';
    if (posterArrived || !window.编辑框1->toPlainText().isEmpty()) window.图片框2->hide();
}

void OpenFormatAddressWindow(Text SessionState::*formatAddress) {
    WithSession([formatAddress](SessionState& s) { s.AddressPageUrl = s.*formatAddress; });
    if (const auto opener = AddressWindowOpener()) {
        opener();
        return;
    }
    OpenAddressWindow();
}

void SetAddressWindowOpenerForTesting(std::function<void()> opener) { AddressWindowOpener() = std::move(opener); }
