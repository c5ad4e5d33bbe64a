/*
 * Ties the note screen's state to the controls around a shared note. Each change of the state runs
 * refresh(), which works out ownership and sharing, moves the merge request subscription to the
 * right note, updates the pill and the buttons, and ends in place(). The subscription reports back
 * on its own and updates just the count. In the other direction, button presses arrive in
 * pressed() and start the matching action, while the pill and the like call the state directly.
 * The actions that wait for a dialog or page check afterwards that this object still exists.
 */
#include "app/features/notes/views/note_screen/community/note_community_actions.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVariantAnimation>
#include <algorithm>

#include "app/common/theme.h"
#include "app/features/notes/merge_request/create_merge_request_dialog.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/notes/views/donation_dialog.h"
#include "app/features/notes/views/note_screen/community/note_community_dialogs.h"
#include "app/features/notes/views/note_screen/community/note_visibility_pill.h"
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"
#include "app/features/notes/views/note_screen/editor/note_header_row.h"
#include "app/features/notes/views/note_screen/tree/note_sidebar_tree.h"
#include "app/features/notes/views/note_screen/tree/note_tree_model.h"
#include "app/features/notes/views/note_screen/tree/note_tree_view.h"
#include "app/router.h"
#include "platform/routing/router.h"
#include "platform/state/state.h"

namespace app {

namespace {

constexpr int kSeparatorHeight = 30;
constexpr int kSeparatorGap = 12;

// Matches the status text exactly, so of three requests with two marked "open" the result is 2.
int openCount(const QList<MergeRequestModel>& requests) {
    return int(std::count_if(requests.cbegin(), requests.cend(), [](const MergeRequestModel& r) {
        return r.status == QLatin1StringView("open");
    }));
}

}  // namespace

NoteCommunityActions::NoteCommunityActions(NoteScreenState& state, QWidget* screen, NoteEditorFrame* frame,
                                           NoteSidebarTree* tree)
    : QObject(screen), state_(state), screen_(screen), frame_(frame), tree_(tree) {
    // Both functions are public members with a default, so another page or dialog can be put in
    // their place after construction.
    openRequestList = [](QString noteId, bool history) {
        return norv::container()
            .read(routerProvider)
            ->push(QStringLiteral("/notes/merge-requests/") + noteId, history);
    };
    askMergeRequest = [](QWidget* over) { return CreateMergeRequestDialog::ask(over); };

    column_ = new NoteActionColumn(screen);
    connect(column_, &NoteActionColumn::pressed, this, &NoteCommunityActions::pressed);

    QWidget* slot = frame->headerRow()->visibilitySlot();
    section_ = new QWidget(slot);
    section_->setObjectName(QStringLiteral("noteVisibilitySection"));
    auto* row = new QHBoxLayout(section_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    separator_ = new QFrame(section_);
    separator_->setObjectName(QStringLiteral("noteVisibilitySeparator"));
    separator_->setFixedSize(1, kSeparatorHeight);
    separator_->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::color::grey300)));
    row->addSpacing(kSeparatorGap);
    row->addWidget(separator_);
    row->addSpacing(kSeparatorGap);
    pill_ = new NoteVisibilityPill(false, section_);
    row->addWidget(pill_);
    // The slot must already have a layout when this runs, since the section is added to it without
    // a check.
    slot->layout()->addWidget(section_);
    connect(pill_, &NoteVisibilityPill::toggleRequested, this, [this] { state_.toggleShare(); });

    frame->setLikeHandler([this] { state_.handleLike(); });
    connect(&state_, &NoteScreenState::changed, this, [this] { refresh(); });
    // The column floats over the screen outside of any layout, so the screen's resizes have to be
    // caught here to keep it in its corner.
    screen->installEventFilter(this);
    refresh();
}

NoteCommunityActions::~NoteCommunityActions() {
    // screen_ is a QPointer and reads null once the screen is gone.
    if (screen_) screen_->removeEventFilter(this);
}

bool NoteCommunityActions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Resize) place();
    // The event is only observed: the base class gives the result, and the screen goes on to
    // handle its own resize.
    return QObject::eventFilter(watched, event);
}

void NoteCommunityActions::refresh() {
    const NoteModel* note = state_.openNote();
    const QString userId = state_.currentUserId();
    const bool isCreator = note && note->creator == userId;
    const bool shared = note && note->shared;
    // Comes before the conditions are built, because it sets watchedNoteId_ and resets the count,
    // and both are read below. Only the creator of a shared, saved note has its requests counted;
    // otherwise the subscription is dropped.
    watchOpenRequests(note && note->id && isCreator && shared ? note->id : std::nullopt);

    // The two visibilities differ: the creator sees the pill on a private note too, while the
    // separator needs the note to be shared.
    section_->setVisible(isCreator);
    separator_->setVisible(shared);
    pill_->setShared(shared);

    NoteActionConditions conditions;
    conditions.shared = shared;
    conditions.forked = note && note->id && state_.noteForkStates.stateOf(*note->id).forked;
    conditions.isCreator = isCreator;
    conditions.openRequests = watchedNoteId_ ? openRequestCount_ : 0;
    // Kept for the subscription's callback, which changes the count in this copy and applies it
    // again without a full refresh.
    conditions_ = conditions;
    column_->setConditions(conditions);
    place();
}

void NoteCommunityActions::watchOpenRequests(const std::optional<QString>& noteId) {
    // refresh() runs on each state change, so an unchanged note keeps its subscription instead of
    // loading again. If the subscription object has gone meanwhile, requestsWatch_ reads null and
    // the same note is subscribed to anew.
    if (noteId == watchedNoteId_ && (requestsWatch_ || !noteId)) return;
    delete requestsWatch_;
    watchedNoteId_ = noteId;
    // Reset at once, so the count of the note before is not shown for the new one.
    openRequestCount_ = 0;
    if (!noteId) return;
    requestsWatch_ = norv::watch(
        this, mergeRequestsProvider(*noteId),
        [this](const norv::AsyncValue<QList<MergeRequestModel>>& requests) {
            // Nothing is counted while the list loads or after it failed.
            const int count = requests.hasValue() && !requests.hasError() ? openCount(requests.value()) : 0;
            if (count == openRequestCount_) return;
            openRequestCount_ = count;
            conditions_.openRequests = count;
            column_->setConditions(conditions_);
            place();
        });
}

void NoteCommunityActions::place() {
    if (!screen_) return;
    // The buttons belong to the open note's text: a selected canvas (any index other than -1), the
    // graph view or the PDF viewer hides them.
    const bool shown = state_.openNote() && state_.selectedCanvasIndex == -1 && !state_.showGraphView &&
                       !state_.showPdfViewer;
    column_->setVisible(shown);
    if (!shown) return;
    column_->adjustSize();
    // With a chat panel 320.4 wide the column moves left by 320 + 20 = 340; without the panel it
    // stays at the plain margin.
    const int chat = state_.showChatPanel ? qRound(state_.chatPanelWidth) + kChatPanelClearance : 0;
    const QSize size = column_->sizeHint();
    column_->setGeometry(screen_->width() - theme::size::fabMargin - chat - size.width(),
                         screen_->height() - theme::size::fabMargin - size.height(), size.width(),
                         size.height());
    // Siblings made after the column would otherwise lie over it.
    column_->raise();
}

// The tags are those of the column's table; one not listed here does nothing. The coroutine
// actions start right away and run on by themselves, as their tasks are not kept.
void NoteCommunityActions::pressed(const QString& tag) {
    if (tag == QLatin1StringView("mergeRequestButton")) {
        startMergeRequest();
    } else if (tag == QLatin1StringView("mergeButton")) {
        openRequests();
    } else if (tag == QLatin1StringView("forkButton")) {
        state_.enterForkMode();
    } else if (tag == QLatin1StringView("commentButton")) {
        showCommentDialog();
    } else if (tag == QLatin1StringView("historyButton")) {
        openHistory();
    } else if (tag == QLatin1StringView("donationButton")) {
        showDonation();
    } else if (tag == QLatin1StringView("commandHelpButton")) {
        showCommandHelp();
    }
}

QCoro::Task<void> NoteCommunityActions::startMergeRequest() {
    if (!state_.canCreateMergeRequest() || !screen_) co_return;
    // The dialog can stay open longer than this object lives. The guard sits in the coroutine's
    // frame and is checked before any member is used again.
    const QPointer<NoteCommunityActions> self(this);
    auto asking = askMergeRequest(screen_);
    const std::optional<QMap<QString, QString>> answer = co_await asking;
    if (!self || !answer) co_return;
    // Tells a missing key from an empty text: only the missing one becomes nullopt.
    const auto field = [&](const QString& key) {
        return answer->contains(key) ? std::optional<QString>(answer->value(key)) : std::nullopt;
    };
    auto creating =
        state_.createMergeRequest(field(QStringLiteral("title")), field(QStringLiteral("description")));
    co_await creating;
}

// Opens the list, hands what it closed with to the state, and scrolls the sidebar to the note the
// state names, if it names one. The note pointer is used only before the first wait, as the open
// note may be another one afterwards.
QCoro::Task<void> NoteCommunityActions::openRequests() {
    const NoteModel* note = state_.openNote();
    if (!note || !note->id) co_return;
    const QPointer<NoteCommunityActions> self(this);
    auto listing = openRequestList(*note->id, false);
    const QVariant result = co_await listing;
    if (!self) co_return;
    auto returning = state_.returnFromMergeRequests(result);
    const std::optional<QString> opened = co_await returning;
    if (self && opened) revealNote(*opened);
}

void NoteCommunityActions::openHistory() {
    const NoteModel* note = state_.openNote();
    if (!note || !note->id) return;
    // What the history closes with changes nothing here.
    openRequestList(*note->id, true);
}

void NoteCommunityActions::showCommentDialog() {
    const NoteModel* note = state_.openNote();
    if (!note || !note->id || !screen_) return;
    showNoteCommentDialog(screen_, note->creator, *note->id, state_.currentUserId());
}

void NoteCommunityActions::showDonation() {
    const NoteModel* note = state_.openNote();
    // Unlike the other note actions this one needs no note id, only the creator.
    if (!note || !screen_) return;
    DonationDialogExtension::showDonationDialog(screen_, note->creator, [] {
        norv::container().read(routerProvider)->go(QStringLiteral("/settings"));
    });
}

void NoteCommunityActions::showCommandHelp() {
    if (screen_) showCommandHelpDialog(screen_);
}

// Scrolls by the least distance that brings the entry into view, and not at all when it is there
// already.
void NoteCommunityActions::revealNote(const QString& noteId) {
    NoteTreeView* view = tree_->view();
    const QModelIndex index = tree_->model()->itemIndex(NoteTreeModel::Kind::Note, noteId);
    if (!index.isValid()) return;
    const QRect item = view->visualRect(index);
    // Only an entry the tree shows (its folders open) is scrolled to.
    if (item.isEmpty()) return;
    QScrollBar* bar = view->verticalScrollBar();
    const int viewport = view->viewport()->height();
    int target = bar->value();
    // The rectangle is relative to the viewport, so a negative top lies above it. With the bar at
    // 100 and a viewport of 400, a top of -20 gives 80 and a bottom of 430 gives 130.
    if (item.top() < 0)
        target += item.top();
    else if (item.bottom() > viewport)
        target += item.bottom() - viewport;
    target = std::clamp(target, bar->minimum(), bar->maximum());
    if (target == bar->value()) return;
    // Made on the first reveal and reused, so revealAnimation() gives null until then.
    if (!reveal_) {
        reveal_ = new QVariantAnimation(this);
        reveal_->setDuration(kRevealScrollMs);
        reveal_->setEasingCurve(QEasingCurve::InOutCubic);
        connect(reveal_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            tree_->view()->verticalScrollBar()->setValue(value.toInt());
        });
    }
    // A reveal still under way is cut short, and the new one sets out from where the bar stands
    // now.
    reveal_->stop();
    reveal_->setStartValue(bar->value());
    reveal_->setEndValue(target);
    reveal_->start();
}

}  // namespace app
