#include "app/common/widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/common/theme.h"
#include "app/common/widgets/plain_label.h"

namespace app {

SnackBar::SnackBar(QWidget* window, const QString& text, const QColor& background,
                   std::chrono::milliseconds duration, std::optional<SnackBarAction> action)
    : QFrame(window), label_(plainLabel(text, this)), background_(background), duration_(duration) {
    setObjectName(QStringLiteral("snackBar"));
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, theme::color::white);
    setPalette(palette);
    setStyleSheet(QStringLiteral("QFrame#snackBar { background-color: %1; border: none; }"
                                 "QFrame#snackBar QLabel { color: %2; background: transparent; }")
                      .arg(theme::css(background), theme::css(theme::color::white)));

    label_->setObjectName(QStringLiteral("snackBarText"));
    label_->setWordWrap(true);
    label_->setFont(theme::defaultFont());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label_, 1);
    if (action) {
        actionButton_ = new QPushButton(action->label, this);
        actionButton_->setObjectName(QStringLiteral("snackBarAction"));
        actionButton_->setFlat(true);
        actionButton_->setCursor(Qt::PointingHandCursor);
        actionButton_->setStyleSheet(QStringLiteral("QPushButton#snackBarAction { color: %1; border: none;"
                                                    " font-weight: bold; background: transparent; }")
                                         .arg(theme::css(theme::color::white)));
        layout->addWidget(actionButton_);
        connect(actionButton_, &QPushButton::clicked, this, [this, run = action->onPressed] {
            dismiss();
            if (run) run();
        });
    }

    for (auto* previous : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly))
        if (previous != this) previous->dismiss();
    window->installEventFilter(this);

    place();
    show();
    raise();
    timer_ = norv::Timer::singleShot(duration_, [this] { dismiss(); });
}

SnackBar::~SnackBar() = default;

QString SnackBar::text() const {
    return label_->text();
}

SnackBar* SnackBar::current(QWidget* window) {
    if (!window) return nullptr;
    for (auto* bar : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly))
        if (!bar->dismissed_) return bar;
    return nullptr;
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    const int height = std::max(theme::size::snackBarHeight, heightForWidth(window->width()));
    setGeometry(0, window->height() - height, window->width(), height);
}

void SnackBar::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    timer_.cancel();
    if (QWidget* window = parentWidget()) window->removeEventFilter(this);
    hide();
    deleteLater();
}

void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, bool error) {
    showSnackBar(anyWidgetOfTheScreen, text, error ? theme::color::snackBarError : theme::color::snackBar);
}

void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, const QColor& background) {
    if (!anyWidgetOfTheScreen) return;
    new SnackBar(anyWidgetOfTheScreen->window(), text, background);
}

void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, const QColor& background,
                  std::chrono::milliseconds duration, std::optional<SnackBarAction> action) {
    if (!anyWidgetOfTheScreen) return;
    new SnackBar(anyWidgetOfTheScreen->window(), text, background, duration, std::move(action));
}

}  // namespace app
