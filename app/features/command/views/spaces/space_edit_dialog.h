#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/common/models/own_note.h"
#include "app/features/command/models/space_file_info.h"
#include "app/features/command/models/space_model.h"
#include "app/features/command/views/spaces/space_edit_work.h"
#include "app/features/command/views/spaces/space_member_search.h"
#include "app/features/users/models/user_profile_model.h"
#include "platform/state/async_value.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace app {

class SourceListView;
class SpaceNotesAccess;

// The owner's editor of a space: its details, visibility and members on the first tab, its stored and
// queued sources on the second. Queueing writes nothing; "저장" runs the whole save (SpaceEditWork) and
// closes the dialog with `true`; deleting a stored source takes effect at once. Closing it during a save
// lets the save finish without showing anything.
class SpaceEditDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSearchDebounceMs = SpaceMemberSearch::kDebounceMs;
    static const QStringList& categories();

    SpaceEditDialog(SpaceModel space, std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent = nullptr,
                    SpaceEditWork::Services services = {});
    ~SpaceEditDialog() override;

    // Opens the dialog for `space` over `parent` and waits for it: true after a completed save, false when
    // it was closed any other way.
    static QCoro::Task<bool> edit(SpaceModel space, std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent);

    // Whether the last closing followed a completed save.
    bool saved() const { return saved_; }

    // --- First tab ---
    QCoro::Task<void> _searchUsers(QString query);
    void _toggleUserSelection(const UserProfileModel& user);
    void _removeMember(const UserProfileModel& user);
    bool _isUserSelected(const QString& userId) const { return memberSection_->isSelected(userId); }
    QCoro::Task<void> _onSaveChanges();

    // --- Second tab ---
    QCoro::Task<void> _addFiles();
    // The second half of _addFiles, for files the panel gave: checks the names and queues the new ones.
    QCoro::Task<void> addPickedFiles(QStringList paths);
    void _showAddYouTubeDialog();
    void _showAddNoteDialog();
    void _removePendingFile(const QString& name);
    QCoro::Task<void> _deleteFile(QString fileName, QString fileId, bool isNote);
    QCoro::Task<void> _deleteYouTubeFile(QString fileId, QString fileName);
    // The note id in a note entry's file id ("note_" + id + "_" + time), or empty.
    static QString noteIdOfFileId(const QString& fileId);

    // --- State, for the opener and the tests ---
    const std::shared_ptr<SpaceEditWork>& work() const { return work_; }
    const QList<UserProfileModel>& selectedMembers() const { return memberSection_->selected(); }
    const QList<UserProfileModel>& searchResults() const { return memberSection_->results(); }
    bool isSearching() const { return memberSection_->isSearching(); }
    QString searchError() const { return memberSection_->error(); }
    const QList<OwnNote>& availableNotes() const { return availableNotes_; }
    bool membersLoading() const { return loadingMembers_; }
    bool notesLoading() const { return loadingNotes_; }
    bool isBusy() const;
    QString visibility() const;
    QString category() const;
    const norv::AsyncValue<QList<SpaceFileInfo>>& storedFiles() const { return stored_; }

    QTabWidget* tabs() const { return tabs_; }
    QToolButton* closeButton() const { return closeButton_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QComboBox* categoryBox() const { return categoryBox_; }
    QComboBox* visibilityBox() const { return visibilityBox_; }
    SpaceMemberSearch* memberSection() const { return memberSection_; }
    QLineEdit* memberSearchField() const { return memberSection_->field(); }
    SourceListView* resultList() const { return memberSection_->resultList(); }
    QListWidget* memberChips() const { return memberSection_->chips(); }
    QWidget* processingPanel() const { return processingPanel_; }
    QLabel* processingStatus() const { return processingStatus_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QList<QPushButton*> contentCards() const { return cards_; }
    // The stored sections in order: uploaded files, YouTube, notes.
    QList<SourceListView*> storedLists() const { return storedLists_; }
    QList<QLabel*> storedHeadings() const { return storedHeadings_; }
    QLabel* storedState() const { return storedState_; }
    SourceListView* pendingList() const { return pendingList_; }
    QLabel* pendingHeading() const { return pendingHeading_; }
    QLineEdit* urlField() const { return urlField_; }

Q_SIGNALS:
    // A dialog of this one was opened (the URL dialog, the note picker, a deletion question).
    void dialogOpened(QDialog* dialog);
    // A search has set its results or its error.
    void searchFinished();
    // The members and the available notes of the start-up have been read (whatever came of it).
    void loaded();
    // A save or a deletion has ended, whatever came of it (also after the dialog closed).
    void actionEnded();

private:
    QCoro::Task<void> _loadExistingMembers();
    QCoro::Task<void> _loadAvailableNotes();
    QCoro::Task<bool> confirm(QString title, QString question);
    QCoro::Task<void> deleteStored(QString fileName, QString fileId, bool removeObject, QString title,
                                   QString question);
    void refreshMembers();
    void refreshButtons();
    void refreshStored();
    void refreshPending();
    void refreshProcessing();

    SpaceModel space_;
    std::shared_ptr<SpaceNotesAccess> notes_;
    std::shared_ptr<SpaceEditWork> work_;

    QList<OwnNote> availableNotes_;
    // The creation time of each of availableNotes_ as the note picker shows it.
    QStringList availableNoteTimes_;
    bool loadingMembers_ = false;
    bool loadingNotes_ = false;
    bool membersKnown_ = true;
    bool deleting_ = false;
    bool saved_ = false;
    norv::AsyncValue<QList<SpaceFileInfo>> stored_;
    // The stored sources as the three sections list them.
    QList<QList<SpaceFileInfo>> sections_;

    QToolButton* closeButton_;
    QWidget* processingPanel_;
    QLabel* processingStatus_;
    QProgressBar* processingBar_;
    QTabWidget* tabs_;
    QLineEdit* title_;
    QPlainTextEdit* description_;
    QComboBox* categoryBox_;
    QComboBox* visibilityBox_;
    SpaceMemberSearch* memberSection_;
    QList<QPushButton*> cards_;
    QLabel* storedState_;
    QList<QLabel*> storedHeadings_;
    QList<SourceListView*> storedLists_;
    QLabel* pendingHeading_;
    SourceListView* pendingList_;
    QLineEdit* urlField_;
    QPushButton* cancel_;
    QPushButton* save_;
};

}  // namespace app
