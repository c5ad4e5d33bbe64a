/*
 * Couples a line edit with a message label and a rule given by the owner. validate() is where the
 * message changes; typing alone leaves it as it was.
 */
#include "app/features/authentication/views/validated_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/common/theme.h"

namespace app {

ValidatedField::ValidatedField(const QString& hint, std::function<QString(const QString&)> rule,
                               QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), error_(new QLabel(this)), rule_(std::move(rule)) {
    field_->setPlaceholderText(hint);
    error_->setObjectName(QStringLiteral("fieldError"));
    error_->setStyleSheet(QStringLiteral("color: %1; font-size: 9pt;").arg(theme::css(theme::color::red)));
    error_->setWordWrap(true);
    error_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(field_);
    layout->addWidget(error_);
}

QString ValidatedField::text() const {
    return field_->text();
}

QString ValidatedField::errorText() const {
    // isHidden() reports the label's own state. isVisible() would also be false while a parent is
    // not shown, and the message would seem to be missing.
    return error_->isHidden() ? QString() : error_->text();
}

bool ValidatedField::validate() {
    // Without a rule each text is accepted.
    const QString message = rule_ ? rule_(field_->text()) : QString();
    error_->setText(message);
    error_->setVisible(!message.isEmpty());
    return message.isEmpty();
}

}  // namespace app
