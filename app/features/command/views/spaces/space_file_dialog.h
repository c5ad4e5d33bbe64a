#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/common/models/own_note.h"
#include "app/common/models/picked_file.h"
#include "app/features/command/models/space_info.h"
#include "app/features/command/services/space_creation_run.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace app {

class SourceListView;
class SpaceNotesAccess;

// The second step of creating a space: the user picks files, video URLs and own notes, reviews them and
// starts the run (SpaceCreationRun), whose status and progress show below the list. The run's end closes
// the dialog with its result; every other way out closes it with none.
class SpaceFileDialog : public QDialog {
    Q_OBJECT
public:
    // A picked file with the size shown beside it.
    struct SelectedFile {
        PickedFile file;
        qint64 size = 0;
    };

    SpaceFileDialog(SpaceInfo info, std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent = nullptr,
                    SpaceCreationRun::Services services = {});
    ~SpaceFileDialog() override;

    // The run's result once it has finished; none otherwise.
    const std::optional<SpaceCreationResult>& result() const { return result_; }

    // What the dialog holds and does, for its opener and its tests.
    const QList<SelectedFile>& selectedFiles() const { return _selectedFiles; }
    const QStringList& youtubeUrls() const { return _youtubeUrls; }
    const QList<OwnNote>& selectedNotes() const { return _selectedNotes; }
    const QList<OwnNote>& availableNotes() const { return availableNotes_; }
    bool notesLoading() const { return notesLoading_; }
    bool isUploading() const { return run_ && run_->isRunning(); }
    const QString& storageId() const { return _storageId; }
    QString statusText() const;
    QString detailText() const;
    double progress() const;

    // Appends files as the open panel would have picked them (paths of existing files).
    void addFiles(const QStringList& paths);
    QCoro::Task<void> _pickFiles();
    // The URL dialog; `_urlField` is shared by its openings.
    void _showAddYouTubeDialog();
    void _showNoteSelectionDialog();
    void _toggleNoteSelection(const OwnNote& note);
    void _removeYouTubeUrl(int position);
    void _removeFile(int position);
    QCoro::Task<void> _uploadAndProcessContent();
    // The close button: closes at once unless a run is going on, which it asks to cancel first.
    QCoro::Task<void> _onClosePressed();
    static QString _formatFileSize(qint64 bytes);

    QPushButton* addButton() const { return addButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QList<QPushButton*> contentCards() const { return cards_; }
    SourceListView* contentList() const { return list_; }
    QWidget* emptyState() const { return empty_; }
    QLineEdit* urlField() const { return _urlField; }

Q_SIGNALS:
    // A dialog of this one was opened (the URL dialog, the note picker, the cancel confirmation).
    void dialogOpened(QDialog* dialog);
    // The own notes have loaded (or could not be): availableNotes() holds them.
    void notesLoaded();

protected:
    void reject() override;

private:
    QCoro::Task<void> _loadAvailableNotes();
    QCoro::Task<bool> _showConfirmExitDialog();
    void _showErrorSnackBar(const QString& message);
    void refresh();
    void showRunState();
    bool hasSources() const;

    SpaceInfo info_;
    std::shared_ptr<SpaceNotesAccess> notes_;
    SpaceCreationRun::Services services_;
    QString _storageId;
    std::shared_ptr<SpaceCreationRun> run_;
    std::optional<SpaceCreationResult> result_;

    QList<SelectedFile> _selectedFiles;
    QStringList _youtubeUrls;
    QList<OwnNote> _selectedNotes;
    QList<OwnNote> availableNotes_;
    bool notesLoading_ = true;
    bool closingAllowed_ = false;

    QLineEdit* _urlField;
    QToolButton* closeButton_;
    QList<QPushButton*> cards_;
    QLabel* heading_;
    SourceListView* list_;
    QWidget* empty_;
    QWidget* progressArea_;
    QLabel* status_;
    QLabel* detail_;
    QProgressBar* bar_;
    QPushButton* cancelButton_;
    QPushButton* addButton_;
};

}  // namespace app
