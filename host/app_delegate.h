#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

class QApplication;
class QWidget;

namespace norv::host {

// Ways a notification may be presented; combined as flags.
enum PresentationOption : int {
    PresentBadge = 1,
    PresentSound = 2,
    PresentBanner = 16,
};

// Application-wide behaviour of the host: notifications posted while the application is in front are
// presented like any other (banner, sound and badge) instead of being swallowed.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    explicit AppDelegate(QApplication& application);
    ~AppDelegate() override;

    // Called once the event loop runs and the window is set up.
    void applicationDidFinishLaunching();
    bool finishedLaunching() const { return finishedLaunching_; }

    // The presentation of a notification that arrives while the application is active.
    int willPresentNotification(const QVariantMap& notification) const;

    // Takes a link for the application; true when the application handles it.
    using UrlHandler = std::function<bool(const QString& link)>;
    void setUrlHandler(QWidget* window, UrlHandler handler);

    // A later start of the program handed over its link, or an empty text when it was started without one.
    // The application handles the link as one it was started with; anything but an empty text or a link the
    // application accepts is ignored. Either way the window comes to the front: a window another program
    // destroyed is made anew, and a program whose window is gone quits. True when the link was taken.
    bool openUrl(const QString& link);

    static AppDelegate* instance();

private:
    void bringWindowToFront();

    bool finishedLaunching_ = false;
    QPointer<QWidget> window_;
    UrlHandler urlHandler_;
};

}  // namespace norv::host
