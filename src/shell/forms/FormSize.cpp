#include "shell/forms/FormSize.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

void FixSizeAtLeast(QWidget* window, QSize designed) {
    if (window->layout()) window->layout()->activate();
    QSize size = designed.expandedTo(window->minimumSizeHint());
    // Wrapped labels need more height the narrower they are; ask the
    // layout for the height at the width chosen.
    if (window->layout() && window->layout()->hasHeightForWidth())
        size.setHeight(std::max(size.height(), window->layout()->totalHeightForWidth(size.width())));
    window->setFixedSize(size);
}
