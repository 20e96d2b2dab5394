#pragma once
// GBK texts at the edge of the widgets: the only place they meet QString.

#include <QString>

#include "text/Text.h"

inline QString ToQString(const Text& text) { return QString::fromStdString(AnsiToUtf8(text)); }
inline Text FromQString(const QString& text) { return Utf8ToAnsi(text.toStdString()); }
// A UTF-8 literal of the sources, by way of its GBK text, so a widget shows
// exactly what the program stores.
inline QString AnsiQString(std::string_view utf8Literal) { return ToQString(Ansi(utf8Literal)); }
// A program text for an edit box: its "\r\n" line ends become the box's own
// line breaks (the box would otherwise show each "\r" as a second break).
inline QString ToEditBoxText(const Text& text) {
    QString shown = ToQString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}
// A tooltip that shows its text literally, markup and all. A tooltip decides
// by itself whether a text is markup, and plain text that merely looks like
// it would be read as markup, while escaped plain text would show its
// entities: so escaped, then wrapped in a tag.
inline QString PlainToolTip(const QString& text) {
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
