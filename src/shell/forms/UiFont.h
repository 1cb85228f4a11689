#pragma once

#include <QFont>

// Whether `font`, as the font system resolves it, gives every character the
// same advance.
bool IsMonospaced(const QFont& font);

// The font for menus, labels and buttons, given the platform's default: that
// font, unless it resolves to a monospaced face (fontconfig's Japanese
// preference for the sans-serif family is the monospaced IPAGothic when only
// the IPA fonts are installed); then the first installed proportional face of
// a short list, Japanese ones first, at the same size.
QFont ChooseUiFont(const QFont& platformFont);
