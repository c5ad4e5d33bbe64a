#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

#include "app/common/models/own_note.h"
#include "platform/richtext/view/text_style.h"

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace norv::richtext {
class RichTextController;
class RichTextEditor;
}  // namespace norv::richtext

namespace app {

class SpaceNotesAccess;

// A note stored as a source of a space, read-only on a dark dialog: the note id comes out of the space
// file's id.
class NoteContentDialog : public QDialog {
    Q_OBJECT
public:
    NoteContentDialog(QString fileId, QString fileName, std::shared_ptr<SpaceNotesAccess> notes,
                      QWidget* parent = nullptr);
    ~NoteContentDialog() override;

    // The note id of a space file id: the first "note_" + 36 lower-case hex digits or hyphens + "_" +
    // digits anywhere in it; none without one.
    static std::optional<QString> _extractNoteIdFromFileId(const QString& fileId);
    // Greys and strikes through text carrying an attribute whose value is "checked" (ticked list lines).
    static norv::richtext::TextStyle checkedStyle(const QString& key, const QJsonValue& value);

    bool isLoading() const { return loading_; }
    const std::optional<QString>& errorText() const { return error_; }
    const std::optional<OwnNote>& note() const { return note_; }
    norv::richtext::RichTextController* controller() const { return controller_; }
    norv::richtext::RichTextEditor* editor() const { return editor_; }
    QToolButton* closeButton() const { return close_; }

    // Reads the note once, at start.
    QCoro::Task<void> _loadNoteContent();

signals:
    // The read has ended (shown or failed).
    void loadFinished();

private:
    // The loaded note in its framed read-only editor, or the text that it cannot be shown.
    QWidget* _buildNoteContent();
    QWidget* footer() const;
    void showState();

    QString fileId_;
    std::shared_ptr<SpaceNotesAccess> notes_;
    std::optional<OwnNote> note_;
    bool loading_ = true;
    std::optional<QString> error_;
    norv::richtext::RichTextController* controller_ = nullptr;
    norv::richtext::RichTextEditor* editor_ = nullptr;

    QToolButton* close_;
    QStackedWidget* body_;
    QLabel* errorLabel_;
    QVBoxLayout* bottom_;
};

}  // namespace app
