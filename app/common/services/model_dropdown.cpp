/*
 * Builds a combo box whose look is fixed at construction by a style sheet, with the item text
 * colours kept as model data beside it. The constructor fills the list, selects the starting name
 * and styles the box; after that a pick by the user recolours the items first and then reports the
 * name through onChanged_.
 */
#include "app/common/services/model_dropdown.h"

#include <QAbstractItemView>
#include <QBrush>
#include <QFont>
#include <QSize>
#include <utility>

#include "app/common/theme.h"

namespace app {

namespace {

// Style sheets take colours as text; white becomes "#ffffff", and an alpha value is dropped.
QString rgb(const QColor& color) {
    return color.name(QColor::HexRgb);
}

}  // namespace

ModelDropdown::ModelDropdown(const QStringList& names, const QString& selected, Look look,
                             std::function<void(const QString&)> onChanged, QWidget* parent)
    : QComboBox(parent), look_(look), onChanged_(std::move(onChanged)) {
    setFrame(false);
    addItems(names);
    // A name that is not in the list gives index -1, which leaves the box with no item selected.
    setCurrentIndex(int(names.indexOf(selected)));
    const QColor menu = menuColor();
    if (look_ == Look::CommandScreen) {
        setIconSize(QSize(24, 24));
        // The chosen name in white on a dark rounded box, which the light header around it does not wash out.
        setStyleSheet(QStringLiteral("QComboBox { border: none; background: %2; border-radius: 8px; "
                                     "padding: 4px 10px; color: %1; }"
                                     "QComboBox::down-arrow { width: 24px; height: 24px; }"
                                     "QComboBox QAbstractItemView { background: %2; border-radius: 10px; "
                                     "color: %3; selection-background-color: %4; }")
                          .arg(rgb(theme::color::white), rgb(menu), rgb(theme::color::grey500),
                               rgb(theme::color::grey700)));
    } else {
        QFont small = font();
        small.setPixelSize(12);
        setFont(small);
        // This one colour serves the closed box, the open list and the selected row, so picking a
        // row changes its background but not its text.
        const QColor text = look_ == Look::Dark ? theme::color::white : theme::color::black;
        setStyleSheet(
            QStringLiteral("QComboBox { border: none; background: transparent; color: %1; font-size: 12px; }"
                           "QComboBox QAbstractItemView { background: %2; color: %1; "
                           "selection-background-color: %3; selection-color: %1; }")
                .arg(rgb(text), rgb(menu),
                     rgb(look_ == Look::Dark ? theme::color::grey800 : theme::color::grey400)));
    }
    showChosen();
    // activated fires on a user's pick, even of the current item, and not on setCurrentIndex, so
    // the starting selection is not reported as a change.
    connect(this, &QComboBox::activated, this, [this](int index) {
        showChosen();
        if (onChanged_) onChanged_(itemText(index));
    });
}

QColor ModelDropdown::menuColor() const {
    switch (look_) {
        case Look::CommandScreen:
            return theme::color::grey800;
        case Look::Dark:
            return theme::color::grey700;
        case Look::Light:
            break;
    }
    return theme::color::grey300;
}

// An index outside the list yields an empty value, hence a default brush, whose colour is black.
QColor ModelDropdown::itemTextColor(int index) const {
    return itemData(index, Qt::ForegroundRole).value<QBrush>().color();
}

// Goes over the whole list because the item chosen before must turn grey again in the
// CommandScreen look.
void ModelDropdown::showChosen() {
    for (int i = 0; i < count(); ++i) {
        QColor color;
        if (look_ == Look::CommandScreen)
            color = i == currentIndex() ? theme::color::white : theme::color::grey500;
        else
            color = look_ == Look::Dark ? theme::color::white : theme::color::black;
        setItemData(i, QBrush(color), Qt::ForegroundRole);
    }
}

}  // namespace app
