/*
 * Builds a modal-looking panel out of plain child widgets: the constructor makes the dimming
 * layer, reparents the dialog into it and lays out a heading, a body column and a button row.
 * Callers then fill the body and the row through the add methods, and present() shows both widgets
 * and centres the dialog. Closing by a button or an outside press goes through QDialog::finished,
 * which dismisses the layer. As the layer is the dialog's parent, destroying it destroys the
 * dialog and its contents too.
 */
#include "app/features/notes/views/note_screen/sidebar_dialog.h"

#include <QFont>
#include <QHBoxLayout>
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
#include "app/features/notes/views/note_screen/overlay_menu.h"

namespace app {

namespace {

constexpr int kSidebarDialogMinWidth = 320;
constexpr int kSidebarDialogMargin = 40;

// Both arguments are taken by value so that they live in the coroutine's frame: a lambda coroutine
// reads its captures from `action`, which must outlast the await. The button is held weakly
// because the action may close the dialog and destroy it, hence the check after the await.
QCoro::Task<void> runWhileDisabled(QPointer<QPushButton> button, std::function<QCoro::Task<void>()> action) {
    button->setEnabled(false);
    auto running = action();
    co_await running;
    if (button) button->setEnabled(true);
}

}  // namespace

SidebarDialog::SidebarDialog(QWidget* over, const QString& title, bool dismissible)
    : QDialog(nullptr), layer_(new OverlayLayer(over, theme::color::dialogBarrier)) {
    // A piece of the window's layer rather than a window of its own, as the context menus are.
    setParent(layer_, Qt::Widget);
    setObjectName(QStringLiteral("sidebarDialog"));
    // A press on the dialog's own background is no press outside it.
    setAttribute(Qt::WA_NoMousePropagation);
    setWindowTitle(title);
    theme::applyDarkDialog(this);

    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 16, 12);
    column->setSpacing(16);
    column->addWidget(heading);
    body_ = new QVBoxLayout();
    body_->setSpacing(8);
    column->addLayout(body_);
    buttons_ = new QHBoxLayout();
    // The stretch comes first and takes the spare width, which pushes later buttons to the right.
    buttons_->addStretch();
    column->addLayout(buttons_);

    connect(this, &QDialog::finished, layer_, &OverlayLayer::dismiss);
    if (dismissible) connect(layer_, &OverlayLayer::pressedOutside, this, &QDialog::reject);
}

SidebarDialog::~SidebarDialog() = default;

QLabel* SidebarDialog::addText(const QString& text, bool smaller) {
    auto* label = new QLabel(text, this);
    label->setObjectName(smaller ? QStringLiteral("dialogNote") : QStringLiteral("dialogText"));
    label->setWordWrap(true);
    if (smaller) {
        QFont font = label->font();
        // Scales the inherited size, so 10 pt becomes 8.5 pt.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    body_->addWidget(label);
    return label;
}

QLineEdit* SidebarDialog::addField(const QString& text, const QString& hint) {
    auto* field = new QLineEdit(text, this);
    field->setObjectName(QStringLiteral("dialogField"));
    field->setPlaceholderText(hint);
    body_->addWidget(field);
    if (!firstField_) firstField_ = field;
    return field;
}

QPushButton* SidebarDialog::addButton(const QString& label) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(QStringLiteral("dialogButton"));
    // Enter in a field is no press of a button the caller has not chosen.
    button->setAutoDefault(false);
    buttons_->addWidget(button);
    return button;
}

QPushButton* SidebarDialog::addActionButton(const QString& label, std::function<QCoro::Task<void>()> action) {
    QPushButton* button = addButton(label);
    connect(button, &QPushButton::clicked, this,
            [button, action = std::move(action)] { runWhileDisabled(button, action); });
    return button;
}

QPushButton* SidebarDialog::addCancelButton() {
    QPushButton* cancel = addButton(QStringLiteral("취소"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return cancel;
}

void SidebarDialog::present() {
    layer_->show();
    show();
    layer_->setPlacement([this](OverlayLayer& into) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A layer 1000 wide allows 320 to 920; one 300 wide would give 220, so the width
        // stays 320 and overhangs by 10 on each side.
        const int width =
            std::clamp(sizeHint().width(), kSidebarDialogMinWidth,
                       std::max(kSidebarDialogMinWidth, into.width() - 2 * kSidebarDialogMargin));
        // Wrapped text grows taller as the width shrinks, so the height must follow the clamped
        // width, not the size hint.
        const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        setGeometry(
            QRect(QPoint((into.width() - width) / 2, (into.height() - height) / 2), QSize(width, height)));
    });
    if (firstField_) firstField_->setFocus(Qt::OtherFocusReason);
}

QString SidebarDialog::title() const {
    return windowTitle();
}

QPushButton* SidebarDialog::button(const QString& label) const {
    // Matches the exact visible text; if labels repeat, just one of the buttons is returned.
    for (QPushButton* candidate : findChildren<QPushButton*>())
        if (candidate->text() == label) return candidate;
    return nullptr;
}

}  // namespace app
