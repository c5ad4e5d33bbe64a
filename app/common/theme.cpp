/*
 * Builds the fonts, palettes and style sheets of the light theme and the dark dialogs, and puts
 * them on the application, a widget tree or a single dialog. The apply functions combine three
 * layers: a palette for what Qt's style paints, the default font, and a style sheet for borders,
 * paddings and states a palette can't express. Colours come from theme::color, and css() turns
 * them into style sheet text. Helpers for labels and scroll areas style single widgets on top of
 * that.
 */
#include "app/common/theme.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QWidget>

#include "app/common/widgets/plain_label.h"

namespace app::theme {

// The order is the order of preference: Qt takes the first installed family and looks for missing
// glyphs in the later ones.
QStringList fontFamilies() {
    return {QString::fromLatin1(kFontFamily), QStringLiteral("Noto Sans KR"), QStringLiteral("NanumGothic"),
            QStringLiteral("Noto Sans")};
}

QFont defaultFont() {
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPointSize(size::bodyFontPointSize);
    return font;
}

// Works on copies of the widget's own font and palette, so whatever is not named here, such as
// italics or other colour roles, stays as it was. The pixel size replaces a point size set
// earlier. Labels draw their text in WindowText, but a style sheet rule that sets `color` takes
// precedence over it. `widget` must not be null.
void setTextStyle(QWidget* widget, int pixelSize, bool bold, const QColor& color, const QString& family) {
    QFont font = widget->font();
    if (!family.isEmpty()) font.setFamilies({family});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* styledLabel(const QString& text, const QString& name, int pixelSize, bool bold, const QColor& color,
                    QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setObjectName(name);
    setTextStyle(label, pixelSize, bold, color);
    return label;
}

// The scroll area takes ownership of `content`, which is deleted with it or when another widget is
// set. With the horizontal bar off, content whose minimum width exceeds the viewport is cut at the
// side.
void setSeeThroughScroll(QScrollArea* scroll, QWidget* content) {
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The QScrollArea selector keeps this rule from spreading to the widgets inside, which a bare
    // declaration would do.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
}

// The short form has no room for alpha, so it serves opaque colours only. Qt style sheets read an
// integer alpha as 0 to 255: color::selection becomes "rgba(33, 150, 243, 77)".
QString css(const QColor& color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QPalette lightPalette() {
    QPalette palette;
    // The colours are set for the three groups one by one, so an inactive window looks like the
    // active one and only the text roles turn grey when disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, color::background);
        palette.setColor(group, QPalette::Base, color::background);
        palette.setColor(group, QPalette::AlternateBase, color::grey100);
        palette.setColor(group, QPalette::Button, color::appBar);
        palette.setColor(group, QPalette::ToolTipBase, color::grey800);
        palette.setColor(group, QPalette::ToolTipText, color::white);
        palette.setColor(group, QPalette::PlaceholderText, color::hint);
        palette.setColor(group, QPalette::Highlight, color::selection);
        // The selection colour is translucent, so selected text keeps the normal dark colour and
        // stays readable on it.
        palette.setColor(group, QPalette::HighlightedText, color::text);
        palette.setColor(group, QPalette::Link, color::blue);
        palette.setColor(group, QPalette::LinkVisited, color::blue);
        const bool disabled = group == QPalette::Disabled;
        palette.setColor(group, QPalette::WindowText, disabled ? color::grey500 : color::text);
        palette.setColor(group, QPalette::Text, disabled ? color::grey500 : color::text);
        palette.setColor(group, QPalette::ButtonText, disabled ? color::grey500 : color::accent);
    }
    return palette;
}

// The single arg() call fills the places by number, so the order of its arguments must match %1 to
// %7: idle line, focused line, selection, selected text, dialog, button text, app bar. The button
// rule reaches only flat push buttons, and the last rule only a widget whose object name is
// "appBar".
QString lightStyleSheet() {
    return QStringLiteral(
               "QLineEdit, QTextEdit, QPlainTextEdit {"
               " background: transparent; border: none; border-bottom: 1px solid %1;"
               " selection-background-color: %3; selection-color: %4; }"
               "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-bottom: 2px solid %2; }"
               "QDialog, QMessageBox { background-color: %5; }"
               "QPushButton[flat=\"true\"] { color: %6; background: transparent; border: none; padding: 6px "
               "8px; }"
               "QWidget#appBar { background-color: %7; border: none; }")
        .arg(css(color::inputIdle), css(color::inputFocused), css(color::selection), css(color::text),
             css(color::lightDialog), css(color::accent), css(color::appBar));
}

void applyLightTheme(QApplication& application) {
    QApplication::setPalette(lightPalette());
    QApplication::setFont(defaultFont());
    application.setStyleSheet(lightStyleSheet());
}

// Does nothing for a null root. Child widgets inherit the palette, font and style sheet unless
// they set their own.
void applyLightTheme(QWidget* root) {
    if (!root) return;
    root->setPalette(lightPalette());
    root->setFont(defaultFont());
    // Without this a root placed inside another widget would not fill itself with the palette's
    // Window colour.
    root->setAutoFillBackground(true);
    root->setStyleSheet(lightStyleSheet());
}

// The rules match widgets inside a QDialog, and push buttons whether flat or not. The title rule
// wins over the general label rule because it names an object id. The hover colour is white at 25
// of 255, about 10 %, so the dialog's grey shows through.
QString darkDialogStyleSheet() {
    return QStringLiteral(
               "QDialog { background-color: %1; }"
               "QDialog QLabel { color: %2; }"
               "QDialog QLabel#dialogTitle { color: %3; font-size: 20px; font-weight: 500; }"
               "QDialog QLineEdit { color: %2; background: transparent; border: none;"
               " border-bottom: 1px solid %4; selection-background-color: %5; }"
               "QDialog QLineEdit:focus { border-bottom: 2px solid %2; }"
               "QDialog QPushButton { color: %6; background: transparent; border: none; padding: 8px 12px; }"
               "QDialog QPushButton:hover { background-color: %7; }")
        .arg(css(color::darkDialog), css(color::white), css(color::darkDialogTitle), css(color::faintWhite),
             css(color::selection), css(color::accent), css(QColor(255, 255, 255, 25)));
}

void applyDarkDialog(QDialog* dialog) {
    if (!dialog) return;
    QPalette palette = dialog->palette();
    // setColor() without a group sets the active, inactive and disabled colours alike, so disabled
    // text that is drawn from this palette is white too.
    palette.setColor(QPalette::Window, color::darkDialog);
    palette.setColor(QPalette::WindowText, color::white);
    palette.setColor(QPalette::Text, color::white);
    palette.setColor(QPalette::PlaceholderText, color::darkDialogHint);
    dialog->setPalette(palette);
    dialog->setFont(defaultFont());
    dialog->setAutoFillBackground(true);
    dialog->setStyleSheet(darkDialogStyleSheet());
}

// Styles the list a combo box opens; the caller chooses the background. %2 is used twice, so rows
// keep white text whether selected or not.
QString darkDropdownListStyleSheet(const QColor& background) {
    return QStringLiteral(
               "QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; outline: none;"
               " selection-background-color: %4; selection-color: %2; }")
        .arg(css(background), css(color::white), css(color::grey700), css(color::blue));
}

}  // namespace app::theme
