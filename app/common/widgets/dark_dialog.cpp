/*
 * Builds a titled dark dialog with lines of text, fields and a row of buttons, either as a child
 * of a dimmed overlay layer or as a modal window of its own. Both constructors call buildFrame
 * before anything is added, since the add methods fill the two layouts it creates. On a layer,
 * present() places the dialog and gives it the focus, and finishing the dialog dismisses the
 * layer. Without a layer, present() does nothing and Enter is left to QDialog.
 */
#include "app/common/widgets/dark_dialog.h"

#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/common/theme.h"
#include "app/common/widgets/plain_label.h"

namespace app {

namespace {

// Both parameters are taken by value and so live in the coroutine's frame. The copy of `action`
// keeps its captures alive across the wait even if the button and its click handler are destroyed,
// and the QPointer then turns null, which the check after the wait relies on.
QCoro::Task<void> runWhileDisabled(QPointer<QPushButton> button, std::function<QCoro::Task<void>()> action) {
    button->setEnabled(false);
    auto running = action();
    co_await running;
    if (button) button->setEnabled(true);
}

}  // namespace

DarkDialog::DarkDialog(QWidget* over, const QString& title, bool dismissible)
    : QDialog(nullptr), layer_(new OverlayLayer(over, theme::color::dialogBarrier)) {
    // A piece of the window's layer rather than a window of its own, as the context menus are.
    setParent(layer_, Qt::Widget);
    setObjectName(QStringLiteral("darkDialog"));
    // A press on the dialog's own background is no press outside it.
    setAttribute(Qt::WA_NoMousePropagation);
    buildFrame(title);
    // finished is emitted for accept, reject and any other result code, so this one connection
    // covers them all.
    connect(this, &QDialog::finished, layer_, &OverlayLayer::dismiss);
    if (dismissible) connect(layer_, &OverlayLayer::pressedOutside, this, &QDialog::reject);
}

DarkDialog::DarkDialog(const QString& title, const QString& text, const QStringList& buttons, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("darkDialog"));
    setModal(true);
    buildFrame(title);
    if (!text.isEmpty()) addText(text);
    for (int index = 0; index < buttons.size(); ++index) {
        QPushButton* button = addButton(buttons[index]);
        // The index is captured by value: of two buttons the second closes with 1. The first one's
        // 0 equals QDialog::Rejected, so the result code does not tell it from Escape.
        connect(button, &QPushButton::clicked, this, [this, index] { done(index); });
    }
}

void DarkDialog::buildFrame(const QString& title) {
    setWindowTitle(title);
    theme::applyDarkDialog(this);

    QLabel* heading = plainLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 16, 12);
    column->setSpacing(16);
    column->addWidget(heading);
    body_ = new QVBoxLayout();
    body_->setSpacing(8);
    column->addLayout(body_);
    buttons_ = new QHBoxLayout();
    // The leading stretch takes the spare width and pushes the buttons to the right.
    buttons_->addStretch();
    column->addLayout(buttons_);
}

DarkDialog::~DarkDialog() = default;

QLabel* DarkDialog::addText(const QString& text, bool smaller) {
    QLabel* label = plainLabel(text, this);
    label->setObjectName(smaller ? QStringLiteral("dialogNote") : QStringLiteral("dialogText"));
    label->setWordWrap(true);
    if (smaller) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    body_->addWidget(label);
    return label;
}

QLineEdit* DarkDialog::addField(const QString& text, const QString& hint) {
    auto* field = new QLineEdit(text, this);
    field->setObjectName(QStringLiteral("dialogField"));
    field->setPlaceholderText(hint);
    body_->addWidget(field);
    // Later fields do not replace the first, which present() focuses.
    if (!firstField_) firstField_ = field;
    return field;
}

QPushButton* DarkDialog::addButton(const QString& label) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(QStringLiteral("dialogButton"));
    // Enter in a field is no press of a button the caller has not chosen.
    button->setAutoDefault(false);
    buttons_->addWidget(button);
    // Each added button takes over as the confirming one, so the order of the add calls decides
    // what Enter presses.
    confirm_ = button;
    return button;
}

QPushButton* DarkDialog::addActionButton(const QString& label, std::function<QCoro::Task<void>()> action) {
    QPushButton* button = addButton(label);
    connect(button, &QPushButton::clicked, this,
            [button, action = std::move(action)] { runWhileDisabled(button, action); });
    return button;
}

QPushButton* DarkDialog::addCancelButton() {
    // "취소" is never what Enter presses.
    QPushButton* const confirming = confirm_;
    QPushButton* cancel = addButton(QStringLiteral("취소"));
    // addButton has just made the cancelling button the confirming one, so the earlier choice is
    // put back. It is null if no other button was added yet, and Enter then presses nothing.
    confirm_ = confirming;
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return cancel;
}

void DarkDialog::present() {
    if (!layer_) return;
    layer_->show();
    show();
    layer_->setPlacement([this](OverlayLayer& into) {
        // std::clamp needs its upper bound to be no smaller than its lower one, hence the inner
        // max. On a layer too narrow for the margins the dialog keeps its minimum width.
        const int width = std::clamp(
            sizeHint().width(), theme::size::darkDialogMinWidth,
            std::max(theme::size::darkDialogMinWidth, into.width() - 2 * theme::size::dialogWindowMargin));
        // Wrapped text makes the height depend on the width, so the width is settled first.
        const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        setGeometry(
            QRect(QPoint((into.width() - width) / 2, (into.height() - height) / 2), QSize(width, height)));
    });
    // Keys typed now are the dialog's, never the widget's behind it.
    if (firstField_)
        firstField_->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void DarkDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier; masking it out makes both Enter keys count
    // as unmodified. Enter with Ctrl, for example, still goes to QDialog.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier && layer_) {
        // A press of the confirming button, which keeps its own rules (a blank field, a run in progress).
        if (confirm_ && confirm_->isVisible() && confirm_->isEnabled()) confirm_->click();
        // Accepted even if no button could be pressed, so the key goes no further than the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QString DarkDialog::title() const {
    return windowTitle();
}

QString DarkDialog::text() const {
    // Smaller lines carry the name "dialogNote" and are therefore not found here.
    const QLabel* line = findChild<QLabel*>(QStringLiteral("dialogText"));
    return line ? line->text() : QString();
}

QPushButton* DarkDialog::button(const QString& label) const {
    // The current text is compared, so a button whose label setButtonBusy has cleared is not found
    // until it is idle again.
    for (QPushButton* candidate : findChildren<QPushButton*>())
        if (candidate->text() == label) return candidate;
    return nullptr;
}

}  // namespace app
