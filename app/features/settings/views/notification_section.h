#pragma once

#include "app/features/settings/views/expandable_section.h"

class QLabel;
class QToolButton;

namespace app {

// Whether notifications are allowed, as the notification service last learnt; the screen never asks for
// the permission itself.
class NotificationSection : public ExpandableSection {
    Q_OBJECT

public:
    explicit NotificationSection(QWidget* parent = nullptr);

    void setPermissionGranted(bool granted);
    bool permissionGranted() const { return granted_; }
    // Opens the system's notification settings, where there are any.
    void openSystemSettings();

    QLabel* statusText() const { return text_; }
    QToolButton* openButton() const { return open_; }

    // Why the button cannot do more on this system.
    static QString noSettingsPageReason();

private:
    bool granted_ = false;
    QLabel* text_;
    QToolButton* open_;
};

}  // namespace app
