#pragma once

#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QWidget>

#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/overlay_menu.h"
#include "tests/support/wait.h"

namespace app::test {

// The first piece of type Piece (a menu, a dialog) shown in `window`, or null.
template <typename Piece>
Piece* shownIn(const QWidget& window) {
    for (Piece* piece : window.findChildren<Piece*>())
        if (piece->isVisible()) return piece;
    return nullptr;
}

// Chooses `entry` of the menu shown in `window`; gives the dialog it opened, or null.
inline DarkDialog* chooseShownEntry(const QWidget& window, const QString& entry) {
    OverlayMenu* menu = shownIn<OverlayMenu>(window);
    if (!menu || !menu->entry(entry)) return nullptr;
    QTest::mouseClick(menu->entry(entry), Qt::LeftButton);
    return shownIn<DarkDialog>(window);
}

// Presses `label` of `dialog` and tells whether the press ran its course (the dialog closed or the button
// pressable again) in time.
inline bool pressDialogButton(DarkDialog* dialog, const QString& label) {
    QPointer<QPushButton> button = dialog->button(label);
    if (!button) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return norv::test::waitUntil([&] { return !button || !button->isVisible() || button->isEnabled(); });
}

}  // namespace app::test
