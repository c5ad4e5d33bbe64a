/*
 * Builds the widget pieces that several settings sections need, a masked input and a labelled
 * switch row, and looks up the current user through the process-wide provider container. The
 * widget helpers only create and lay out; connecting signals and setting the switch's value is
 * left to the caller. The id from signedInUserId() is the key that loadedProfile() takes, and both
 * answer with an empty optional when there is nothing to give.
 */
#include "app/features/settings/views/settings_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/settings/views/toggle_switch.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app::settings_widgets {

QLineEdit* obscuredField(const QString& label, const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(label);
    field->setAccessibleName(label);
    field->setEchoMode(QLineEdit::Password);
    // U+2022, whatever the style's own mask character is.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    return field;
}

QWidget* switchRow(const QString& title, ToggleSwitch* toggle, QWidget* parent, QLabel* subtitle,
                   const QString& icon) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    if (!icon.isEmpty()) {
        auto* symbol = new QLabel(icon, row);
        symbol->setObjectName(QStringLiteral("switchRowIcon"));
        layout->addWidget(symbol);
    }
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* heading = new QLabel(title, row);
    heading->setObjectName(QStringLiteral("switchRowTitle"));
    texts->addWidget(heading);
    if (subtitle) {
        // Reparenting hands the label over to the row, which then deletes it together with its
        // other children.
        subtitle->setParent(row);
        texts->addWidget(subtitle);
    }
    // The stretch factor of 1 gives the spare width to the texts and so keeps the switch at the
    // right edge.
    layout->addLayout(texts, 1);
    toggle->setParent(row);
    // The switch carries no text of its own, so the title is what a screen reader can announce for
    // it.
    toggle->setAccessibleName(title);
    layout->addWidget(toggle);
    return row;
}

std::optional<UserProfileModel> loadedProfile(const QString& userId) {
    // The result is a copy from the moment of the call and does not follow later changes of the
    // profile.
    return norv::container().read(usersProvider(userId)).valueOrNull();
}

std::optional<QString> signedInUserId() {
    const auto user = norv::container().read(autRepo)->user();
    if (!user) return std::nullopt;
    return user->id;
}

}  // namespace app::settings_widgets
