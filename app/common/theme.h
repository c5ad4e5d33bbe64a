#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <chrono>

class QApplication;
class QDialog;
class QLabel;
class QPalette;
class QScrollArea;
class QWidget;

// The one place for the colours, fonts and sizes the screens share, so widgets do not hard-code them.
namespace app::theme {

// Material-style swatches the screens refer to by name.
namespace color {
inline constexpr QColor white{255, 255, 255};
inline constexpr QColor black{0, 0, 0};
inline constexpr QColor black87{0, 0, 0, 222};  // text, and the near-black rail and context menus
inline constexpr QColor grey100{0xF5, 0xF5, 0xF5};
inline constexpr QColor grey200{0xEE, 0xEE, 0xEE};
inline constexpr QColor grey300{0xE0, 0xE0, 0xE0};
inline constexpr QColor grey400{0xBD, 0xBD, 0xBD};
inline constexpr QColor grey500{0x9E, 0x9E, 0x9E};
inline constexpr QColor grey600{0x75, 0x75, 0x75};
inline constexpr QColor grey700{0x61, 0x61, 0x61};
inline constexpr QColor grey800{0x42, 0x42, 0x42};
inline constexpr QColor grey900{0x21, 0x21, 0x21};
inline constexpr QColor blue{0x21, 0x96, 0xF3};
inline constexpr QColor lightBlue{0x03, 0xA9, 0xF4};
inline constexpr QColor red{0xF4, 0x43, 0x36};
inline constexpr QColor green{0x4C, 0xAF, 0x50};
inline constexpr QColor purple{0x9C, 0x27, 0xB0};
inline constexpr QColor orange{0xFF, 0x98, 0x00};  // warnings, and bars with nothing to show
inline constexpr QColor blueGrey700{0x45, 0x5A, 0x64};
inline constexpr QColor white70{255, 255, 255, 179};
inline constexpr QColor white30{255, 255, 255, 77};
inline constexpr QColor faintWhite = white30;  // idle underline on dark dialogs

// Roles of the light theme.
inline constexpr QColor background = white;
inline constexpr QColor appBar = grey100;
inline constexpr QColor accent = lightBlue;               // text cursor, splashes, text buttons
inline constexpr QColor selection{0x21, 0x96, 0xF3, 77};  // blue at 30 %
inline constexpr QColor inputFocused = blue;
inline constexpr QColor inputIdle = grey500;
inline constexpr QColor lightDialog = grey200;
inline constexpr QColor text = black87;
inline constexpr QColor hint = grey500;
// Dialogs of the shell and the note screen.
inline constexpr QColor darkDialog = grey800;
inline constexpr QColor darkDialogTitle = white;
inline constexpr QColor darkDialogHint = grey400;
inline constexpr QColor dialogBarrier{0, 0, 0, 138};  // black at 54 % under a dialog shown in the window
inline constexpr QColor rail = black87;
inline constexpr QColor railSparkle{0xFF, 0xC1, 0x07};  // amber
// The signed-in user's circle at the foot of the rail.
inline constexpr QColor avatar{0xC5, 0x34, 0xB9};
inline constexpr QColor avatarPlaceholder = grey700;
inline constexpr QColor avatarText = white;
// The account menu over the rail.
inline constexpr QColor accountMenu = grey800;
inline constexpr QColor accountMenuText = white;
inline constexpr QColor logout = red;
// Transient message bars.
inline constexpr QColor snackBar{0x32, 0x32, 0x32};
inline constexpr QColor snackBarError = red;
inline constexpr QColor snackBarInfo = blue;
}  // namespace color

// Sizes in logical pixels (and durations) the screens share.
namespace size {
inline constexpr int railWidth = 70;
inline constexpr int railLogo = 55;
inline constexpr int railSymbolText = 18;
inline constexpr int railSparkleIcon = 24;
inline constexpr int railDestinationHeight = 48;
inline constexpr int railDestinationsBottomGap = 40;
// The signed-in user's block at the foot of the rail.
inline constexpr int avatarBlockHeight = 64;
inline constexpr int avatarLineWidth = 64;
inline constexpr int avatarLineGap = 6;
inline constexpr int avatarDataRadius = 14;
inline constexpr int avatarPlaceholderRadius = 22;
inline constexpr int avatarNameText = 10;
inline constexpr int avatarProgressHeight = 2;
// Where the account menu opens, relative to the avatar's top-left corner.
inline constexpr int accountMenuOffsetX = 20;
inline constexpr int accountMenuOffsetY = -100;
inline constexpr int appBarHeight = 56;
inline constexpr double loadingIndicator = 24;
// Dialogs: the corner radius of a dialog's panel, the share of the window's width the profile dialogs take,
// the avatar they show, and the narrowest a dark dialog gets and how far at least it keeps from the window's
// edges.
inline constexpr int dialogRadius = 20;
// Corner radii of the rest: floating panels (context menus, the slash menu, the selection toolbar), the tag
// panel, the forms' buttons, the colour tiles and the checkboxes of notes.
inline constexpr int panelRadius = 8;
inline constexpr int tagPanelRadius = 12;
inline constexpr int formButtonRadius = 10;
inline constexpr int colorTileRadius = 8;
inline constexpr double checkboxRadius = 2;
inline constexpr double dialogWidthShare = 0.3;
inline constexpr int dialogAvatarRadius = 80;
// Avatars elsewhere: on the settings' profile card, and beside a note's publisher, contributors and authors.
inline constexpr int cardAvatarRadius = 40;
inline constexpr int smallAvatarRadius = 16;
inline constexpr int darkDialogMinWidth = 320;
inline constexpr int dialogWindowMargin = 40;
inline constexpr int contextMenuWidth = 150;
// Icon sizes: small (the PDF rows), menu (context menu entries, the note tree's rows) and row (the slash
// menu, search results, note statistics, the colour button).
inline constexpr int smallIcon = 16;
inline constexpr int menuIcon = 18;
inline constexpr int rowIcon = 20;
// Paddings: above and below the rows of a floating panel (context menus, the slash menu), and at the sides
// of a row in the slash menu and the search results.
inline constexpr int panelPadding = 4;
inline constexpr int rowPadding = 12;
// The round floating button, and how far it keeps from the screen's edges.
inline constexpr int fabDiameter = 56;
inline constexpr int fabMargin = 16;
// Row heights of the lists.
inline constexpr int treeRowHeight = 30;
inline constexpr int pdfRowHeight = 28;
inline constexpr int slashRowHeight = 34;
inline constexpr int searchResultRowHeight = 44;
inline constexpr int bodyFontPointSize = 10;
inline constexpr int snackBarHeight = 48;
inline constexpr std::chrono::milliseconds snackBarDuration{4000};
}  // namespace size

// Korean-capable families, the first one installed wins; the rest are fallbacks for glyphs it lacks.
inline constexpr const char* kFontFamily = "Noto Sans CJK KR";
QStringList fontFamilies();
// The default application font: the Korean-capable family at the body size.
QFont defaultFont();

// Gives a text widget its size (in pixels), weight and colour, in `family` when one is given and otherwise
// in the widget's own family.
void setTextStyle(QWidget* widget, int pixelSize, bool bold, const QColor& color, const QString& family = {});
// A label named `name` showing `text` in that style.
QLabel* styledLabel(const QString& text, const QString& name, int pixelSize, bool bold, const QColor& color,
                    QWidget* parent);

// Makes `scroll` a frameless, see-through vertical scroller of `content` (resized to its width), for panels
// that draw their own background.
void setSeeThroughScroll(QScrollArea* scroll, QWidget* content);

// "#rrggbb" or "rgba(r, g, b, a)" for style sheets.
QString css(const QColor& color);

// The palette of the root view's light theme.
QPalette lightPalette();
// The style sheet that goes with it: underline inputs (blue when focused, grey otherwise), light-grey
// dialogs, blue selection at 30 %, light-blue text buttons.
QString lightStyleSheet();

// Applies the light theme to the whole application (palette, font, style sheet): what the root view does.
void applyLightTheme(QApplication& application);
// The same on one widget tree only, for a window that must look like the root view without touching the
// rest of the process (and for tests).
void applyLightTheme(QWidget* root);

// The look of the shell's and the note screen's dialogs: grey 800, white titles and text, light-grey hints,
// white underline on inputs while focused and faint white otherwise, light-blue text buttons.
QString darkDialogStyleSheet();
void applyDarkDialog(QDialog* dialog);

}  // namespace app::theme
