#include "platform/gui/Fonts.h"

#include <QStringList>

QFont SongFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::Serif);
    return font;
}

QFont SealFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("文鼎古印体繁"), QStringLiteral("Noto Serif CJK TC"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Black);  // the seal face is heavy
    font.setStyleHint(QFont::Serif);
    return font;
}
