/*
 * Shows one note read-only in a dark dialog, filled in while it is already on screen. The
 * constructor builds the title row, a page stack holding a loading page and a failure page, and an
 * empty bottom layout, then starts _loadNoteContent. That coroutine gets the note id out of the
 * file id, awaits the note, wraps its content in a controller and adds the note page and footer.
 * showState picks the visible page from loading_ and error_, so both must be up to date before it
 * is called. loadFinished follows on success and on failure.
 */
#include "app/features/command/views/spaces/note_content_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/note_viewer_readers.h"
#include "app/common/theme.h"
#include "app/common/widgets/read_only_embeds.h"
#include "app/features/command/services/space_notes_access.h"
#include "app/features/command/views/spaces/note_viewer_parts.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// White text on the dark dialog: headings of 24, 20 and 16, paragraphs of 14 with line height 1.6.
norv::richtext::DefaultStyles darkNoteStyles() {
    // Starts from the standard styles, so whatever is not overridden here keeps its standard
    // value.
    norv::richtext::DefaultStyles styles = norv::richtext::DefaultStyles::standard();
    styles.paragraph.text.color = theme::color::white;
    styles.paragraph.text.fontSize = 14;
    styles.paragraph.lineHeight = 1.6;
    // Five heading levels are set; the fourth and fifth share the paragraph size of 14, so size
    // alone does not tell them from body text.
    const qreal headings[5] = {24, 20, 16, 14, 14};
    for (int i = 0; i < 5; ++i) {
        styles.headers[i].text.color = theme::color::white;
        styles.headers[i].text.fontSize = headings[i];
    }
    styles.lists.text.color = theme::color::white;
    styles.lists.text.fontSize = 14;
    styles.quote.text.color = theme::color::grey400;
    styles.code.text.color = theme::color::white;
    styles.code.boxBackground = theme::color::grey900;
    styles.link.color = theme::color::lightBlue;
    return styles;
}

// The label has no parent here; the layout it is added to gives it one. The icon is rendered once
// at side by side pixels, so a later change of the icon does not reach the label.
QLabel* contentIconLabel(const QIcon& icon, int side) {
    auto* label = new QLabel;
    label->setPixmap(icon.pixmap(side, side));
    return label;
}

}  // namespace

// The order matters: body_, errorLabel_ and bottom_ must exist before the load starts at the end,
// because the coroutine writes to them.
NoteContentDialog::NoteContentDialog(QString fileId, QString fileName,
                                     std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent)
    : QDialog(parent), fileId_(std::move(fileId)), notes_(std::move(notes)) {
    setObjectName(QStringLiteral("noteContentDialog"));
    // Sized from the parent's top-level window: over a window of 1000 by 800 the dialog gets 700
    // by 640. Without a parent the default size stays.
    if (QWidget* window = parent ? parent->window() : nullptr)
        resize(int(window->width() * 0.7), int(window->height() * 0.8));
    // The rules select by object name, so renaming the dialog, the frame made in _buildNoteContent
    // or the badge drops their styling.
    setStyleSheet(
        QStringLiteral("#noteContentDialog { background: #303030; }"
                       "#noteContentFrame { border: 1px solid #616161; border-radius: 8px; }"
                       "#noteBadge { background: #1565C0; color: white; border-radius: 4px;"
                       " padding: 1px 6px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);

    auto* header = new QHBoxLayout;
    header->addWidget(contentIconLabel(icons::note(theme::color::lightBlue), 28), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    auto* name = viewerLabel(fileName, QStringLiteral("noteFileName"), 18, true, theme::color::white);
    name->setMinimumWidth(40);
    // Ignored makes the layout disregard the width of the text, so a long file name cannot force
    // the dialog wider; the minimum of 40 still holds.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // One line, cut with an ellipsis as the dialog narrows.
    name->setText(name->fontMetrics().elidedText(fileName, Qt::ElideRight, width() - 160));
    names->addWidget(name);
    auto* badge = new QLabel(QStringLiteral("Note"));
    badge->setObjectName(QStringLiteral("noteBadge"));
    badge->setTextFormat(Qt::PlainText);
    names->addWidget(badge, 0, Qt::AlignLeft);
    header->addLayout(names, 1);
    close_ = viewerCloseButton(this, QStringLiteral("noteContentClose"), theme::color::white);
    header->addWidget(close_, 0, Qt::AlignTop);
    column->addLayout(header);

    // Pages go by index in showState: 0 is loading, 1 is failed, and 2 is the note, which
    // _loadNoteContent appends after a successful read. Adding another page in between would shift
    // these numbers.
    body_ = new QStackedWidget;
    auto* loading = new QWidget;
    auto* loadingColumn = new QVBoxLayout(loading);
    auto* progress = new QProgressBar;
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the read reports
    // no progress.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(240);
    loadingColumn->addStretch();
    loadingColumn->addWidget(progress, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(viewerLabel(QStringLiteral("노트 내용을 불러오는 중..."),
                                         QStringLiteral("noteLoading"), 14, false, theme::color::grey400),
                             0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    body_->addWidget(loading);
    auto* failed = new QWidget;
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch();
    failedColumn->addWidget(contentIconLabel(icons::error(theme::color::red), 40), 0, Qt::AlignHCenter);
    failedColumn->addWidget(viewerLabel(QStringLiteral("오류가 발생했습니다"), QStringLiteral("noteFailed"),
                                        16, true, theme::color::white),
                            0, Qt::AlignHCenter);
    // Starts empty; the catch block of _loadNoteContent fills in the message. Word wrap lets a
    // long one run over several lines.
    errorLabel_ = viewerLabel({}, QStringLiteral("noteError"), 13, false, theme::color::red);
    errorLabel_->setWordWrap(true);
    errorLabel_->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(errorLabel_);
    failedColumn->addStretch();
    body_->addWidget(failed);
    column->addWidget(body_, 1);
    // Stays empty while loading and after a failure; the footer is added once there is a note to
    // describe.
    bottom_ = new QVBoxLayout;
    column->addLayout(bottom_);
    // loading_ starts as true, so this selects the loading page before the read begins.
    showState();
    // The coroutine runs at once up to its first suspension and goes on from the event loop after
    // that. Letting go of the task object does not cancel it, which is why the coroutine itself
    // watches for the dialog's deletion.
    auto reading = _loadNoteContent();  // runs on by itself
}

NoteContentDialog::~NoteContentDialog() = default;

// Hands the parsing to the shared reader; an empty result becomes the failure page in
// _loadNoteContent.
std::optional<QString> NoteContentDialog::_extractNoteIdFromFileId(const QString& fileId) {
    return noteIdOfSpaceFileId(fileId);
}

// The editor calls this as its style rule. The attribute's key is ignored and only the value
// counts, so any attribute with the string "checked" is greyed and struck; "unchecked" or a value
// that is no string gives an empty style.
norv::richtext::TextStyle NoteContentDialog::checkedStyle(const QString&, const QJsonValue& value) {
    norv::richtext::TextStyle style;
    if (value.isString() && value.toString() == QLatin1String("checked")) {
        style.color = theme::color::grey500;
        style.strikeOut = true;
    }
    return style;
}

// Loading wins over an error, and an error over the note. Index 2 may be asked for only once the
// note page has been added, so _loadNoteContent adds it before calling this.
void NoteContentDialog::showState() {
    if (loading_)
        body_->setCurrentIndex(0);
    else if (error_)
        body_->setCurrentIndex(1);
    else
        body_->setCurrentIndex(2);
}

QCoro::Task<void> NoteContentDialog::_loadNoteContent() {
    // The coroutine can outlive the dialog, since closing and deleting it does not stop the read.
    // The pointer turns null on deletion and has to be checked after the await before any member
    // is touched.
    const QPointer<NoteContentDialog> self(this);
    try {
        const std::optional<QString> noteId = _extractNoteIdFromFileId(fileId_);
        // Thrown inside the try, so a file id without a note id ends on the same failure page as a
        // failed read, with the id in the message.
        if (!noteId)
            throw std::runtime_error(
                (QStringLiteral("파일 ID에서 노트 ID를 추출할 수 없습니다: ") + fileId_).toStdString());
        printLine(QStringLiteral("📝 노트 내용 로드 시작: ") + *noteId);
        auto reading = notes_->getNote(*noteId);
        OwnNote note = co_await reading;
        // The dialog was deleted during the read: leave without touching members or emitting.
        if (!self) co_return;
        // Built from the local note, so it has to come before the move into note_ below. The
        // dialog is the parent and deletes the controller.
        controller_ = new norv::richtext::RichTextController(
            viewerDocument(note.content), norv::richtext::TextSelection::collapsed(0), this);
        controller_->setReadOnly(true);
        // From here on only note_ holds the note; the log line below reads its title from there.
        note_ = std::move(note);
        loading_ = false;
        printLine(QStringLiteral("✅ 노트 내용 로드 완료: ") + note_->title);
    } catch (...) {
        // The read may also fail after the dialog is gone, so the same check comes before the
        // error is stored.
        if (!self) co_return;
        const QString text = norv::describeError(std::current_exception());
        printLine(QStringLiteral("❌ 노트 로드 오류: ") + text);
        error_ = text;
        errorLabel_->setText(text);
        loading_ = false;
    }
    // Done outside the try, with note_ and controller_ both set. The page appended here becomes
    // index 2, which showState then selects; after a failure neither page nor footer is made.
    if (!error_) {
        body_->addWidget(_buildNoteContent());
        bottom_->addWidget(footer());
    }
    showState();
    emit loadFinished();
}

QWidget* NoteContentDialog::_buildNoteContent() {
    // The footer has no such check, and after a successful read both values are set; this covers a
    // call made before that.
    if (!note_ || !controller_) {
        auto* missing = viewerLabel(QStringLiteral("노트 내용을 불러올 수 없습니다."),
                                    QStringLiteral("noteMissing"), 14, false, theme::color::grey400);
        missing->setAlignment(Qt::AlignCenter);
        return missing;
    }
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("noteContentFrame"));
    auto* inside = new QVBoxLayout(frame);
    inside->setContentsMargins(16, 12, 16, 12);
    norv::richtext::EditorSettings settings;
    settings.styles = darkNoteStyles();
    // A static member, so the editor needs no dialog instance to style a ticked line.
    settings.styleRule = &NoteContentDialog::checkedStyle;
    // Image, note, canvas and PDF links, none tapping; and the rule, which notes may hold too.
    settings.embedBuilders = readOnlyEmbedBuilders(ReadOnlyEmbedVariant::SpaceNote);
    settings.launchUrl = openViewerLink;
    // The editor shows the controller made by _loadNoteContent, whose read-only flag is already
    // set. The settings are moved in and must not be used afterwards.
    editor_ = new norv::richtext::RichTextEditor(controller_, std::move(settings));
    editor_->setObjectName(QStringLiteral("noteContentEditor"));
    editor_->setStyleSheet(QStringLiteral("background: transparent;"));
    inside->addWidget(editor_);
    return frame;
}

// Reads note_ without a check, so it may be called only after a successful read.
QWidget* NoteContentDialog::footer() const {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("noteFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 8, 0, 0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #616161;"));
    column->addWidget(divider);
    auto* row = new QHBoxLayout;
    const bool shared = note_->isShared;
    row->addWidget(contentIconLabel(
        shared ? viewerGlobe(theme::color::grey400) : viewerLock(theme::color::grey400), 16));
    row->addWidget(viewerLabel(shared ? QStringLiteral("공개") : QStringLiteral("비공개"),
                               QStringLiteral("noteVisibility"), 12, false, theme::color::grey400));
    row->addSpacing(16);
    row->addWidget(contentIconLabel(viewerClock(theme::color::grey400), 16));
    // The stored time is converted to the user's time zone before it is formatted.
    row->addWidget(viewerLabel(note_->createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                               QStringLiteral("noteCreated"), 12, false, theme::color::grey400));
    row->addStretch();
    // With no likes the heart and the number are both left out, rather than showing a zero.
    if (note_->likesCount > 0) {
        auto* heart = contentIconLabel(viewerHeart(theme::color::red), 16);
        heart->setObjectName(QStringLiteral("noteLikesHeart"));
        row->addWidget(heart);
        row->addWidget(viewerLabel(QString::number(note_->likesCount), QStringLiteral("noteLikes"), 12, false,
                                   theme::color::grey400));
    }
    column->addLayout(row);
    return footer;
}

}  // namespace app
