#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/features/automation/models/custom_script_model.h"
#include "app/features/automation/models/script_node.h"

class QIcon;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace app {

// What the script preview shows, from a stored script or a scenario node.
struct UnifiedScriptData {
    QString id;
    QString name;
    std::optional<QString> description;
    std::optional<QString> userId;
    bool isPublic = false;
    QString shareLevel;
    QStringList cells;

    static UnifiedScriptData fromCustomScriptModel(const CustomScriptModel& script);
    static UnifiedScriptData fromScriptNode(const ScriptNode& node);

    // The owner always; anyone else a public "fork_edit" script only. Nobody without a user id.
    bool canViewCode(const std::optional<QString>& viewer) const;
    // The owner always; anyone else a public script. Nobody without a user id.
    bool canAddToScenario(const std::optional<QString>& viewer) const;
};

// A script shown read-only: description and, where the rules allow, its code, with the caller's action
// (add from the script browser, edit from the scenario screen). View-only code is hidden from view here;
// it still reaches the machine that runs it.
class UnifiedScriptPreviewDialog : public QDialog {
    Q_OBJECT

public:
    using Action = std::function<void()>;

    UnifiedScriptPreviewDialog(UnifiedScriptData data, std::optional<QString> currentUserId, Action onAdd,
                               Action onEdit, bool showAdd, bool showEdit, QWidget* parent = nullptr);

    static UnifiedScriptPreviewDialog* fromCustomScriptModel(const CustomScriptModel& script,
                                                             std::optional<QString> currentUserId,
                                                             Action onAdd, QWidget* parent);
    static UnifiedScriptPreviewDialog* fromScriptNode(const ScriptNode& node,
                                                      std::optional<QString> currentUserId, Action onEdit,
                                                      QWidget* parent);

    // Both owners absent counts as the viewer's own.
    bool isOwnScript() const;
    bool isCodeVisible() const;
    bool isAddAllowed() const;
    bool isEditAllowed() const;

    QLabel* subtitle() const { return subtitle_; }
    QTabBar* tabs() const { return tabs_; }
    // The page on screen: its heading ("No Description Available", "Code Hidden by Author", ...) or empty
    // while it shows content.
    QString pageHeading() const;
    QLabel* status() const { return status_; }
    QLabel* statusIcon() const { return statusIcon_; }
    QPushButton* actionButton() const { return action_; }
    // The donation area: null for a private script.
    QWidget* donationArea() const { return donation_; }
    QPushButton* donationButton() const { return donateButton_; }
    QLabel* donationNote() const { return donationNote_; }
    QListView* cellList() const { return cellList_; }

private:
    QWidget* buildHeader();
    QWidget* buildDescriptionPage();
    QWidget* buildCodePage();
    QWidget* buildBottomBar();
    QWidget* buildDonationArea();
    QWidget* messagePage(const QString& heading, const QString& text, const QIcon& pageIcon);

    UnifiedScriptData data_;
    std::optional<QString> viewer_;
    Action onAdd_;
    Action onEdit_;
    bool showAdd_;
    bool showEdit_;
    QLabel* subtitle_ = nullptr;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QPushButton* action_ = nullptr;
    QWidget* donation_ = nullptr;
    QPushButton* donateButton_ = nullptr;
    QLabel* donationNote_ = nullptr;
    QListView* cellList_ = nullptr;
    QString descriptionHeading_;
    QString codeHeading_;
};

}  // namespace app
