#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/common/services/inserted_images.h"
#include "app/features/board/models/board_model.h"

class QComboBox;
class QLineEdit;
class QMimeData;
class QPushButton;
class QToolButton;

namespace norv::richtext {
class RichTextController;
class RichTextEditor;
}  // namespace norv::richtext

namespace app {

// What both post dialogs hold: the title field, the formatting toolbar, the editor whose pictures are
// resized in place, the gallery choice and the two buttons. Pictures are local files picked or dropped
// here until the post is saved, when they are uploaded and their paths become addresses.
class BoardEditorDialog : public QDialog {
    Q_OBJECT

public:
    ~BoardEditorDialog() override;

    QLineEdit* titleField() const { return _titleController; }
    norv::richtext::RichTextController* controller() const { return _quillController; }
    norv::richtext::RichTextEditor* editor() const { return editor_; }
    QComboBox* galleryChoice() const { return gallery_; }
    // Bold, italic, underline, image, numbered, bullet, check list and quote, in this order.
    const QList<QToolButton*>& toolbarButtons() const { return toolbar_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    // Whether a save is under way (its button is off meanwhile).
    bool isSaving() const { return saving_; }
    // The gallery chosen; none until one is.
    std::optional<QString> selectedBoard() const;

    // The image button: asks the file panel for a picture and inserts it at the cursor.
    QCoro::Task<void> imageButtonPressed();
    // A drop on the editor: the first file, when its name is a picture's, replaces the selection.
    bool _onDragDone(const QMimeData& data);

signals:
    // A save ended: written, or stopped with the dialog left open.
    void saveFinished(bool written);

protected:
    // `tabs`: the board page's six tab labels; the galleries are those from index 2 on.
    BoardEditorDialog(const QStringList& tabs, const QString& saveLabel, const QString& heading,
                      QWidget* parent);

    // Whether the post may be saved; shows "모든 필드를 채워주세요." when it may not.
    bool isComplete();
    // Uploads the document's pictures (each printed address led by `printed`), then hands its operations
    // to `write`. A failure of either shows `failure` followed by the error; false when nothing was written.
    QCoro::Task<bool> uploadAndWrite(QString printed, QString failure,
                                     std::function<QCoro::Task<void>(QJsonArray content)> write);
    // A message at the bottom of the dialog, or of the outermost window beneath it when the dialog closes.
    void showMessage(const QString& text, bool error, bool beneath = false);
    // Runs the dialog's save once at a time.
    QCoro::Task<void> runSave();
    virtual QCoro::Task<bool> save() = 0;

    QLineEdit* _titleController;
    norv::richtext::RichTextController* _quillController;

private:
    void insertImage(const QString& path);
    void toggleInline(const QString& key);
    void toggleBlock(const QString& key, const QJsonValue& value);

    InsertedImages inserted_;
    norv::richtext::RichTextEditor* editor_;
    QComboBox* gallery_;
    QList<QToolButton*> toolbar_;
    QPushButton* cancel_;
    QPushButton* save_;
    bool saving_ = false;
};

// The dialog that writes a new post, under the anonymous name the board page held when it was opened.
class BoardAddDialog : public BoardEditorDialog {
    Q_OBJECT

public:
    BoardAddDialog(bool isAnonymous, std::optional<QString> anonymousName, const QStringList& tabs,
                   QWidget* parent = nullptr);

    QCoro::Task<bool> _saveItem();

protected:
    QCoro::Task<bool> save() override { return _saveItem(); }

private:
    bool isAnonymous_;
    std::optional<QString> anonymousName_;
};

// The dialog that changes a post; it closes with true (accepted) after a successful save.
class BoardEditDialog : public BoardEditorDialog {
    Q_OBJECT

public:
    BoardEditDialog(BoardModel post, const QStringList& tabs, QWidget* parent = nullptr);

    QCoro::Task<bool> _updateItem();

protected:
    QCoro::Task<bool> save() override { return _updateItem(); }

private:
    BoardModel post_;
};

}  // namespace app
