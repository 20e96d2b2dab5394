#include "platform/gui/Fonts.h"

#include <QStringList>

#include <fontconfig/fontconfig.h>

#include <system_error>
#include <thread>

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

namespace {
std::thread gFontConfigurationReader;
}  // namespace

void StartReadingFontConfiguration() {
    if (gFontConfigurationReader.joinable())
        return;
    // Qt's font database starts with the same call and finds the work done;
    // reading the configuration's files and font caches is the costly part.
    try {
        gFontConfigurationReader = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // Qt reads it itself when the first font is resolved.
    }
}

void WaitForFontConfiguration() {
    if (gFontConfigurationReader.joinable())
        gFontConfigurationReader.join();
}
