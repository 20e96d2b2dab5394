#pragma once
// A window's layout written as a table, one row per control, and the check
// that the window holds each control where the row says, with its text and
// font.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct LayoutRow {
    const char* name;
    int x, y, width, height;
    // nullptr: the control shows no text of its own.
    const char* text = nullptr;
    // nullptr: the font is not fixed for this control; "": the platform's
    // default font; otherwise the first family asked for, at fontPixels.
    const char* fontFamily = nullptr;
    int fontPixels = 0;
};

// The client area of a Windows window of the given outer size: a 3-pixel
// frame on each side and a 25-pixel caption bar over the top frame.
inline QSize ClientSizeOf(QSize outer) { return outer - QSize(2 * 3, 25 + 3); }

// "x,y width x height", so a wrong place reads plainly in a failure.
inline std::string PlaceOf(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

inline QString ShownText(const QWidget& control) {
    if (auto* label = qobject_cast<const QLabel*>(&control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(&control))
        return button->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(&control))
        return edit->toPlainText();
    return QString();
}

inline void ExpectLayout(const QWidget& window, const std::vector<LayoutRow>& table) {
    for (const LayoutRow& row : table) {
        SCOPED_TRACE(row.name);
        auto* control = window.findChild<QWidget*>(QString::fromUtf8(row.name));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->parentWidget(), &window);
        EXPECT_EQ(PlaceOf(control->geometry()), PlaceOf(QRect(row.x, row.y, row.width, row.height)));
        if (row.text) {
            EXPECT_EQ(ShownText(*control).toStdString(), row.text);
        }
        if (!row.fontFamily)
            continue;
        const QFont font = control->font();
        if (*row.fontFamily == '\0') {
            EXPECT_EQ(font, QApplication::font(control)) << font.toString().toStdString();
            continue;
        }
        EXPECT_EQ(font.families().value(0).toStdString(), row.fontFamily);
        EXPECT_EQ(font.pixelSize(), row.fontPixels);
    }
}
