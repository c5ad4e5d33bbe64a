/*
 * Builds the dialog of one post: header, body, like button, comment thread and comment input. The
 * constructor creates the widgets and then lets provider watches fill them: the author's profile
 * decides whether the post block or the spinner shows, the liked posts drive the heart, and the
 * user's anonymous rows decide on the edit button. Actions go the other way, through
 * toggleBoardLike and BoardEditDialog, and their results come back through the watches or by
 * closing the dialog. A reply starts in the thread, passes through _startReplying into the input
 * and is cleared by _onReplyComplete.
 */
#include "app/features/board/views/board_detail_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/own_rows.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/read_only_embeds.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/board/view_models/board_view_model.h"
#include "app/features/board/views/board_editor_dialogs.h"
#include "app/features/board/views/boarding_screen.h"
#include "app/features/board/views/comment_input.h"
#include "app/features/board/views/comment_thread.h"
#include "app/features/board/views/time_utils.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/document.h"
#include "platform/richtext/view/rich_text_editor.h"

namespace app {

namespace {

// A label of user text: shown as typed, never read as markup.
QLabel* plainLabel(const QString& text, const QString& name, int pixels, bool bold, const QColor& color) {
    // Created without a parent; the layout it is added to hands it over to the widget that owns
    // that layout.
    auto* label = new QLabel(text);
    label->setObjectName(name);
    // QLabel's default format guesses whether a text is rich text, so a title holding HTML tags
    // would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    theme::setTextStyle(label, pixels, bold, color);
    return label;
}

norv::richtext::Document bodyOf(const QJsonArray& content) {
    // A body that cannot be parsed becomes an empty document, so the dialog still opens with its
    // title, actions and comments.
    try {
        return norv::richtext::Document::fromJson(content);
    } catch (...) {
        printFailure(QStringLiteral("Error reading post body: "), std::current_exception());
        return {};
    }
}

}  // namespace

// isAnonymous and anonymousName go only to the comment input; whether the post itself is anonymous
// is told by post_.isAnonymous. Each watch below is set up after the widgets its callback touches,
// and that order must be kept, or a callback would use a pointer that is not set yet.
BoardDetailScreen::BoardDetailScreen(BoardModel post, bool isAnonymous, std::optional<QString> anonymousName,
                                     QWidget* parent)
    : QDialog(parent), post_(std::move(post)) {
    setObjectName(QStringLiteral("boardDetailScreen"));
    // Takes 60% of the width and 80% of the height of the parent's window, so a window of 1000 by
    // 800 gives 600 by 640. Without a parent the size is left to Qt.
    if (QWidget* window = parent ? parent->window() : nullptr)
        resize(int(window->width() * 0.6), int(window->height() * 0.8));
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    currentUserId_ = user ? user->id : QString();
    const QString postId = post_.id.value_or(QString());

    auto* column = new QVBoxLayout(this);
    // The spinner and the post block take turns in the same column; the thread and the input below
    // them are not hidden while the author loads.
    loading_ = new CustomLoadingIndicator(24);
    column->addWidget(loading_);
    block_ = new QWidget;
    auto* blockColumn = new QVBoxLayout(block_);
    auto* header = new QHBoxLayout;
    auto* avatar = new QLabel;
    avatar->setPixmap(icons::person(32, theme::color::grey500, false));
    header->addWidget(avatar);
    auto* names = new QVBoxLayout;
    auto* line = new QHBoxLayout;
    line->addWidget(plainLabel(post_.boardName, QStringLiteral("boardName"), 14, true, theme::color::text));
    line->addWidget(plainLabel(TimeUtils::getDisplayTime(post_.createdAt, post_.updatedAt),
                               QStringLiteral("postTime"), 11, false, theme::color::grey600));
    line->addStretch();
    names->addLayout(line);
    // The label of a named post starts empty and gets the user name from the profile watch at the
    // end of the constructor.
    author_ = plainLabel(post_.isAnonymous ? QStringLiteral("익명") : QString(), QStringLiteral("postAuthor"),
                         12, false, theme::color::grey700);
    names->addWidget(author_);
    header->addLayout(names, 1);
    // An anonymous post names no author: the button shows once the backend tells that the post is the user's.
    const bool anonymousPost = post_.creatorId.isEmpty();
    if (!currentUserId_.isEmpty() && (post_.creatorId == currentUserId_ || anonymousPost)) {
        edit_ = new QToolButton;
        edit_->setObjectName(QStringLiteral("postEdit"));
        edit_->setText(QStringLiteral("✎"));
        edit_->setToolTip(QStringLiteral("게시물 편집"));
        edit_->setAutoRaise(true);
        header->addWidget(edit_);
        connect(edit_, &QToolButton::clicked, this, &BoardDetailScreen::openEditDialog);
        if (anonymousPost) {
            edit_->setVisible(false);
            norv::watch(this, ownAnonymousRowsProvider(currentUserId_),
                        [this](const norv::AsyncValue<QSet<QString>>& state) {
                            // Built anew for each state. While the rows load without a value, or
                            // after a failure, the set is empty, so the button does not rest on
                            // rows from an earlier state.
                            const OwnRows own{currentUserId_, !state.hasError() && state.hasValue()
                                                                  ? state.value()
                                                                  : QSet<QString>()};
                            edit_->setVisible(own.owns(post_.creatorId, post_.id));
                        });
        }
    }
    blockColumn->addLayout(header);
    title_ = plainLabel(post_.title, QStringLiteral("postTitle"), 24, true, theme::color::text);
    blockColumn->addWidget(title_);

    // The controller is a child of the dialog, and the editor only gets a pointer to it, so it
    // must not be deleted while the editor is in use.
    _quillController = new norv::richtext::RichTextController(
        bodyOf(post_.content), norv::richtext::TextSelection::collapsed(0), this);
    _quillController->setReadOnly(true);
    norv::richtext::EditorSettings settings;
    settings.enableInteractiveSelection = false;
    // The post's stored pictures are shown from their addresses; a local path in the body names a file of
    // the author's machine and is never read here.
    settings.embedBuilders.push_back(std::make_shared<ReadOnlyImageEmbedBuilder>(
        ReadOnlyEmbedVariant::Preview, ReadOnlyImageSources::AddressesOnly));
    auto* body = new norv::richtext::RichTextEditor(_quillController, std::move(settings));
    body->setObjectName(QStringLiteral("postBody"));
    // The body takes at most 200 pixels of height; the thread, added with stretch 1, gets the
    // space that is left over.
    body->setMaximumHeight(200);
    blockColumn->addWidget(body);

    auto* actions = new QHBoxLayout;
    like_ = new QToolButton;
    like_->setObjectName(QStringLiteral("postLike"));
    like_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    like_->setText(QStringLiteral("좋아요"));
    actions->addWidget(like_);
    // While the liked posts load, or when they cannot be read, the spinner stands in the button's place.
    likeLoading_ = new CustomLoadingIndicator(24);
    likeLoading_->setObjectName(QStringLiteral("postLikeLoading"));
    actions->addWidget(likeLoading_);
    actions->addStretch();
    auto* shareIcon = new QLabel;
    shareIcon->setPixmap(icons::share(theme::color::grey700).pixmap(16, 16));
    actions->addWidget(shareIcon);
    actions->addWidget(
        plainLabel(QStringLiteral("공유하기"), QStringLiteral("share"), 12, false, theme::color::text));
    blockColumn->addLayout(actions);
    column->addWidget(block_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #BDBDBD;"));
    column->addWidget(divider);

    // The callback reaches input_, which is created only after the thread, so it must not be
    // called while the thread is being constructed.
    thread_ = new CommentListOnly(post_.creatorId, post_.isAnonymous, postId, currentUserId_,
                                  [this](const QString& commentId, const QString& creatorId, bool anonymous,
                                         const std::optional<QString>& name) {
                                      _startReplying(commentId, creatorId, anonymous, name);
                                  });
    column->addWidget(thread_, 1);
    input_ = new CommentInputOnly(postId, currentUserId_, isAnonymous, std::move(anonymousName),
                                  [this] { _onReplyComplete(); });
    column->addWidget(input_);

    connect(like_, &QToolButton::clicked, this, [this] {
        // Nothing awaits the task, and no error is lost by that, because toggleBoardLike catches
        // and prints it. The heart is not changed here: it follows when the restarted stream of
        // liked posts reports to the watch below.
        auto toggling = toggleBoardLike(post_.id.value_or(QString()), currentUserId_);  // runs on by itself
    });
    // Starts with the spinner, so the button cannot be clicked before the first map of liked posts
    // is there.
    showLiked(false, false);
    norv::watch(this, boardLikeStreamProvider(currentUserId_),
                [this, postId](const norv::AsyncValue<QHash<QString, bool>>& state) {
                    // Unlike in BoardCardData, a loading state counts as unknown even when it
                    // still carries the old map, so the spinner shows while the stream reports
                    // that it is reading again.
                    const bool known = !state.isLoading() && !state.hasError() && state.hasValue();
                    // A post missing from the map reads as false, that is, not liked.
                    showLiked(known, known && state.value().value(postId));
                });

    // An anonymous post's author stays unknown to the screen: no profile is read for it.
    const bool waitsForAuthor = !post_.isAnonymous;
    // Set before the profile watch starts, so an anonymous post shows its block at once and a
    // named one starts with the spinner.
    loading_->setVisible(waitsForAuthor);
    block_->setVisible(!waitsForAuthor);
    if (waitsForAuthor)
        norv::watch(this, usersProvider(post_.creatorId),
                    [this](const norv::AsyncValue<UserProfileModel>& state) {
                        // After a failure the post block stays hidden and the spinner stays up, so
                        // this line in the console is the only sign of the error. An error that
                        // comes while the stream is loading again is not printed.
                        if (state.hasError() && !state.isLoading())
                            printLine(QStringLiteral("Error in usersProvider : ") + state.errorMessage());
                        const bool ready = !state.isLoading() && !state.hasError() && state.hasValue();
                        if (ready) author_->setText(state.value().userName);
                        loading_->setVisible(!ready);
                        block_->setVisible(ready);
                    });
}

BoardDetailScreen::~BoardDetailScreen() = default;

// Asks whether the block would show if the dialog did. A plain isVisible would be false until the
// dialog is on screen, and so would report an anonymous post as loading before that.
bool BoardDetailScreen::isLoading() const {
    return !block_->isVisibleTo(this);
}

void BoardDetailScreen::openEditDialog() {
    // open() returns at once while the editor stays up, so the editor lives on the heap and
    // deletes itself when closed.
    auto* dialog = new BoardEditDialog(post_, boardTabs(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A saved edit closes this dialog too.
    connect(dialog, &QDialog::accepted, this, &QDialog::accept);
    dialog->open();
}

// Keeps the button and the spinner exclusive: exactly one of the two is shown. Callers pass liked
// as false while the state is unknown.
void BoardDetailScreen::showLiked(bool known, bool liked) {
    liked_ = liked;
    like_->setVisible(known);
    likeLoading_->setVisible(!known);
    like_->setIcon(icons::heart(liked ? theme::color::red : theme::color::grey700, liked));
}

void BoardDetailScreen::_startReplying(const QString& commentId, const QString& creatorId, bool isAnonymous,
                                       const std::optional<QString>& anonymousName) {
    // The name is settled once, when the reply starts, and does not follow later changes of the
    // profile.
    QString name;
    if (isAnonymous) {
        name = anonymousName.value_or(QStringLiteral("익명"));
    } else {
        // Reads what the provider holds at this moment and does not wait, so a profile that has
        // not been loaded yet gives the fallback name.
        const norv::AsyncValue<UserProfileModel> profile = norv::container().read(usersProvider(creatorId));
        name = profile.hasValue() && !profile.isLoading() ? profile.value().userName
                                                          : QStringLiteral("알 수 없음");
    }
    replyCommentId_ = commentId;
    replyName_ = name;
    input_->setReplyTarget(replyCommentId_, replyName_);
}

// Clears the members and the input together, as _startReplying sets them together; clearing only
// one side would leave the screen and the input with different reply targets.
void BoardDetailScreen::_onReplyComplete() {
    replyCommentId_.reset();
    replyName_.reset();
    input_->setReplyTarget(std::nullopt, std::nullopt);
}

}  // namespace app
