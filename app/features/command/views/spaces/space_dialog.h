#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app/common/models/picked_file.h"
#include "app/features/command/models/space_info.h"
#include "app/features/command/services/space_creation_run.h"
#include "app/features/command/views/spaces/space_member_search.h"
#include "app/features/users/models/user_profile_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace app {

class SourceListView;
class SpaceFileDialog;
class SpaceNotesAccess;

// What the creation form hands back after a finished sources dialog.
struct SpaceDialogResult {
    SpaceInfo spaceInfo;
    QList<PickedFile> files;
    QStringList fileIds;
    // Never filled: the sources dialog hands back no statuses.
    QStringList fileStatuses;
};

// The first step of creating a space: title, description, category, visibility and, for a members-only
// space, its members. "계속" packs the answers into a SpaceInfo (a new storage id each time) and opens the
// sources dialog; its finished run closes this form too. When the run left sources or members out, an
// orange bar on the window below names them.
class SpaceDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSearchDebounceMs = SpaceMemberSearch::kDebounceMs;

    SpaceDialog(std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent = nullptr,
                SpaceCreationRun::Services services = {});
    ~SpaceDialog() override;

    const std::optional<SpaceDialogResult>& result() const { return result_; }

    QCoro::Task<void> _searchUsers(QString query);
    void _toggleUserSelection(const UserProfileModel& profile);
    void _removeMember(const UserProfileModel& profile);
    bool _isUserSelected(const QString& userId) const { return memberSection_->isSelected(userId); }
    void setVisibility(const QString& visibility);
    // "계속": checks the title, builds the SpaceInfo and opens the sources dialog.
    QCoro::Task<void> _continue();
    SpaceInfo buildSpaceInfo() const;

    const QList<UserProfileModel>& searchResults() const { return memberSection_->results(); }
    const QList<UserProfileModel>& selectedMembers() const { return memberSection_->selected(); }
    bool isSearching() const { return memberSection_->isSearching(); }
    QString searchError() const { return memberSection_->error(); }
    QString visibility() const { return visibility_; }
    QString category() const { return category_; }

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QComboBox* categoryBox() const { return categoryBox_; }
    QComboBox* visibilityBox() const { return visibilityBox_; }
    QLineEdit* memberSearchField() const { return memberSection_->field(); }
    SpaceMemberSearch* memberSection() const { return memberSection_; }
    SourceListView* resultList() const { return memberSection_->resultList(); }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* cancelButton() const { return cancel_; }

    // The orange bar's text for a run that left sources or members out; empty when nothing was left out.
    static QString errorReport(const SpaceCreationResult& result, const QList<UserProfileModel>& members);

Q_SIGNALS:
    // The sources dialog was opened.
    void sourcesDialogOpened(SpaceFileDialog* dialog);
    // A search has set its results or its error.
    void searchFinished();

private:
    void refreshMembers();

    std::shared_ptr<SpaceNotesAccess> notes_;
    SpaceCreationRun::Services services_;
    std::optional<SpaceDialogResult> result_;
    QString visibility_ = QStringLiteral("private");
    QString category_ = QStringLiteral("기타");
    // The storage id's time, never the same for two presses.
    mutable qint64 lastMillis_ = 0;

    QLineEdit* title_;
    QPlainTextEdit* description_;
    QComboBox* categoryBox_;
    QComboBox* visibilityBox_;
    SpaceMemberSearch* memberSection_;
    QPushButton* cancel_;
    QPushButton* continue_;
};

}  // namespace app
