#pragma once

#include <QSize>

class QWidget;

// Makes `window` (whose controls sit in a layout) fixed at its designed size,
// or larger where its controls need more room with the present font.
void FixSizeAtLeast(QWidget* window, QSize designed);
