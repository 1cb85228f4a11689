/*
 * Picks the user-interface font. It keeps the platform font unless that font measures as
 * monospaced. Otherwise it walks a fixed list of proportional families, tries each installed one
 * with the platform font's other settings, and returns the first that measures proportional. It
 * falls back to the platform font.
 */
#include "shell/forms/UiFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

bool IsMonospaced(const QFont& font) {
    // Measured rather than asked: fontconfig reports no spacing for faces
    // such as IPAGothic, so QFontInfo::fixedPitch() says false for them.
    const QFontMetricsF metrics(font);
    // Ten narrow and ten wide letters have about the same width only in a fixed-pitch face; the
    // 0.5 tolerance absorbs fractional advances.
    return qAbs(metrics.horizontalAdvance(QStringLiteral("iiiiiiiiii")) -
                metrics.horizontalAdvance(QStringLiteral("MMMMMMMMMM"))) < 0.5;
}

QFont ChooseUiFont(const QFont& platformFont) {
    if (!IsMonospaced(platformFont)) return platformFont;
    static const char* const kProportional[] = {
        "IPAPGothic",   "Noto Sans CJK JP", "Noto Sans JP", "Source Han Sans JP", "VL PGothic",
        "TakaoPGothic", "DejaVu Sans",      "Noto Sans",    "Liberation Sans",
    };
    const QStringList installed = QFontDatabase::families();
    for (const char* family : kProportional) {
        if (!installed.contains(QLatin1String(family))) continue;
        QFont font = platformFont;
        // Only the family changes; the copy keeps the platform font's size and style.
        font.setFamilies({QLatin1String(family)});
        // The face is measured again, because a listed family name can still resolve to a
        // monospaced face.
        if (!IsMonospaced(font)) return font;
    }
    return platformFont;
}
