/*
 * Builds a pop-up menu whose rows are small widgets, each wrapped in a QWidgetAction. A click
 * travels from the row's mouse release through its stored callback, which closes the menu and
 * emits the row's value. The menu deletes itself on closing, so it has to be created with new and
 * not used afterwards.
 */
#include "app/common/navigation/account_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWidgetAction>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {

// One row of the menu. A widget row, because a plain menu action cannot colour its own text.
class AccountMenuEntry : public QWidget {
public:
    AccountMenuEntry(const QIcon& icon, const QString& text, const QColor& color,
                     std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("accountMenuEntry"));
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 10, 24, 10);
        layout->setSpacing(12);
        auto* symbol = new QLabel(this);
        symbol->setObjectName(QStringLiteral("accountMenuIcon"));
        symbol->setPixmap(icon.pixmap(20, 20));
        layout->addWidget(symbol);
        auto* label = new QLabel(text, this);
        label->setObjectName(QStringLiteral("accountMenuText"));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
        // The colour is also given as a style rule, since a style sheet from a parent would
        // otherwise win over the palette.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
        layout->addWidget(label);
        layout->addStretch();
    }

protected:
    // Releasing outside the row cancels the click. The base class is not called, so the event
    // stays accepted and does not travel on to the menu.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

}  // namespace

AccountMenu::AccountMenu(QWidget* parent) : QMenu(parent) {
    setObjectName(QStringLiteral("accountMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(
        QStringLiteral("QMenu#accountMenu { background-color: %1; border: none; border-radius: 4px; }")
            .arg(theme::color::accountMenu.name()));
    addEntry(icons::exit(theme::color::logout), QStringLiteral("로그아웃"), theme::color::logout, kLogout);
    addEntry(icons::settings(theme::color::accountMenuText), QStringLiteral("계정 관리"),
             theme::color::accountMenuText, kAccountSettings);
}

void AccountMenu::addEntry(const QIcon& icon, const QString& text, const QColor& color, int value) {
    auto* action = new QWidgetAction(this);
    // The row widget does the drawing; the action's own text is what entry() searches by.
    action->setText(text);
    action->setData(value);
    // The action takes ownership of its default widget.
    action->setDefaultWidget(new AccountMenuEntry(
        icon, text, color,
        [this, value] {
            // Closing first is fine although the menu deletes itself: Qt defers that deletion to
            // the event loop, so `this` is still valid for the emit.
            close();
            emit chosen(value);
        },
        this));
    addAction(action);
}

QWidget* AccountMenu::entry(const QString& text) const {
    for (QAction* action : actions()) {
        auto* widgetAction = qobject_cast<QWidgetAction*>(action);
        if (widgetAction && action->text() == text) return widgetAction->defaultWidget();
    }
    return nullptr;
}

}  // namespace app
