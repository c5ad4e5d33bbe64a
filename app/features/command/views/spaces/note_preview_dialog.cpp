/*
 * Previews a referenced note on a white card and lets the reader move on to notes linked from it.
 * Two parts load independently: the author row follows the creator's profile through showAuthor,
 * while _loadNote reads the content and swaps it into an editor that exists from the start. Each
 * part has its own stack of loading, error and content pages. A tapped note link goes to
 * _handleNoteLinkTap, which reads the linked note first and only then closes this preview and
 * opens the next with openOver. closed_ and guarded pointers stop work that finishes after the
 * preview has gone.
 */
#include "app/features/command/views/spaces/note_preview_dialog.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/common/widgets/avatar_circle.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/read_only_embeds.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/services/space_notes_access.h"
#include "app/features/command/views/spaces/note_viewer_parts.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace app {

// Author row and body are complete before the profile watch and the note read start, since both
// update these widgets straight away.
NotePreviewDialog::NotePreviewDialog(NoteReference reference, std::shared_ptr<SpaceNotesAccess> notes,
                                     QWidget* parent)
    : QDialog(parent), reference_(std::move(reference)), notes_(std::move(notes)) {
    setObjectName(QStringLiteral("notePreviewDialog"));
    // Takes three quarters of the parent's window each way: 1200 by 800 gives 900 by 600. Without
    // a parent the default size stays.
    if (QWidget* window = parent ? parent->window() : nullptr)
        resize(int(window->width() * 0.75), int(window->height() * 0.75));
    setStyleSheet(
        QStringLiteral("#notePreviewDialog { background: #EEEEEE; }"
                       "#notePreviewCard { background: white; border-radius: 12px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("notePreviewCard"));
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    card->setGraphicsEffect(shadow);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 16, 20, 16);

    // The author, from the profiles for the reference's creator.
    auto* header = new QHBoxLayout;
    author_ = new QStackedWidget;
    authorLoading_ = new CustomLoadingIndicator(24);
    authorError_ = new QLabel(QStringLiteral("Error loading user data"));
    authorError_->setObjectName(QStringLiteral("authorError"));
    theme::setTextStyle(authorError_, 14, false, theme::color::red);
    auto* profile = new QWidget;
    auto* profileRow = new QHBoxLayout(profile);
    profileRow->setContentsMargins(0, 0, 0, 0);
    avatar_ = new AvatarCircle;
    avatar_->setRadius(18);
    avatar_->setFixedSize(36, 36);
    avatar_->setColor(theme::color::grey300);
    avatar_->showPerson(false);
    // Called with the picture once there is one, or with nothing, in which case the person icon
    // stands in.
    avatarPicture_ = new UserPicture(avatar_, [this](std::optional<QPixmap> picture) {
        if (picture)
            avatar_->showPicture(*picture);
        else
            avatar_->showPerson(false);
    });
    profileRow->addWidget(avatar_);
    auto* names = new QVBoxLayout;
    authorName_ = viewerLabel({}, QStringLiteral("authorName"), 16, true, theme::color::text);
    // Date and likes come from the reference, not from the profile, so they are set once here and
    // showAuthor changes only the name and the picture.
    authorLine_ = viewerLabel(reference_.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")) +
                                  QStringLiteral(" · ") + QString::number(reference_.likesCount) +
                                  QStringLiteral(" likes"),
                              QStringLiteral("authorLine"), 12, false, theme::color::grey600);
    names->addWidget(authorName_);
    names->addWidget(authorLine_);
    profileRow->addLayout(names, 1);
    // The profile page has to stay third, because showAuthor selects it by index 2; the other two
    // are selected by pointer.
    author_->addWidget(authorLoading_);
    author_->addWidget(authorError_);
    author_->addWidget(profile);
    header->addWidget(author_, 1);
    close_ = viewerCloseButton(this, QStringLiteral("previewClose"), theme::color::grey700);
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);

    // showBody selects the indicator by index 0 and the error box by index 1, so these two must be
    // added first and in this order.
    body_ = new QStackedWidget;
    body_->addWidget(new CustomLoadingIndicator(24));
    bodyError_ = plainLabel();
    bodyError_->setObjectName(QStringLiteral("noteError"));
    bodyError_->setAlignment(Qt::AlignCenter);
    bodyError_->setWordWrap(true);
    theme::setTextStyle(bodyError_, 14, false, theme::color::red);
    auto* errorBox = new QWidget;
    auto* errorColumn = new QVBoxLayout(errorBox);
    auto* errorIcon = new QLabel;
    errorIcon->setPixmap(icons::error(theme::color::red).pixmap(32, 32));
    errorColumn->addStretch();
    errorColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    errorColumn->addWidget(bodyError_);
    errorColumn->addStretch();
    body_->addWidget(errorBox);

    // An empty document gives the editor a controller to start with; _loadNote puts the real one
    // in its place.
    _controller = new norv::richtext::RichTextController(norv::richtext::Document(),
                                                         norv::richtext::TextSelection::collapsed(0), this);
    _controller->setReadOnly(true);
    norv::richtext::EditorSettings settings;
    settings.styles = norv::richtext::DefaultStyles::standard();
    // The link callback is stored in the editor's settings and holds a guarded pointer instead of
    // this, so a tap that arrives after the dialog's deletion does nothing.
    const QPointer<NotePreviewDialog> self(this);
    settings.embedBuilders = readOnlyEmbedBuilders(
        ReadOnlyEmbedVariant::Preview, [self](QWidget* context, const QString& id, const QString& title) {
            if (!self) return;
            auto following = self->_handleNoteLinkTap(context, id, title);  // runs on by itself
        });
    settings.launchUrl = openViewerLink;
    editor_ = new norv::richtext::RichTextEditor(_controller, std::move(settings));
    editor_->setObjectName(QStringLiteral("previewEditor"));
    body_->addWidget(editor_);
    column->addWidget(body_, 1);

    // Runs showAuthor again whenever the creator's profile state changes, for instance from
    // loading to loaded. The direct call below shows the state as it is now.
    norv::watch(this, usersProvider(reference_.creatorId),
                [this](const norv::AsyncValue<UserProfileModel>&) { showAuthor(); });
    showAuthor();
    // Comes last because the coroutine calls showBody before its first suspension and later fills
    // editor_ or bodyError_.
    auto loading = _loadNote();  // runs on by itself
}

NotePreviewDialog::~NotePreviewDialog() = default;

// Returns at once with the preview open. The dialog deletes itself when closed, so a caller that
// keeps the pointer must guard it.
NotePreviewDialog* NotePreviewDialog::openOver(NoteReference reference,
                                               std::shared_ptr<SpaceNotesAccess> notes, QWidget* over) {
    auto* dialog =
        new NotePreviewDialog(std::move(reference), std::move(notes), over ? over->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->QDialog::open();
    return dialog;
}

// Reads the text back from the label, so it matches what is on screen, prefix included.
std::optional<QString> NotePreviewDialog::errorText() const {
    if (!error_) return std::nullopt;
    return bodyError_->text();
}

// Accepting, rejecting and closing a visible dialog all end here. The flag is needed besides the
// guarded pointers because deletion on close is deferred: for a while the object still exists
// although the user has dismissed it.
void NotePreviewDialog::done(int result) {
    closed_ = true;
    QDialog::done(result);
}

// Reads the present state from the container instead of taking it from the watch, so the
// constructor and the watch callback can share it.
void NotePreviewDialog::showAuthor() {
    const norv::AsyncValue<UserProfileModel> state =
        norv::container().read(usersProvider(reference_.creatorId));
    if (state.isLoading()) {
        author_->setCurrentWidget(authorLoading_);
    } else if (state.hasError() || !state.hasValue()) {
        // A state with neither an error nor a value counts as a failure too, so value() below is
        // reached only when there is one.
        author_->setCurrentWidget(authorError_);
    } else {
        const UserProfileModel& profile = state.value();
        authorName_->setText(profile.userName);
        if (const std::optional<QString> url = avatarUrlOf(profile)) {
            // When load returns true the avatar is blanked with an empty pixmap, and the callback
            // given in the constructor sets what follows.
            if (avatarPicture_->load(*url)) avatar_->showPicture(QPixmap());
        } else {
            // A profile without a picture address drops the earlier picture and goes back to the
            // person icon, which matters when the profile changes while the preview is open.
            avatarPicture_->clear();
            avatar_->showPerson(false);
        }
        author_->setCurrentIndex(2);
    }
}

void NotePreviewDialog::showBody() {
    if (loading_)
        body_->setCurrentIndex(0);
    else if (error_)
        body_->setCurrentIndex(1);
    else
        body_->setCurrentWidget(editor_);
}

QCoro::Task<void> NotePreviewDialog::_loadNote() {
    // Turns null if the dialog is deleted during the read; it is checked after the await on the
    // success path and on the failure path.
    const QPointer<NotePreviewDialog> self(this);
    loading_ = true;
    error_ = nullptr;
    showBody();
    try {
        auto reading = notes_->getNote(reference_.id);
        const OwnNote note = co_await reading;
        if (!self) co_return;
        // The new controller is built and made read-only before the editor sees it.
        auto* controller = new norv::richtext::RichTextController(
            viewerDocument(note.content), norv::richtext::TextSelection::collapsed(0), this);
        controller->setReadOnly(true);
        // The editor must move to the new controller before the old one is deleted, or it would be
        // left holding a dangling pointer.
        editor_->setController(controller);
        delete _controller;
        _controller = controller;
    } catch (...) {
        if (!self) co_return;
        // The exception itself marks the failure for showBody and errorText; the label carries the
        // readable text.
        error_ = std::current_exception();
        bodyError_->setText(QStringLiteral("Error loading note: ") + norv::describeError(error_));
    }
    // Reached after success and failure alike; loading_ has to be cleared before showBody, which
    // otherwise stays on the indicator.
    loading_ = false;
    showBody();
    emit loadFinished();
}

// The id and title are taken by value because the coroutine outlives the callback that passed
// references to them; the copies live in the coroutine's frame.
QCoro::Task<void> NotePreviewDialog::_handleNoteLinkTap(QWidget* context, QString noteId, QString title) {
    // The message appears over the tapped widget, or over the dialog when no widget is given.
    const QPointer<QWidget> where(context ? context : this);
    if (noteId.isEmpty()) {
        if (where) showSnackBar(where, QStringLiteral("참조된 노트를 찾을 수 없습니다: ") + title);
        co_return;
    }
    const QPointer<NotePreviewDialog> self(this);
    std::optional<NoteReference> linked;
    // A failed read is not passed on: linked stays empty, and that alone decides between the alert
    // and the next preview below.
    try {
        auto reading = notes_->getNote(noteId);
        linked = noteReferenceOf(co_await reading);
    } catch (...) {
        linked.reset();
    }
    // Stops when the preview was deleted or merely closed during the read, so no alert or new
    // preview pops up after the user has left.
    if (!self || closed_) co_return;
    if (!linked) {
        auto* alert = new NoteAccessAlert(title, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->open();
        co_return;
    }
    // The linked note takes this preview's place on the window it was shown over.
    QWidget* over = parentWidget();
    // The parent is fetched before closing. Members are still usable after close() because
    // deletion on close waits for the event loop, so notes_ can be passed on and the signal
    // emitted.
    close();
    NotePreviewDialog* next = openOver(*linked, notes_, over);
    emit replacedBy(next);
}

// Only builds the dialog; the caller sets deletion on close and opens it.
NoteAccessAlert::NoteAccessAlert(const QString& linkTitle, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("noteAccessAlert"));
    setWindowTitle(QStringLiteral("노트에 접근할 수 없습니다"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(viewerLabel(QStringLiteral("노트에 접근할 수 없습니다"), QStringLiteral("alertTitle"),
                                  18, true, theme::color::text));
    auto* text = new QLabel;
    text->setObjectName(QStringLiteral("alertText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    // The title is escaped because the label renders rich text, so a title such as "<b>" shows as
    // typed. Passing all three values in one arg call fills the places in a single pass, so a "%3"
    // inside a title is not replaced.
    text->setText(QStringLiteral("<span style=\"color:%1; font-weight:600\">%2</span>%3")
                      .arg(theme::color::blue.name(), linkTitle.toHtmlEscaped(),
                           QStringLiteral("는 작성자의 private 노트입니다.")));
    column->addWidget(text);
    auto* ok = new QPushButton(QStringLiteral("확인"));
    ok->setObjectName(QStringLiteral("alertOk"));
    column->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Finds the label by its object name and turns the markup back into plain text: a title "A&B",
// held as "A&amp;B", comes out as "A&B" again.
QString NoteAccessAlert::text() const {
    return QTextDocumentFragment::fromHtml(findChild<QLabel*>(QStringLiteral("alertText"))->text())
        .toPlainText();
}

}  // namespace app
