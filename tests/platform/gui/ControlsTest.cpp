/*
 * Exercises the GUI helpers against real Qt widgets and images. Pictures arrive as raw bytes,
 * either encoded by PngOf or forged by PngClaiming to claim an enormous size, and each test checks
 * what a control keeps, shows or refuses. The decoding tests confirm that oversized pictures are
 * refused and that the rest are scaled to a target while decoded. The caption and message box
 * tests check what reaches the window system and what the testing seam records.
 */
#include "platform/gui/Controls.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gui/ImageList.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PictureDecoder.h"
#include "platform/gui/Pictures.h"
#include "platform/gui/WindowCaption.h"

namespace {

Bytes PngOf(const QImage& image) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // Copies the encoded bytes out of the QByteArray. An image that fails to save leaves the
    // buffer empty, giving empty Bytes.
    return Bytes(data.constData(), static_cast<size_t>(data.size()));
}

TEST(Controls, PictureBoxKeepsWhateverBytesItWasGiven) {
    PictureBox box;
    box.resize(8, 8);
    EXPECT_TRUE(box.PictureBytes().empty());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    const Bytes png = PngOf(image);
    box.SetPictureBytes(png);
    EXPECT_EQ(box.PictureBytes(), png);
    // Kept and also shown, in the middle of the box.
    const auto middle = [&box] { return box.grab().toImage().pixel(4, 4); };
    EXPECT_EQ(middle(), qRgb(255, 0, 0));
    // The length 25 keeps the embedded zero byte and the text after it, so the box must keep bytes
    // past a zero.
    const Bytes junk("not a picture\0with a zero", 25);
    box.SetPictureBytes(junk);
    EXPECT_EQ(box.PictureBytes(), junk);
    // Undecodable bytes are kept but must clear the picture shown before.
    EXPECT_NE(middle(), qRgb(255, 0, 0)) << "the former picture is still shown";
}

TEST(Controls, TransparentLabelActsOnALeftPressOnly) {
    TransparentLabel label;
    int presses = 0;
    label.SetOnLeftPress([&] { ++presses; });
    // A right press must not call the handler, so presses ends at 1.
    QTest::mousePress(&label, Qt::RightButton);
    QTest::mousePress(&label, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST(Controls, ThePicturesHaveTheirSizesAndCounts) {
    ASSERT_EQ(TreePictures().size(), 19u);
    for (const QPixmap& picture : TreePictures())
        EXPECT_EQ(picture.size(), QSize(16, 16));
    ASSERT_EQ(BusyFrames().size(), 12u);
    for (const QPixmap& frame : BusyFrames())
        EXPECT_EQ(frame.size(), QSize(32, 32));
    // The first two busy frames differ, so the set is not one picture repeated.
    EXPECT_NE(BusyFrames()[0].toImage(), BusyFrames()[1].toImage());
    // The tray icon holds a drawing of its own at each size, not one picture
    // scaled to whatever is asked.
    QList<QSize> sizes = ProgramIcon().availableSizes();
    // Sorting by width keeps the comparison independent of the order the icon reports its sizes.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
}

TEST(Controls, ImageListScalesAndMasksTheTopLeftColour) {
    // 103 by 137 is the list's fixed size; every stored image is expected to take it.
    ImageList list(QSize(103, 137));
    QImage image(103, 137, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(50, 50, qRgb(10, 20, 30));
    EXPECT_EQ(list.AddMasked(PngOf(image)), 0);
    // Bytes that are no picture return -1 and take no slot, so the next picture gets index 1.
    EXPECT_EQ(list.AddMasked("no picture"), -1);
    EXPECT_EQ(list.AddMasked(PngOf(image.scaled(20, 20))), 1);
    EXPECT_EQ(list.Count(), 2);
    const QImage stored = list.Image(0);
    // The top-left pixel, white and so the masked colour, becomes fully transparent, while the
    // dark pixel at 50,50 stays opaque.
    EXPECT_EQ(qAlpha(stored.pixel(0, 0)), 0);
    EXPECT_EQ(stored.pixel(50, 50), qRgba(10, 20, 30, 255));
    // The 20 by 20 picture was scaled up to the list's size.
    EXPECT_EQ(list.Image(1).size(), QSize(103, 137));
    // An index past the end gives a null image.
    EXPECT_TRUE(list.Image(2).isNull());
}

// A PNG of 1 x 1 pixel whose header claims width x height: a few bytes that
// would ask for gigabytes if decoded as they say.
Bytes PngClaiming(quint32 width, quint32 height) {
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::red);
    Bytes png = PngOf(one);
    // Writes the value most significant byte first, as PNG stores numbers.
    auto put32 = [&png](size_t at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    };
    // Width sits at bytes 16 to 19 and height at 20 to 23, after the 8-byte signature and the
    // header chunk's 4-byte length and 4-byte type.
    put32(16, width);
    put32(20, height);
    // The header chunk's CRC over its type and data (bytes 12 to 28).
    quint32 crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        // For each bit, the CRC shifts right and xors in the constant when the low bit was set. 0u
        // - (crc & 1u) is all ones or zero, which selects the constant without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The final complement completes the CRC, stored at bytes 29 to 32, so a decoder accepts the
    // forged header instead of rejecting it as corrupt.
    put32(29, ~crc);
    return png;
}

TEST(Controls, SitePicturesAreRefusedWhenTooLargeAndScaledWhileDecoded) {
    struct Case {
        const char* what;
        Bytes bytes;
        QSize target;
        Qt::AspectRatioMode mode;
        QSize expected;  // null size: refused
    };
    // The limit is 4096 pixels per side: 4097 by 1 is refused and 4096 by 1 is not. With an empty
    // target the picture keeps its own size. Kept in proportion in a 200 by 200 box, 1000 by 800
    // becomes 200 by 160, and a picture already smaller than the box is not enlarged.
    const std::vector<Case> cases{
        {"a huge stated size", PngClaiming(100000, 100000), {103, 137}, Qt::IgnoreAspectRatio, {}},
        {"one side over the limit", PngOf(QImage(4097, 1, QImage::Format_RGB32)), {}, Qt::KeepAspectRatio, {}},
        {"at the limit", PngOf(QImage(4096, 1, QImage::Format_RGB32)), {}, Qt::KeepAspectRatio, {4096, 1}},
        {"to the list's size",
         PngOf(QImage(1000, 800, QImage::Format_RGB32)),
         {103, 137},
         Qt::IgnoreAspectRatio,
         {103, 137}},
        {"to fit a box", PngOf(QImage(1000, 800, QImage::Format_RGB32)), {200, 200}, Qt::KeepAspectRatio, {200, 160}},
        {"smaller than the box",
         PngOf(QImage(50, 40, QImage::Format_RGB32)),
         {200, 200},
         Qt::KeepAspectRatio,
         {50, 40}},
        {"no picture", Bytes("GIF89a not really"), {103, 137}, Qt::IgnoreAspectRatio, {}},
        {"empty", Bytes(), {103, 137}, Qt::IgnoreAspectRatio, {}},
    };
    for (const Case& c : cases) {
        const QImage image = DecodePicture(c.bytes, c.target, c.mode);
        // A null image counts as refused and is compared as a null size.
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.expected) << c.what;
    }

    ImageList list(QSize(103, 137));
    // The list also refuses the forged size, so no slot is taken.
    EXPECT_EQ(list.AddMasked(PngClaiming(100000, 100000)), -1);
    PictureBox box;
    box.resize(100, 100);
    box.SetPictureBytes(PngClaiming(100000, 100000));  // shows nothing, and returns
}

TEST(Controls, AnEmptyCaptionReachesTheWindowSystemBlank) {
    // Qt would otherwise show the program's file name in its place.
    QWidget owner;
    // The owner is shown first so the dialog gets a real window handle once shown.
    owner.show();
    QWidget window(&owner, Qt::Dialog);
    PrepareWindowCaption(window);
    window.show();
    ASSERT_NE(window.windowHandle(), nullptr);
    // A blank caption reaches the window system as a single space, while the widget's own title
    // still reads empty.
    EXPECT_EQ(window.windowHandle()->title(), " ");
    EXPECT_TRUE(window.windowTitle().isEmpty());
    // Nothing made the window native, which would have made its owner's
    // controls native windows as well.
    EXPECT_FALSE(window.testAttribute(Qt::WA_NativeWindow));

    SetWindowCaption(window, QStringLiteral("烈火英雄"));
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("烈火英雄"));
    // Setting an empty string again returns the window system's title to the single space.
    SetWindowCaption(window, QString());
    EXPECT_EQ(window.windowHandle()->title(), " ");
    EXPECT_TRUE(window.windowTitle().isEmpty());
}

TEST(Controls, MessageBoxSeamRecordsAndAnswers) {
    // With an answer set, ShowMessageBox returns that answer and records the call's text and
    // title.
    SetMessageBoxAnswerForTesting(MessageAnswer::Yes);
    EXPECT_EQ(ShowMessageBox(Ansi("作者没有发布新版本"), Ansi("检查更新")), MessageAnswer::Yes);
    // Clearing the answer with nullopt keeps later tests from being answered automatically.
    SetMessageBoxAnswerForTesting(std::nullopt);
    const auto calls = TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, Ansi("作者没有发布新版本"));
    EXPECT_EQ(calls[0].title, Ansi("检查更新"));
    // Taking the calls empties the record.
    EXPECT_TRUE(TakeMessageBoxCalls().empty());
}

}  // namespace
