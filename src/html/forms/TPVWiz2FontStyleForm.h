#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "html/Htmlstyle.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

// "Text Settings": face, HTML size, bold, italic and colour of the selected
// text of a string item, or the colour alone of a background-colour item.
class TPVWiz2FontStyleForm : public QDialog {
    Q_OBJECT
public:
    explicit TPVWiz2FontStyleForm(QWidget* owner);

    // Shows `style` in the controls (face, size, bold, italic, color).
    void SetStyle(const HTMLAttr& style);
    // Only the colour can be chosen (a page background).
    void SetColorOnly(bool colorOnly);
    // What OK returns: face ("" for "None"), size (0 for "No Specification"),
    // bold, italic and the colour (-1 after "Delete Color Setting").
    HTMLAttr Style() const;
    std::int32_t Color() const { return color_; }

    void pnlColorClick();
    void btnDeleteColorClick();

protected:
    void done(int result) override;

private:
    void ShowColor();

    QComboBox* cmbFont;
    QComboBox* cmbSize;
    QToolButton* btnBold;
    QToolButton* btnItalic;
    QPushButton* pnlColor;
    QPushButton* btnDeleteColor;
    std::int32_t color_ = -1;
};
