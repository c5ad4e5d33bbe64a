/*
 * Gives the rail, avatar block, account menu and dialogs their sizes and colours. Some values
 * forward to the app-wide theme and change with it; the rest are literals that belong to the shell
 * alone. Sizes are compile-time constants, while colours are inline functions that return a QColor
 * by value on each call.
 */
#pragma once

#include <QColor>

#include "app/common/theme.h"

// The look of the navigation shell, kept in one place.
namespace app::navigation_theme {

inline constexpr int kRailWidth = theme::size::railWidth;
inline QColor railColor() {
    return theme::color::rail;
}
inline constexpr int kLogoSize = 55;
inline constexpr int kSymbolTextSize = 18;
inline constexpr int kSparkleIconSize = 24;
inline constexpr int kDestinationRowHeight = 48;
inline constexpr int kDestinationsBottomGap = 40;
inline QColor amber() {
    return QColor(0xFF, 0xC1, 0x07);
}

inline constexpr int kAvatarBlockHeight = 64;
inline constexpr int kAvatarLineWidth = 64;
inline constexpr int kAvatarLineGap = 6;
inline constexpr int kAvatarDataRadius = 14;
inline constexpr int kAvatarPlaceholderRadius = 22;
inline constexpr int kAvatarNameTextSize = 10;
inline constexpr int kAvatarProgressHeight = 2;
inline QColor avatarColor() {
    return QColor(0xC5, 0x34, 0xB9);
}
inline QColor avatarPlaceholderColor() {
    return QColor(0x61, 0x61, 0x61);
}
inline QColor avatarTextColor() {
    return Qt::white;
}

// The account menu and the shell's dialogs: grey 800.
inline QColor menuColor() {
    return theme::color::grey800;
}
inline constexpr int kMenuElevation = 8;
inline QColor logoutColor() {
    return theme::color::red;
}
inline QColor menuTextColor() {
    return Qt::white;
}
inline QColor dialogColor() {
    return theme::color::darkDialog;
}
inline QColor dialogTitleColor() {
    return theme::color::darkDialogTitle;
}

// Where the account menu opens, relative to the avatar's top-left corner.
inline constexpr int kMenuOffsetX = 20;
// Negative because y grows downward: the menu opens above the avatar's top edge. An avatar at (8,
// 700) puts the menu at (28, 600).
inline constexpr int kMenuOffsetY = -100;

// The cast drops a fraction instead of rounding, so a theme value of 35.9 would become 35.
inline constexpr int kLoadingIndicatorSize = static_cast<int>(theme::size::loadingIndicator);

}  // namespace app::navigation_theme
