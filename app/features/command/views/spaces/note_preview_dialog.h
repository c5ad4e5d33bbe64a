#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "app/common/models/note_reference.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace norv::richtext {
class RichTextController;
class RichTextEditor;
}  // namespace norv::richtext

namespace app {

class AvatarCircle;
class CustomLoadingIndicator;
class RemotePicture;
class SpaceNotesAccess;

// A read-only preview of a note an answer drew on: its author, then its content with note links that
// open the linked note in place of this preview.
class NotePreviewDialog : public QDialog {
    Q_OBJECT
public:
    NotePreviewDialog(NoteReference reference, std::shared_ptr<SpaceNotesAccess> notes,
                      QWidget* parent = nullptr);
    ~NotePreviewDialog() override;

    // Opens a preview over the window of `over`, deleted once closed; the caller does not wait for it.
    static NotePreviewDialog* openOver(NoteReference reference, std::shared_ptr<SpaceNotesAccess> notes,
                                       QWidget* over);

    const NoteReference& reference() const { return reference_; }
    bool isLoading() const { return loading_; }
    // The text shown after the note could not be read, or none.
    std::optional<QString> errorText() const;
    bool isClosed() const { return closed_; }
    norv::richtext::RichTextController* controller() const { return _controller; }
    norv::richtext::RichTextEditor* editor() const { return editor_; }
    QToolButton* closeButton() const { return close_; }

    // Reads the note and shows it; run once at start.
    QCoro::Task<void> _loadNote();
    // The tap of a note link: a message for a link without id, else the linked note replaces this preview,
    // or an alert over it says the note cannot be read.
    QCoro::Task<void> _handleNoteLinkTap(QWidget* context, QString noteId, QString title);

signals:
    // The note read has ended (shown or failed).
    void loadFinished();
    // A linked note opened in place of this preview.
    void replacedBy(NotePreviewDialog* next);

protected:
    void done(int result) override;

private:
    void showAuthor();
    void showBody();

    NoteReference reference_;
    std::shared_ptr<SpaceNotesAccess> notes_;
    norv::richtext::RichTextController* _controller = nullptr;
    bool loading_ = true;
    std::exception_ptr error_;
    bool closed_ = false;

    QStackedWidget* author_;
    CustomLoadingIndicator* authorLoading_;
    QLabel* authorError_;
    AvatarCircle* avatar_;
    RemotePicture* avatarPicture_;
    QLabel* authorName_;
    QLabel* authorLine_;
    QToolButton* close_;
    QStackedWidget* body_;
    QLabel* bodyError_;
    norv::richtext::RichTextEditor* editor_;
};

// The alert over a preview whose note link names a note the user may not read.
class NoteAccessAlert : public QDialog {
    Q_OBJECT
public:
    NoteAccessAlert(const QString& linkTitle, QWidget* parent);
    // The alert's text as read: the link title and what follows it.
    QString text() const;
};

}  // namespace app
