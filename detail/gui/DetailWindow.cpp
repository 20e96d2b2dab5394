/*
 * Builds the detail window's controls at fixed client positions: a poster box and a read-only info
 * box across the top, three format buttons stacked below, and a busy animation and a hidden
 * not-found label raised above them. The window's token is taken in the initialiser list and
 * closed in the destructor.
 */
#include "detail/gui/DetailWindow.h"

#include "detail/gui/DetailButtonFaces.h"
#include "platform/gui/Fonts.h"
#include "platform/gui/TextEdge.h"
#include "session/gui/WindowOpening.h"

namespace {

PictureButton* PlaceFormatButton(QWidget* parent, const char* name, int y, DetailFormat format) {
    // At x = -11 the face's visible part, 11 to 441, lands on 0 to 430, the client width; each
    // button starts disabled.
    auto* button = PlaceControl(new PictureButton(parent), name, -11, y, 450, 60);
    button->SetFaces(DrawFormatButtonFace(format, true), DrawFormatButtonFace(format, false));
    button->setEnabled(false);
    return button;
}

}  // namespace

DetailWindow::DetailWindow(QWidget* parent) : QDialog(parent), token(OpenWindowToken(*this)) {
    setWindowTitle(QString());
    setFixedSize(kClientSize);

    图片框1 = PlaceControl(new PictureBox(this), "图片框1", 1, 1, 190, 250);

    编辑框1 = PlaceControl(new QPlainTextEdit(this), "编辑框1", 191, 1, 240, 250);
    编辑框1->setFont(SongFont(14));
    编辑框1->setReadOnly(true);

    图形按钮1 = PlaceFormatButton(this, "图形按钮1", 251, DetailFormat::HdMp4);
    图形按钮2 = PlaceFormatButton(this, "图形按钮2", 311, DetailFormat::Mp4);
    // Buttons at y 251, 311 and 371, 60 tall, end at 431, inside the 434-pixel client height.
    图形按钮3 = PlaceFormatButton(this, "图形按钮3", 371, DetailFormat::ThreeGp);

    // Over the edit box's left edge, in the middle of the top half.
    图片框2 = PlaceControl(new BusyAnimation(this), "图片框2", 199, 127, 32, 32);
    图片框2->raise();

    透明标签1 = PlaceControl(new TransparentLabel(this), "透明标签1", 91, 166, 248, 40);
    透明标签1->setFont(SongFont(21));
    透明标签1->setText(AnsiQString("页面不存在，或已被删除！"));
    透明标签1->hide();
    透明标签1->raise();

    时钟1 = new QTimer(this);
    时钟1->setObjectName(QStringLiteral("时钟1"));
    // The interval is set here, but the timer is not started.
    时钟1->setInterval(100);
}

DetailWindow::~DetailWindow() { CloseWindowToken(token); }
