/*
 * Builds and runs the two dialogs that write and change a board post, on a shared base holding the
 * form, the rich text editor and the save sequence. Toolbar clicks act on the editor's current
 * selection, while picked or dropped pictures enter the document as local paths and are noted in
 * the dialog's list of inserted images. The save button starts runSave, which calls the subclass's
 * save(); that checks the form, has uploadAndWrite turn the document into uploaded content, and
 * passes it to the board notifier. The coroutines may outlast the dialog, so they hold a QPointer
 * to it and test it after waiting.
 */
#include "app/features/board/views/board_editor_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/models/image_embed.h"
#include "app/common/theme.h"
#include "app/common/widgets/desktop_image_embed_builder.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/board/services/board_images.h"
#include "app/features/board/view_models/board_view_model.h"
#include "platform/async/clock.h"
#include "platform/backend/backend_client.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "platform/state/errors.h"
#include "platform/system/file_selector.h"

namespace app {

namespace {

using norv::richtext::Attribute;
namespace keys = norv::richtext::keys;

const QString kIncompleteMessage = QStringLiteral("모든 필드를 채워주세요.");
const QString kPictureInsertedMessage = QStringLiteral("이미지가 삽입되었습니다.");
// Ends in a colon and a space because _onDragDone appends the type and the file name, as in
// "text/plain, notes.txt".
const QString kPictureRefusedMessage = QStringLiteral("지원되는 이미지 형식이 아닙니다: ");
// The first gallery among the board page's tab labels.
constexpr int kFirstGallery = 2;
// Every picture view of the dialogs starts at this size, whatever the embed carries.
constexpr QSizeF kPictureStartSize{300, 200};

// The button is created without a parent; the dialog becomes its owner once the toolbar row joins
// the dialog's column layout.
QToolButton* editorToolbarButton(const QString& name, const QString& text, const QString& tooltip) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    // Without this a click would take keyboard focus from the editor, and typing would not carry
    // on there after a format is switched.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    return button;
}

// Content that cannot be parsed is logged and yields a default document instead of an exception,
// so the edit dialog's constructor still completes.
norv::richtext::Document postDocumentOf(const QJsonArray& content) {
    try {
        return norv::richtext::Document::fromJson(content);
    } catch (...) {
        printFailure(QStringLiteral("Error reading post body: "), std::current_exception());
        return {};
    }
}

// Asks the repository at each call instead of keeping the user, so a save sees whoever is signed
// in when it starts.
std::optional<AuthUser> signedInUser() {
    return norv::container().read(autRepo)->user();
}

}  // namespace

// save() is pure virtual here, so the constructor just connects to it through runSave; it is first
// reached by a click, when the subclass is fully built.
BoardEditorDialog::BoardEditorDialog(const QStringList& tabs, const QString& saveLabel,
                                     const QString& heading, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("boardEditorDialog"));
    // Takes 60% of the parent window's width and 80% of its height, cut to whole pixels: 1000 by
    // 800 gives 600 by 640. Without a parent, Qt's own sizing applies.
    if (QWidget* window = parent ? parent->window() : nullptr)
        resize(int(window->width() * 0.6), int(window->height() * 0.8));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // BoardAddDialog passes an empty heading and so gets neither this row nor its close button;
    // its cancel button still rejects the dialog.
    if (!heading.isEmpty()) {
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(heading);
        title->setObjectName(QStringLiteral("boardEditorHeading"));
        title->setTextFormat(Qt::PlainText);
        theme::setTextStyle(title, 20, true, theme::color::text);
        header->addWidget(title, 1);
        auto* close = new QToolButton;
        close->setObjectName(QStringLiteral("boardEditorClose"));
        close->setIcon(icons::clear(theme::color::grey700));
        close->setAutoRaise(true);
        header->addWidget(close);
        column->addLayout(header);
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
    }

    _titleController = new QLineEdit;
    _titleController->setObjectName(QStringLiteral("boardTitleField"));
    _titleController->setPlaceholderText(QStringLiteral("제목"));
    column->addWidget(_titleController);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(2);
    // Positions matter: the fonts, the quote icon and the click handlers below all address these
    // buttons by index, so inserting or moving one means renumbering those uses.
    toolbar_ = {
        editorToolbarButton(QStringLiteral("boardBold"), QStringLiteral("B"), QStringLiteral("굵게")),
        editorToolbarButton(QStringLiteral("boardItalic"), QStringLiteral("I"), QStringLiteral("기울임")),
        editorToolbarButton(QStringLiteral("boardUnderline"), QStringLiteral("U"), QStringLiteral("밑줄")),
        editorToolbarButton(QStringLiteral("boardImage"), QStringLiteral("🖼"), QStringLiteral("이미지")),
        editorToolbarButton(QStringLiteral("boardOrderedList"), QStringLiteral("1."),
                            QStringLiteral("번호 목록")),
        editorToolbarButton(QStringLiteral("boardBulletList"), QStringLiteral("•"),
                            QStringLiteral("글머리 목록")),
        editorToolbarButton(QStringLiteral("boardCheckList"), QStringLiteral("☑"),
                            QStringLiteral("체크 목록")),
        editorToolbarButton(QStringLiteral("boardQuote"), QString(), QStringLiteral("인용")),
    };
    QFont bold = toolbar_[0]->font();
    bold.setBold(true);
    toolbar_[0]->setFont(bold);
    QFont italic = toolbar_[1]->font();
    italic.setItalic(true);
    toolbar_[1]->setFont(italic);
    QFont underline = toolbar_[2]->font();
    underline.setUnderline(true);
    toolbar_[2]->setFont(underline);
    toolbar_[7]->setIcon(icons::quote(theme::color::grey700));
    for (QToolButton* button : toolbar_) toolbar->addWidget(button);
    toolbar->addStretch();
    column->addLayout(toolbar);

    // The dialog owns the controller as its QObject parent, while the editor below is handed a
    // plain pointer to the same object. Toolbar and save code work on the document through this
    // controller.
    _quillController = new norv::richtext::RichTextController(
        norv::richtext::Document(), norv::richtext::TextSelection::collapsed(0), this);
    norv::richtext::EditorSettings settings;
    settings.padding = QMargins(8, 8, 8, 8);
    // Only the files picked or dropped into this dialog are read; any other local path shows a placeholder.
    settings.embedBuilders.push_back(std::make_shared<DesktopImageEmbedBuilder>(
        [dialog = QPointer<BoardEditorDialog>(this)](const QString& path) {
            // Looked up at each call, so pictures inserted after construction count too. The
            // builder is held by a shared pointer that could outlast the dialog; the QPointer then
            // turns null and the answer is no.
            return dialog && dialog->inserted_.isInsertedImage(path);
        },
        std::function<void()>(), ImageResizeRules::board(), kPictureStartSize));
    settings.acceptFileDrops = true;
    settings.dropHandler = [dialog = QPointer<BoardEditorDialog>(this)](const QMimeData& data,
                                                                        const QPoint&) {
        // The same guard as above: a drop that arrives after the dialog is gone is reported as not
        // handled.
        return dialog && dialog->_onDragDone(data);
    };
    editor_ = new norv::richtext::RichTextEditor(_quillController, std::move(settings));
    editor_->setObjectName(QStringLiteral("boardEditor"));
    column->addWidget(editor_, 1);

    gallery_ = new QComboBox;
    gallery_->setObjectName(QStringLiteral("boardGalleryChoice"));
    gallery_->setPlaceholderText(QStringLiteral("게시판 선택"));
    // With the six tab labels this takes indexes 2 to 5, giving four galleries.
    for (qsizetype i = kFirstGallery; i < tabs.size(); ++i) gallery_->addItem(tabs[i]);
    // QComboBox selects the first item added to an empty box by itself. Clearing that shows the
    // placeholder and makes selectedBoard() empty, so the user has to choose a gallery.
    gallery_->setCurrentIndex(-1);
    column->addWidget(gallery_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("취소"));
    cancel_->setObjectName(QStringLiteral("boardEditorCancel"));
    save_ = new QPushButton(saveLabel);
    save_->setObjectName(QStringLiteral("boardEditorSave"));
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // A QCoro task starts at once and is not cancelled when its Task object is destroyed, so
    // letting the local go at the end of the lambda does not stop the save.
    connect(save_, &QPushButton::clicked, this, [this] {
        auto saving = runSave();  // runs on by itself
    });
    connect(toolbar_[0], &QToolButton::clicked, this, [this] { toggleInline(keys::bold); });
    connect(toolbar_[1], &QToolButton::clicked, this, [this] { toggleInline(keys::italic); });
    connect(toolbar_[2], &QToolButton::clicked, this, [this] { toggleInline(keys::underline); });
    connect(toolbar_[3], &QToolButton::clicked, this, [this] {
        auto picking = imageButtonPressed();  // runs on by itself
    });
    connect(toolbar_[4], &QToolButton::clicked, this,
            [this] { toggleBlock(keys::list, norv::richtext::list_values::ordered); });
    connect(toolbar_[5], &QToolButton::clicked, this,
            [this] { toggleBlock(keys::list, norv::richtext::list_values::bullet); });
    connect(toolbar_[6], &QToolButton::clicked, this,
            [this] { toggleBlock(keys::list, norv::richtext::list_values::unchecked); });
    connect(toolbar_[7], &QToolButton::clicked, this, [this] { toggleBlock(keys::blockquote, true); });
}

BoardEditorDialog::~BoardEditorDialog() = default;

// The item's text is the value stored as the post's boardName, so renaming a tab label also
// changes what new posts are filed under.
std::optional<QString> BoardEditorDialog::selectedBoard() const {
    if (gallery_->currentIndex() < 0) return std::nullopt;
    return gallery_->currentText();
}

// Decides by the presence of the key in the selection's style, whatever its value: with bold
// present the attribute is unset, otherwise it is set to true.
void BoardEditorDialog::toggleInline(const QString& key) {
    const Attribute attribute = Attribute::custom(key, true, norv::richtext::AttributeScope::Inline);
    _quillController->formatSelection(_quillController->selectionStyle().contains(key) ? attribute.unset()
                                                                                       : attribute);
}

// Compares values, not just keys, because the three list kinds share one key. Pressing the bullet
// button on a numbered line finds "ordered" differing from "bullet" and so applies bullet;
// pressing it again finds them equal and removes the list.
void BoardEditorDialog::toggleBlock(const QString& key, const QJsonValue& value) {
    const QJsonValue current = _quillController->selectionStyle().value(key);
    // A checked line is a check list line too.
    const bool on = current == value || (value == QJsonValue(norv::richtext::list_values::unchecked) &&
                                         current == QJsonValue(norv::richtext::list_values::checked));
    const Attribute attribute = Attribute::custom(key, value, norv::richtext::AttributeScope::Block);
    _quillController->formatSelection(on ? attribute.unset() : attribute);
}

// The path is remembered before the document changes because the embed builder accepts remembered
// paths alone; the other order could have the view ask about a path not yet known. With positions
// 4 to 9 selected, five characters give way to one embed and the cursor lands at 5. With nothing
// selected the length is 0 and this is a plain insertion.
void BoardEditorDialog::insertImage(const QString& path) {
    inserted_.rememberInsertedImage(path);
    const norv::richtext::TextSelection selection = _quillController->selection();
    _quillController->replaceText(selection.start(), selection.end() - selection.start(),
                                  norv::richtext::Embed{QString::fromLatin1(image_embed::kImage), path},
                                  norv::richtext::TextSelection::collapsed(selection.start() + 1));
}

QCoro::Task<void> BoardEditorDialog::imageButtonPressed() {
    const QPointer<BoardEditorDialog> self(this);
    try {
        norv::FileTypeGroup images;
        images.label = QStringLiteral("images");
        images.extensions = acceptedImageExtensions();
        auto picking = norv::FileSelector().openFile({images});
        const std::optional<QString> picked = co_await picking;
        // The dialog may have been destroyed while the file panel was open, so self is tested
        // before any member is used. A cancelled panel gives no path and leaves the document as it
        // was.
        if (!self || !picked || picked->isEmpty()) co_return;
        insertImage(*picked);
    } catch (...) {
        printFailure(QStringLiteral("Error picking image: "), std::current_exception());
    }
}

// Returns false just when the drop holds no local file. A refused picture or a failed insertion
// still returns true, since the drop has been dealt with here.
bool BoardEditorDialog::_onDragDone(const QMimeData& data) {
    QString path;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        path = url.toLocalFile();
        break;  // only the first dropped file counts
    }
    if (path.isEmpty()) return false;
    // toLocalFile() uses forward slashes on every platform, so the last section is the file name:
    // "/tmp/a.png" gives "a.png".
    const QString name = path.section(QLatin1Char('/'), -1);
    if (!isAcceptedImageName(name)) {
        // MatchExtension goes by the name alone and does not open the file. It serves the message;
        // whether the picture is accepted was already decided by isAcceptedImageName.
        const QString type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
        showMessage(kPictureRefusedMessage + type + QStringLiteral(", ") + name, true);
        return true;
    }
    try {
        insertImage(path);
        showMessage(kPictureInsertedMessage, false);
    } catch (...) {
        printFailure(QStringLiteral("Error inserting image: "), std::current_exception());
    }
    return true;
}

// Both save methods call this first, and their write callbacks dereference selectedBoard() relying
// on it having found a gallery.
bool BoardEditorDialog::isComplete() {
    // The document always holds its final line break, so an empty body passes.
    const bool complete = selectedBoard().has_value() && !_titleController->text().isEmpty() &&
                          _quillController->document().length() > 0;
    if (!complete) showMessage(kIncompleteMessage, true);
    return complete;
}

// The parameters are taken by value because the coroutine goes on after the caller's temporaries
// are gone; its frame keeps the strings and the callback, with its captures, alive across both
// waits.
QCoro::Task<bool> BoardEditorDialog::uploadAndWrite(
    QString printed, QString failure, std::function<QCoro::Task<void>(QJsonArray content)> write) {
    const QPointer<BoardEditorDialog> self(this);
    try {
        auto uploading = uploadBoardImages(_quillController->document().toJson(), inserted_,
                                           norv::backend::BackendClient::instance().storage(), printed);
        const QJsonArray content = co_await uploading;
        // The callbacks capture the dialog's this pointer, so they must not run once it is
        // destroyed. Stopping here means nothing was written, hence false.
        if (!self) co_return false;
        auto writing = write(content);
        co_await writing;
    } catch (...) {
        // One handler covers both upload and write errors. The message needs the dialog, but the
        // result is false with or without it.
        if (self) showMessage(failure + norv::describeError(std::current_exception()), true);
        co_return false;
    }
    // Reached after the write has finished, even if the dialog vanished meanwhile: the result
    // tells whether the post was written, not whether the dialog still exists.
    co_return true;
}

void BoardEditorDialog::showMessage(const QString& text, bool error, bool beneath) {
    // Beneath: the outermost window, which stays when this dialog (and a dialog that opened it) close.
    QWidget* outermost = this;
    while (outermost->parentWidget()) outermost = outermost->parentWidget();
    // A dialog without a parent is its own outermost window, so asking for beneath then changes
    // nothing.
    showSnackBar(beneath ? outermost : this, text, error);
}

// The flag is set before the first wait, so a second call during a running save returns at once
// and emits no signal.
QCoro::Task<void> BoardEditorDialog::runSave() {
    if (saving_) co_return;
    const QPointer<BoardEditorDialog> self(this);
    saving_ = true;
    save_->setEnabled(false);
    bool written = false;
    try {
        auto saving = save();
        written = co_await saving;
    } catch (...) {
        // Catching here lets the lines below run after a failure too; otherwise the flag would
        // stay set and the button disabled. `written` is still false in that case.
        printFailure(QStringLiteral("Error saving post: "), std::current_exception());
    }
    // Whoever opened the dialog may delete it while save() waits or once it closes. Members must
    // then be left alone, and no saveFinished is emitted.
    if (!self) co_return;
    saving_ = false;
    save_->setEnabled(true);
    // Comes last, with the flag cleared and the button enabled, so a listener may start another
    // save. After a successful save the dialog has already closed by this point.
    emit saveFinished(written);
}

// The anonymity setting is copied at construction, so later changes on the page that opened the
// dialog do not reach a post being written.
BoardAddDialog::BoardAddDialog(bool isAnonymous, std::optional<QString> anonymousName,
                               const QStringList& tabs, QWidget* parent)
    : BoardEditorDialog(tabs, QStringLiteral("저장"), QString(), parent),
      isAnonymous_(isAnonymous),
      anonymousName_(std::move(anonymousName)) {
    setObjectName(QStringLiteral("boardAddDialog"));
}

// False means nothing was written and the dialog stays open for another try; true means the post
// was written, even if the dialog is gone by then.
QCoro::Task<bool> BoardAddDialog::_saveItem() {
    const QPointer<BoardAddDialog> self(this);
    if (!isComplete()) co_return false;
    const std::optional<AuthUser> user = signedInUser();
    // The new post needs a creatorId, so this is settled before any picture is uploaded. The
    // callback captures its own copy of the user, so the author remains the one who started the
    // save.
    if (!user) co_return false;
    auto writing =
        uploadAndWrite(QStringLiteral("This is imageUrl  _uploadImage 메서드: "),
                       QStringLiteral("오류 발생: "), [this, user](QJsonArray content) {
                           printLine(QStringLiteral("Is Anonymous? ") +
                                     (isAnonymous_ ? QStringLiteral("true") : QStringLiteral("false")));
                           BoardModel post;
                           post.title = _titleController->text();
                           post.boardName = *selectedBoard();
                           post.content = std::move(content);
                           post.creatorId = user->id;
                           post.createdAt = norv::clock().now();
                           // Copied from createdAt instead of reading the clock again, so a new
                           // post carries exactly equal times.
                           post.updatedAt = post.createdAt;
                           post.likeCount = 0;
                           post.isAnonymous = isAnonymous_;
                           // A name passed along with isAnonymous false is dropped, so a post
                           // under the author's own identity carries no anonymous name.
                           post.anonymousName = isAnonymous_ ? anonymousName_ : std::nullopt;
                           return norv::container().notifier(boardProvider).insertBoardData(post);
                       });
    // No message is needed here, as uploadAndWrite has already shown the failure.
    if (!co_await writing) co_return false;
    if (!self) co_return true;
    // Shown beneath because the dialog closes next and would take a message of its own with it.
    showMessage(QStringLiteral("게시물이 성공적으로 저장되었습니다."), false, true);
    // On a visible dialog close() ends in reject(), so the dialog's result code does not tell that
    // the post was saved; saveFinished does.
    close();
    co_return true;
}

BoardEditDialog::BoardEditDialog(BoardModel post, const QStringList& tabs, QWidget* parent)
    : BoardEditorDialog(tabs, QStringLiteral("수정"), QStringLiteral("게시물 수정"), parent),
      post_(std::move(post)) {
    setObjectName(QStringLiteral("boardEditDialog"));
    _titleController->setText(post_.title);
    // Replaces the empty document made by the base constructor and puts the cursor at the start.
    _quillController->setDocument(postDocumentOf(post_.content), norv::richtext::TextSelection::collapsed(0));
    // A post may stand in a gallery the board no longer offers (listed only among the popular posts): it
    // keeps that gallery unless the author picks one of the four.
    int gallery = galleryChoice()->findText(post_.boardName);
    // findText gives -1 when no item matches. The post's gallery is then appended and its index is
    // the last one: four galleries become five items, and index 4 is selected.
    if (gallery < 0) {
        galleryChoice()->addItem(post_.boardName);
        gallery = galleryChoice()->count() - 1;
    }
    galleryChoice()->setCurrentIndex(gallery);
}

// Works like the add dialog's save, but needs no signed-in user because the author comes from the
// stored post.
QCoro::Task<bool> BoardEditDialog::_updateItem() {
    const QPointer<BoardEditDialog> self(this);
    if (!isComplete()) co_return false;
    auto writing = uploadAndWrite(QStringLiteral("This is imageUrl _uploadImage 메서드: "),
                                  QStringLiteral("수정 중 오류 발생: "), [this](QJsonArray content) {
                                      // The post keeps its author, anonymity, count and time of writing; the
                                      // viewer's switch plays no part.
                                      BoardModel changed = post_;
                                      // The edits go into a copy, so post_ keeps the values it was
                                      // opened with and a retry after a failed write starts from
                                      // them again.
                                      changed.title = _titleController->text();
                                      changed.boardName = *selectedBoard();
                                      changed.content = std::move(content);
                                      changed.updatedAt = norv::clock().now();
                                      return norv::container().notifier(boardProvider).updateBoard(changed);
                                  });
    if (!co_await writing) co_return false;
    if (!self) co_return true;
    showMessage(QStringLiteral("게시물이 성공적으로 수정되었습니다."), false, true);
    // Sets the result to Accepted, by which the opener can tell a saved change from a cancelled
    // one. As in the add dialog, the message comes first and goes to the outermost window.
    accept();
    co_return true;
}

}  // namespace app
