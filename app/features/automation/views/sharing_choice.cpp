/*
 * Builds the radio-button pair and the bordered sharing box that a dialog reads its sharing
 * settings from. SharingBox puts a check box above a level area holding a TwoChoices, and the
 * check box's toggled signal shows or hides that area. Nothing is stored apart from the widgets:
 * the getters work the answer out from the buttons' checked state at the moment of the call.
 */
#include "app/features/automation/views/sharing_choice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace app {

namespace {

// The layout makes `column` the button's parent, so the two radio buttons end up under different
// parents. Qt's automatic exclusivity works among siblings, which is why the constructor also
// needs a button group.
QWidget* choiceColumn(QRadioButton* button, const QString& subtitle, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(button);
    auto* sub = new QLabel(subtitle, column);
    sub->setStyleSheet(QStringLiteral("color: #757575; font-size: 11px; margin-left: 22px;"));
    layout->addWidget(sub);
    return column;
}

}  // namespace

// Any `selected` that is not the second value, an empty or unknown one included, falls back to the
// first choice.
TwoChoices::TwoChoices(const Choice& first, const Choice& second, const QString& selected, QWidget* parent)
    : QFrame(parent), firstValue_(first.value), secondValue_(second.value) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    first_ = new QRadioButton(first.title, this);
    second_ = new QRadioButton(second.title, this);
    auto* group = new QButtonGroup(this);
    group->addButton(first_);
    group->addButton(second_);
    (selected == second.value ? second_ : first_)->setChecked(true);
    layout->addWidget(choiceColumn(first_, first.subtitle, this), 1);
    layout->addWidget(choiceColumn(second_, second.subtitle, this), 1);
    // buttonClicked follows user clicks but not setChecked(), so the initial selection emits
    // nothing.
    connect(group, &QButtonGroup::buttonClicked, this, [this] { emit chosen(value()); });
}

QString TwoChoices::value() const {
    return second_->isChecked() ? secondValue_ : firstValue_;
}

QRadioButton* TwoChoices::button(const QString& title) const {
    if (first_->text() == title) return first_;
    if (second_->text() == title) return second_;
    return nullptr;
}

SharingBox::SharingBox(const QString& publicLabel, const QString& publicSubtitle,
                       const TwoChoices::Choice& first, const TwoChoices::Choice& second,
                       const QString& shareLevel, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("sharingBox"));
    setStyleSheet(QStringLiteral("#sharingBox { border: 1px solid #e0e0e0; border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Sharing Settings"), this);
    heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(heading);
    public_ = new QCheckBox(publicLabel, this);
    layout->addWidget(public_);
    auto* sub = new QLabel(publicSubtitle, this);
    sub->setStyleSheet(QStringLiteral("color: #757575; font-size: 11px; margin-left: 22px;"));
    layout->addWidget(sub);
    levelArea_ = new QWidget(this);
    auto* levelLayout = new QVBoxLayout(levelArea_);
    levelLayout->setContentsMargins(0, 0, 0, 0);
    levelLayout->addWidget(new QLabel(QStringLiteral("Access Level"), levelArea_));
    levels_ = new TwoChoices(first, second, shareLevel, levelArea_);
    levelLayout->addWidget(levels_);
    layout->addWidget(levelArea_);
    // Matches the unticked check box; from here on `toggled` keeps the two in step, for ticks made
    // in code too.
    levelArea_->setVisible(false);
    connect(public_, &QCheckBox::toggled, levelArea_, &QWidget::setVisible);
}

bool SharingBox::isPublic() const {
    return public_->isChecked();
}

// Returns a level even while the box is unticked and the level area hidden, so read it together
// with isPublic().
QString SharingBox::shareLevel() const {
    return levels_->value();
}

}  // namespace app
