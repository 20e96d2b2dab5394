/*
 * Builds the fixed-size address window. It has a wrapping heading, a single-selection check list
 * with a busy picture over its middle, the 全选 box, three picture-and-label pairs used as buttons,
 * and a 100 ms timer. Each control sits at fixed client coordinates. The token is taken in the
 * initialiser list, so it is open before any control exists. The destructor body closes it before
 * the QDialog base deletes the child controls.
 */
#include "download/gui/AddressWindow.h"

#include "download/gui/DownloadIcons.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/TextEdge.h"
#include "session/gui/WindowOpening.h"

AddressWindow::AddressWindow(QWidget* parent) : QDialog(parent), token(OpenWindowToken(*this)) {
    setWindowIcon(ProgramIcon());
    setFixedSize(kClientSize);
    const QFont font = SongFont(12);

    透明标签1 = PlaceControl(new TransparentLabel(this), "透明标签1", 8, 7, 312, 30);
    透明标签1->setFont(SongFont(14));
    透明标签1->setWordWrap(true);

    选择列表框1 = PlaceControl(new QListWidget(this), "选择列表框1", 6, 40, 312, 184);
    选择列表框1->setFont(font);
    选择列表框1->setSelectionMode(QAbstractItemView::SingleSelection);

    // Over the middle of the list until the first file is there.
    图片框3 = PlaceControl(new BusyAnimation(this), "图片框3", 146, 111, 32, 32);
    图片框3->raise();

    选择框1 = PlaceControl(new QCheckBox(AnsiQString("全选"), this), "选择框1", 8, 230, 48, 17);
    选择框1->setFont(font);

    图片框2 = PlaceControl(new PictureBox(this), "图片框2", 69, 230, 16, 17);
    图片框2->SetPicture(ThunderIcon());
    透明标签2 = PlaceControl(new TransparentLabel(this), "透明标签2", 90, 230, 50, 17);
    透明标签2->setText(AnsiQString("迅雷下载"));

    图片框1 = PlaceControl(new PictureBox(this), "图片框1", 155, 230, 17, 17);
    图片框1->SetPicture(FlashGetIcon());
    透明标签3 = PlaceControl(new TransparentLabel(this), "透明标签3", 175, 230, 50, 17);
    透明标签3->setText(AnsiQString("快车下载"));

    图片框4 = PlaceControl(new PictureBox(this), "图片框4", 242, 230, 17, 17);
    图片框4->SetPicture(AddressIcon());
    透明标签4 = PlaceControl(new TransparentLabel(this), "透明标签4", 262, 230, 48, 16);
    透明标签4->setText(AnsiQString("下载地址"));

    // The three labels act as buttons, so they take the shared font and show a pointing-hand
    // cursor.
    for (TransparentLabel* label : {透明标签2, 透明标签3, 透明标签4}) {
        label->setFont(font);
        label->setCursor(Qt::PointingHandCursor);
    }

    // The timer is created stopped; ConnectAddressWindowEvents connects its ticks and starts it.
    时钟1 = new QTimer(this);
    时钟1->setObjectName(QStringLiteral("时钟1"));
    时钟1->setInterval(100);
}

AddressWindow::~AddressWindow() { CloseWindowToken(token); }
