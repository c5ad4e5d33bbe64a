#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "app/common/theme.h"
#include "platform/async/timer.h"

class QLabel;
class QPushButton;

namespace app {

// A button at the right end of a bar ("재시도"); pressing it runs `onPressed` and dismisses the bar.
struct SnackBarAction {
    QString label;
    std::function<void()> onPressed;
};

// The transient message bar at the bottom of a window. Each window shows at most one: a new message
// replaces the bar on screen at once (so the latest outcome is always what the user reads) and runs its
// own 4 s. The bar belongs to the window, not to the routed screen, so a screen may show a message and
// then navigate away ("check your mail" before going to the login screen); it goes with the window.
// Screens that show a message after an await check first that they are still shown. It spans the window's
// width but takes presses only on its text and its button: elsewhere they reach what lies under it.
class SnackBar : public QFrame {
    Q_OBJECT

public:
    SnackBar(QWidget* window, const QString& text, const QColor& background,
             std::chrono::milliseconds duration = theme::size::snackBarDuration,
             std::optional<SnackBarAction> action = std::nullopt);
    ~SnackBar() override;

    QString text() const;
    std::chrono::milliseconds duration() const { return duration_; }
    // The action's button; none without an action.
    QPushButton* actionButton() const { return actionButton_; }
    QColor background() const { return background_; }
    // The bar shown in `window` right now, if any.
    static SnackBar* current(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void dismiss();

    QLabel* label_;
    QPointer<QFrame> backdrop_;
    QPushButton* actionButton_ = nullptr;
    QColor background_;
    std::chrono::milliseconds duration_;
    norv::Timer timer_;
    bool dismissed_ = false;
};

// Shows `text` at the bottom of the window holding `anyWidgetOfTheScreen` for 4 s, red for errors and
// dark grey otherwise. A null widget shows nothing: callers after an await pass their QPointer, which is
// null once the screen has gone.
void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, bool error = false);
// The same with a background of the caller's choice (e.g. the blue notices of the sign-up flow).
void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, const QColor& background);
// The same for `duration`, with an action when given.
void showSnackBar(QWidget* anyWidgetOfTheScreen, const QString& text, const QColor& background,
                  std::chrono::milliseconds duration, std::optional<SnackBarAction> action = std::nullopt);

}  // namespace app
