#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "app/features/automation/models/automation_template_model.h"

class QLabel;
class QPushButton;

namespace app {

class CustomLoadingIndicator;

// One template before it is loaded: its name, whether it is the user's own, its description as Markdown and
// whether it may be loaded; another user's public template offers the creator's donation dialog. It loads
// nothing itself: "Load Template" closes it and then calls the opener's load callback.
class TemplatePreviewDialog : public QDialog {
    Q_OBJECT

public:
    using OnLoad = std::function<void()>;

    TemplatePreviewDialog(AutomationTemplateModel model, std::optional<QString> currentUserId, OnLoad onLoad,
                          QWidget* parent = nullptr);

    // The creator is the given user (never while signed out).
    bool isOwnTemplate() const;
    // Public, or the user's own.
    bool canLoadTemplate() const;

    QLabel* nameLabel() const { return name_; }
    // The "Description" heading; null when the description is absent or empty.
    QLabel* descriptionHeading() const { return descriptionHeading_; }
    QWidget* descriptionView() const { return descriptionView_; }
    // The notice of an own public template; null otherwise.
    QLabel* donationNote() const { return donationNote_; }
    // Another user's public template only: the spinner until the creator's profile has loaded, then the
    // button.
    CustomLoadingIndicator* donationSpinner() const { return donationSpinner_; }
    QPushButton* donationButton() const { return donationButton_; }
    QLabel* status() const { return status_; }
    QPushButton* closeButton() const { return close_; }
    // "Load Template", or the disabled "Cannot Load".
    QPushButton* loadButton() const { return load_; }

    // The size within a window of `area`: 70 % of its width within 600..900, 80 % of its height within
    // 500..800.
    static QSize sizeFor(const QSize& area);

private:
    QWidget* buildHeader();
    QWidget* buildDonationArea();
    QWidget* buildContent();
    QWidget* buildActions();

    AutomationTemplateModel model_;
    std::optional<QString> viewer_;
    OnLoad onLoad_;
    QLabel* name_ = nullptr;
    QLabel* descriptionHeading_ = nullptr;
    QWidget* descriptionView_ = nullptr;
    QLabel* donationNote_ = nullptr;
    CustomLoadingIndicator* donationSpinner_ = nullptr;
    QPushButton* donationButton_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* load_ = nullptr;
};

}  // namespace app
