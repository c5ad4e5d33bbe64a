#pragma once

#include <QObject>
#include <QVariantMap>

class QApplication;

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

    static AppDelegate* instance();

private:
    bool finishedLaunching_ = false;
};

}  // namespace norv::host
