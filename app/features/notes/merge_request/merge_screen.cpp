/*
 * Shows one merge request for review, with approval or rejection outside the history. The
 * constructor builds the fixed frame and watches the request; showRequest() turns each state into
 * the loading page, the error page or a fresh body from buildBody(). That body owns its panes,
 * buttons and further watches, so the member pointers into it hold only until the next rebuild.
 * Approving waits for the backend before the page closes, while rejecting closes at once and
 * leaves the call running in a free coroutine that holds nothing of the page.
 */
#include "app/features/notes/merge_request/merge_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/notes/merge_request/merge_page_parts.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/notes/merge_request/merge_status_badge.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/router.h"
#include "platform/routing/router.h"
#include "platform/state/errors.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

// Rejects without the page waiting: it has closed by the time the backend answers, so a failure is shown in
// the window's message bar.
QCoro::Task<void> rejectInBackground(QString requestId, QPointer<QWidget> window) {
    // Both parameters are taken by value because the coroutine outlives its caller: a reference to
    // the page's _mergeRequestId would dangle once the page is destroyed.
    try {
        auto rejecting = norv::container().notifier(noteProvider).rejectMergeRequest(requestId);
        co_await rejecting;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        printFailure(QStringLiteral("Error rejecting merge request: "), failure);
        // The window can go away during the await; the QPointer is then null and the failure is
        // only printed.
        if (window)
            new SnackBar(
                window,
                QStringLiteral("머지 요청 거절 중 오류가 발생했습니다: ") + norv::describeError(failure),
                theme::color::red);
    }
}

}  // namespace

void popMergePage(const QVariant& result) {
    norv::container().read(routerProvider)->pop(result);
}

// closePage starts as the router pop and can be replaced from outside; the back button reads it at
// click time, so a later replacement still takes effect.
MergeScreen::MergeScreen(QString mergeRequestId, bool isHistory, QString status, QWidget* parent)
    : QWidget(parent),
      closePage(popMergePage),
      _mergeRequestId(std::move(mergeRequestId)),
      _isHistory(isHistory),
      _status(std::move(status)) {
    setObjectName(QStringLiteral("mergeScreen"));
    // A QWidget subclass paints a style sheet background only with this attribute, and the id
    // selector below keeps the white from spreading to child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#mergeScreen { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    back_ = mergeTitleBar(column, QStringLiteral("머지 요청 상세"));
    connect(back_, &QToolButton::clicked, this, [this] { closePage(QVariant()); });

    auto* stack = new QWidget;
    pages_ = new QStackedLayout(stack);
    loading_ = new CustomLoadingIndicator(24);
    // QStackedLayout makes the first page added the current one, so the indicator shows until
    // showRequest() picks another.
    pages_->addWidget(loading_);
    error_ = new QLabel;
    error_->setObjectName(QStringLiteral("mergeScreenError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(error_);
    column->addWidget(stack, 1);

    norv::watch(this, selectedMergeRequestProvider(_mergeRequestId),
                [this](const norv::AsyncValue<MergeRequestModel>& state) { showRequest(state); });
}

MergeScreen::~MergeScreen() = default;

bool MergeScreen::hasFooter() const {
    return footer_ != nullptr;
}

bool MergeScreen::isLoading() const {
    return pages_->currentWidget() == loading_;
}

QString MergeScreen::bodyText() const {
    return pages_->currentWidget() == error_ ? error_->text() : QString();
}

MergePane* MergeScreen::previousPane() const {
    return previous_;
}

MergeDiffPane* MergeScreen::diffPane() const {
    return diff_;
}

void MergeScreen::showRequest(const norv::AsyncValue<MergeRequestModel>& state) {
    // An error counts only once loading has ended: with an error set and loading true, this test
    // fails and the next one shows the indicator. A value being reloaded is hidden behind the
    // indicator too.
    if (state.hasError() && !state.isLoading()) {
        error_->setText(QStringLiteral("Error: ") + state.errorMessage());
        pages_->setCurrentWidget(error_);
        return;
    }
    if (state.isLoading() || !state.hasValue()) {
        pages_->setCurrentWidget(loading_);
        return;
    }
    buildBody(state.value());
}

void MergeScreen::buildBody(const MergeRequestModel& request) {
    request_ = request;
    // Deleting the old body also deletes its labels, panes and buttons and ends the watches bound
    // to it, whose callbacks use those widgets.
    if (body_) {
        pages_->removeWidget(body_);
        delete body_;
    }
    // These pointed into the deleted body. In the history they stay null, since no footer is built
    // there, and hasFooter() relies on that.
    footer_ = nullptr;
    approve_ = reject_ = nullptr;
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    auto* publisher = new MergeProfileSlot(QStringLiteral("Publisher"));
    publisher->setObjectName(QStringLiteral("mergePublisher"));
    header->addWidget(publisher, 1);
    auto* middle = new QVBoxLayout;
    auto* title = new QLabel(request.title);
    title->setObjectName(QStringLiteral("mergeRequestTitle"));
    title->setTextFormat(Qt::PlainText);
    theme::setTextStyle(title, 22, true, theme::color::text);
    middle->addWidget(title, 0, Qt::AlignHCenter);
    // The badge shows the status given to the constructor, not one read from the request, so a
    // rebuild does not change it.
    middle->addWidget(new MergeStatusBadge(_status), 0, Qt::AlignHCenter);
    header->addLayout(middle, 1);
    auto* requester = new MergeProfileSlot(QStringLiteral("Merge Requester"));
    requester->setObjectName(QStringLiteral("mergeRequester"));
    header->addWidget(requester, 1);
    column->addLayout(header);

    // Fills previous_ and diff_ for the new body; the watches below use both, so they must start
    // after this.
    addMergePanes(column, merge_icons::merge(theme::color::grey700), QStringLiteral("Merge 요청된 내용"),
                  &previous_, &diff_);

    if (!_isHistory) {
        footer_ = new QWidget;
        footer_->setObjectName(QStringLiteral("mergeFooter"));
        footer_->setStyleSheet(QStringLiteral("#mergeFooter { border-top: 1px solid #E0E0E0; }"));
        auto* row = new QHBoxLayout(footer_);
        row->addStretch();
        reject_ = new QPushButton(QStringLiteral("거절"));
        reject_->setFlat(true);
        approve_ = new QPushButton(QStringLiteral("승인"));
        approve_->setFlat(true);
        row->addWidget(reject_);
        row->addWidget(approve_);
        connect(reject_, &QPushButton::clicked, this, [this] { reject(); });
        connect(approve_, &QPushButton::clicked, this, [this] { approving_.emplace(approve()); });
        column->addWidget(footer_);
    }
    pages_->addWidget(body_);
    pages_->setCurrentWidget(body_);

    // The watches live with the body: a new request value builds both again.
    if (request.originalNoteId) {
        norv::watch(body_, selectedNoteProvider(*request.originalNoteId),
                    [publisher](const norv::AsyncValue<NoteModel>& note) {
                        if (!note.isLoading() && !note.hasError() && note.hasValue())
                            publisher->watchUser(note.value().creator, false);
                        else
                            publisher->showLoading();
                    });
    } else {
        publisher->showLoading();
    }
    // One watch feeds two widgets: the requester slot gets the fork's creator, and the diff pane
    // receives the whole state, loading and errors included. The pane's other side comes from the
    // watch on the previous version.
    norv::watch(body_, selectedForkProvider(request.forkedNoteId),
                [this, requester](const norv::AsyncValue<NoteModel>& fork) {
                    if (fork.hasError() && !fork.isLoading())
                        requester->showText(QStringLiteral("Error: ") + fork.errorMessage());
                    else if (fork.isLoading() || !fork.hasValue())
                        requester->showLoading();
                    else
                        requester->watchUser(fork.value().creator, true);
                    diff_->setForked(fork);
                });
    norv::watch(body_, selectedForkProvider(request.previousVersionNoteId),
                [this](const norv::AsyncValue<NoteModel>& previous) {
                    if (previous.hasError() && !previous.isLoading()) {
                        printLine(QStringLiteral("error is Here: ") + previous.errorMessage());
                        previous_->showLoading();
                    } else if (previous.isLoading() || !previous.hasValue()) {
                        previous_->showLoading();
                    } else {
                        previous_->showContent(previous.value().content);
                    }
                    diff_->setPrevious(previous);
                });
}

// The page may be destroyed during the backend call, so what is needed afterwards is kept in
// locals, and self is tested before a member is touched.
QCoro::Task<void> MergeScreen::approve() {
    const QPointer<MergeScreen> self(this);
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    // Copied before the await. A request with original note "n1" closes the page with "n1" as
    // noteId; one without an original note gives an empty noteId.
    const std::optional<QString> noteId = request_ ? request_->originalNoteId : std::nullopt;
    try {
        auto accepting = norv::container()
                             .notifier(noteProvider)
                             .acceptMergeRequest(_mergeRequestId, user ? user->id : QString());
        co_await accepting;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self)
            new SnackBar(
                window(),
                QStringLiteral("머지 요청 승인 중 오류가 발생했습니다: ") + norv::describeError(failure),
                theme::color::red);
        co_return;
    }
    if (!self) co_return;
    closePage(QVariantMap{{QStringLiteral("approved"), true},
                          {QStringLiteral("noteId"), noteId.value_or(QString())}});
}

void MergeScreen::reject() {
    // Without a signed-in user the click does nothing and the page stays open.
    if (!norv::container().read(autRepo)->user()) return;
    // window() has to be read before closePage(), while the page still sits in the window that is
    // to show a failure.
    auto rejecting = rejectInBackground(_mergeRequestId, QPointer<QWidget>(window()));  // runs on by itself
    closePage(QVariant());
}

}  // namespace app
