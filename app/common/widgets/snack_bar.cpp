/*
 * Shows a message strip along the bottom of a window, with an optional button, and removes it
 * after a set time. Constructing a SnackBar is enough to show it: the constructor dismisses
 * earlier bars of the same window, starts watching the window's size and sets the timer. The strip
 * is two sibling widgets, a backdrop that paints the full width and the bar masked to its text and
 * button. The timer, the button and a newer bar all end it through dismiss().
 */
#include "app/common/widgets/snack_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegion>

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
    // The object name in the selector matters: QLabel is itself a QFrame, so a plain QFrame rule
    // would style the label too.
    setStyleSheet(QStringLiteral("QFrame#snackBar { background-color: %1; border: none; }"
                                 "QFrame#snackBar QLabel { color: %2; background: transparent; }")
                      .arg(theme::css(background), theme::css(theme::color::white)));

    label_->setObjectName(QStringLiteral("snackBarText"));
    // Messages carry file names, errors and other text from outside: never read as markup.
    label_->setTextFormat(Qt::PlainText);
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
        // The bar is dismissed before the callback runs, so a callback that shows another bar
        // finds this one already out of the way. dismiss() only schedules the deletion, so `run`
        // still exists when it is called.
        connect(actionButton_, &QPushButton::clicked, this, [this, run = action->onPressed] {
            dismiss();
            if (run) run();
        });
    }

    // The bar takes the presses on its text and button only: the rest of the strip it covers is painted by a
    // backdrop that lets presses through to what lies under it, and the bar itself is masked to its text
    // and button.
    backdrop_ = new QFrame(window);
    backdrop_->setObjectName(QStringLiteral("snackBarBackdrop"));
    backdrop_->setAttribute(Qt::WA_StyledBackground);
    backdrop_->setAttribute(Qt::WA_TransparentForMouseEvents);
    backdrop_->setStyleSheet(QStringLiteral("QFrame#snackBarBackdrop { background-color: %1; border: none; }")
                                 .arg(theme::css(background)));

    // The new bar is already a child of the window at this point, hence the check that keeps it
    // from dismissing itself.
    for (auto* previous : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly))
        if (previous != this) previous->dismiss();
    window->installEventFilter(this);

    place();
    backdrop_->show();
    // The backdrop is raised first and the bar after it, so the text and button lie on top.
    backdrop_->raise();
    show();
    raise();
    timer_ = norv::Timer::singleShot(duration_, [this] { dismiss(); });
}

SnackBar::~SnackBar() {
    // The backdrop's parent is the window, not the bar, so it would otherwise outlive the bar.
    delete backdrop_;
}

QString SnackBar::text() const {
    return label_->text();
}

SnackBar* SnackBar::current(QWidget* window) {
    if (!window) return nullptr;
    // A dismissed bar remains a child until the event loop deletes it, so the flag decides, not
    // its presence.
    for (auto* bar : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly))
        if (!bar->dismissed_) return bar;
    return nullptr;
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    // No layout of the window manages the bar, so it follows size changes here. The event is only
    // observed and still reaches the window.
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        place();
    return QFrame::eventFilter(watched, event);
}

void SnackBar::place() {
    QWidget* window = parentWidget();
    // Wrapped text needs more height in a narrow window, and the theme's height is the lower
    // limit. In a window 600 high, a height of 48 puts the top of the strip at 552.
    const int height = std::max(theme::size::snackBarHeight, heightForWidth(window->width()));
    const QRect strip(0, window->height() - height, window->width(), height);
    setGeometry(strip);
    if (backdrop_) backdrop_->setGeometry(strip);
    // Applies the new geometry to the label and button at once; the mask below is computed from
    // their positions and would otherwise use the old ones.
    layout()->activate();
    // The text as the label lays it out, with a little room for the glyphs' overhang.
    const QRect text =
        label_->fontMetrics()
            .boundingRect(label_->contentsRect(), int(label_->alignment()) | Qt::TextWordWrap, label_->text())
            .translated(label_->pos())
            .adjusted(-2, -2, 2, 2);
    QRegion own(text);
    if (actionButton_) own += actionButton_->geometry();
    setMask(own);
}

// Later calls do nothing, for instance when a newer bar finds this one still waiting for deletion.
// Deletion is deferred because the call can come from the bar's own button or timer, whose code is
// still running.
void SnackBar::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    timer_.cancel();
    if (QWidget* window = parentWidget()) window->removeEventFilter(this);
    hide();
    if (backdrop_) backdrop_->hide();
    deleteLater();
}

void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, bool error) {
    showSnackBar(anyWidgetOfTheScreen, text, error ? theme::color::snackBarError : theme::color::snackBar);
}

void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, const QColor& background) {
    if (!anyWidgetOfTheScreen) return;
    // The window owns the bar as its Qt parent, and dismiss() deletes it, so the pointer is not
    // kept.
    new SnackBar(anyWidgetOfTheScreen->window(), text, background);
}

void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, const QColor& background,
                  std::chrono::milliseconds duration, std::optional<SnackBarAction> action) {
    if (!anyWidgetOfTheScreen) return;
    new SnackBar(anyWidgetOfTheScreen->window(), text, background, duration, std::move(action));
}

}  // namespace app
