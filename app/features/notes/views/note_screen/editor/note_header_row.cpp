/*
 * Builds the strip above an open note and keeps it current as the note and its people change.
 * setNote stores the note and the like handler and calls rebuild when something visible differs;
 * rebuild replaces the whole content widget, asking one builder per block. The publisher and
 * contributor blocks then update by themselves: they watch providers and switch a small stack
 * between loading, error and content pages. The visibility slot is the one widget carried from
 * build to build, so it is taken out before the old content goes. Height is recomputed after each
 * build and each resize, to leave room for a sideways scroll bar.
 */
#include "app/features/notes/views/note_screen/editor/note_header_row.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/plain_label.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/notes/views/note_stat_item.h"
#include "app/features/notes/views/profile_circle.h"
#include "app/features/users/models/user_profile_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/state.h"

namespace app {

namespace {

constexpr int kGap = 15;
constexpr QColor kMuted = theme::color::grey600;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("headerDivider"));
    line->setFrameShape(QFrame::VLine);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("color: %1; background: %1;").arg(theme::css(theme::color::grey300)));
    return line;
}

QString headerErrorText(const QString& message) {
    return QStringLiteral("Error: ") + message;
}

// Loading, an error text, or what `content` shows; one page at a time.
class StatePages : public QStackedWidget {
public:
    // The order of the addWidget calls fixes the page numbers used below: 0 spinner, 1 error, 2
    // content. The first page added becomes current, so a new stack shows the spinner until told
    // otherwise. `content` may come without a parent; the stack takes ownership of it.
    StatePages(QWidget* content, QWidget* parent) : QStackedWidget(parent) {
        auto* spinner = new CustomLoadingIndicator(theme::size::loadingIndicator, std::nullopt, this);
        spinner->setObjectName(QStringLiteral("headerLoading"));
        error_ =
            theme::styledLabel(QString(), QStringLiteral("headerError"), 12, false, theme::color::red, this);
        addWidget(spinner);
        addWidget(error_);
        addWidget(content);
    }
    void showLoading() { setCurrentIndex(0); }
    void showError(const QString& message) {
        error_->setText(headerErrorText(message));
        setCurrentIndex(1);
    }
    void showContent() { setCurrentIndex(2); }

private:
    QLabel* error_;
};

// An 80-pixel block headed by `title` (a label named `name` + "Title", with `beside` right of it when
// given); gives the block and its column.
std::pair<QWidget*, QVBoxLayout*> block(const QString& name, const QString& title, QWidget* parent,
                                        QWidget* beside = nullptr) {
    // `beside` may also come without a parent: it gets one when the title row joins the column,
    // whose layout already sits on `widget`. The returned column holds only the title row, so
    // callers add their body beneath it.
    auto* widget = new QWidget(parent);
    widget->setObjectName(name + QStringLiteral("Block"));
    widget->setFixedHeight(NoteHeaderRow::kBlockHeight);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(theme::styledLabel(title, name + QStringLiteral("Title"), 12, true, kMuted, widget));
    if (beside) titleRow->addWidget(beside);
    titleRow->addStretch();
    column->addLayout(titleRow);
    return {widget, column};
}

}  // namespace

// Tests the status before recording the creator, so an unmerged request does not hide a later
// merged one by the same person. For example, merged A, open B, merged A, merged C gives A, C. The
// set answers the duplicate test, while the list keeps the order.
QStringList mergedContributorIds(const QList<MergeRequestModel>& requests) {
    QStringList ids;
    QSet<QString> seen;
    for (const MergeRequestModel& request : requests) {
        if (request.status != QLatin1StringView("merged") || seen.contains(request.creatorId)) continue;
        seen.insert(request.creatorId);
        ids.append(request.creatorId);
    }
    return ids;
}

// The slot is made here, once, and stays hidden until the first rebuild places it in the row. The
// vertical policy is Fixed because fitHeight sets the height itself.
NoteHeaderRow::NoteHeaderRow(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("noteHeaderRow"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    visibility_ = new QWidget(this);
    visibility_->setObjectName(QStringLiteral("noteVisibilitySlot"));
    auto* slotLayout = new QHBoxLayout(visibility_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    visibility_->hide();
}

NoteHeaderRow::~NoteHeaderRow() = default;

// The handler is replaced even when nothing is rebuilt, and a call without one clears the earlier
// handler. The likes tile reads the member at press time, so a row left standing still runs the
// newest handler.
void NoteHeaderRow::setNote(const NoteModel& note, std::function<void()> onLike) {
    onLike_ = std::move(onLike);
    // Compared before note_ is overwritten. Any further note field the row comes to show must join
    // this test, or a change to it alone would leave the old value on screen.
    const bool same = note_ && note_->id == note.id && note_->shared == note.shared &&
                      note_->likesCount == note.likesCount && note_->createdAt == note.createdAt;
    note_ = note;
    // The row shows none of the content; a copy of it would keep a long note's old operations alive after
    // a save replaced them, and the window would pay for freeing them here.
    note_->content = QJsonArray();
    // content_ is null before the first build, and would be again if the content widget were
    // destroyed elsewhere; both cases force a build.
    if (!same || !content_) rebuild();
}

// Requires note_ to be set, as it is dereferenced without a test; setNote assigns it just before
// calling.
void NoteHeaderRow::rebuild() {
    // The slot outlives each build; the rest (with its subscriptions) goes with the old content.
    visibility_->setParent(this);
    // Out of the layout, the slot would otherwise lie loose over the row until it is placed again;
    // the show() further down undoes this.
    visibility_->hide();
    // takeWidget hands ownership back, so the old content must be deleted here. The deletion is
    // deferred because a rebuild can be started from the like handler, which runs inside a tile of
    // that same content.
    if (QWidget* old = takeWidget()) old->deleteLater();

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("noteHeaderContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    // The selector names the content widget alone, so the transparent background does not spread
    // to the blocks and badges within it.
    content->setStyleSheet(QStringLiteral("#noteHeaderContent { background: transparent; }"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    row->setSpacing(0);
    const NoteModel& note = *note_;
    if (note.shared) {
        row->addWidget(buildPublisher(content));
        row->addWidget(divider(content));
        row->addWidget(buildLatestUpdate(content));
        row->addWidget(divider(content));
        row->addWidget(buildContributors(content));
        row->addStretch();
        // The fixed gap between two stretches keeps the stats at least 15 pixels from the
        // contributors when the free width has shrunk to nothing.
        row->addSpacing(kGap);
        row->addStretch();
        row->addWidget(buildStats(content));
    } else {
        // An unshared note's content asks for at least 40 + 15 + 630 + 40 = 725 pixels plus the
        // slot's own width, so a narrower row scrolls here too.
        row->addSpacing(kGap);
        auto* spacer = new QWidget(content);
        spacer->setObjectName(QStringLiteral("noteHeaderSpacer"));
        spacer->setFixedWidth(kUnsharedSpacer);
        row->addWidget(spacer);
    }
    row->addStretch();
    row->addWidget(visibility_);
    visibility_->show();
    setWidget(content);
    content_ = content;
    fitHeight();
}

// Called again from resizeEvent, where setting a height can itself cause another resize. That
// settles, because the choice depends on the width and not on the height: the second pass sets the
// same value. With a bar 14 pixels thick the row is 94 high while it scrolls and 80 otherwise.
void NoteHeaderRow::fitHeight() {
    // Room for the sideways scroll bar only while the blocks are wider than the row, so that it never
    // covers them.
    const bool scrolls = content_ && content_->minimumSizeHint().width() > width();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, horizontalScrollBar());
    setFixedHeight(kBlockHeight + (scrolls ? bar : 0));
}

void NoteHeaderRow::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}

QWidget* NoteHeaderRow::buildPublisher(QWidget* parent) {
    const auto [publisher, column] = block(QStringLiteral("publisher"), QStringLiteral("Publisher"), parent);
    auto* profile = new ProfileLine(theme::size::smallAvatarRadius, QStringLiteral("publisher"), nullptr);
    auto* pages = new StatePages(profile, publisher);
    pages->setObjectName(QStringLiteral("publisherPages"));
    column->addWidget(pages);
    // The watch is tied to `pages`, so it ends with this build's widgets and the raw pointers
    // captured here are not used after them.
    norv::watch(pages, usersProvider(note_->creator),
                [pages, profile](const norv::AsyncValue<UserProfileModel>& value) {
                    value.when(
                        [&](const UserProfileModel& held) {
                            profile->showProfile(held);
                            pages->showContent();
                        },
                        [&] { pages->showLoading(); },
                        [&](const QString& message) { pages->showError(message); });
                });
    return publisher;
}

QWidget* NoteHeaderRow::buildLatestUpdate(QWidget* parent) {
    const auto [update, column] =
        block(QStringLiteral("latestUpdate"), QStringLiteral("Latest Update"), parent);
    // Converted to local time before formatting, since the day can differ: 20:00 UTC is already
    // the next day at UTC+9.
    const QString day = note_->createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    column->addWidget(
        theme::styledLabel(day, QStringLiteral("latestUpdateDate"), 14, true, theme::color::text, update));
    column->addStretch();
    return update;
}

QWidget* NoteHeaderRow::buildContributors(QWidget* parent) {
    auto* badge = theme::styledLabel(QString(), QStringLiteral("contributorBadge"), 11, true,
                                     theme::color::white, nullptr);
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(18);
    // Appended to the existing sheet, because setting a new one would drop the styling the label
    // came with. The radius of 9 is half the minimum width of 18, which rounds the ends of a
    // one-digit badge.
    badge->setStyleSheet(badge->styleSheet() +
                         QStringLiteral("QLabel { background: %1; border-radius: 9px; padding: 0 5px; }")
                             .arg(theme::css(theme::color::blue)));
    // An explicit hide keeps the badge from appearing along with its parent; it is shown only once
    // there is a number to put in it.
    badge->hide();
    const auto [contributors, column] =
        block(QStringLiteral("contributor"), QStringLiteral("Contributor"), parent, badge);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("contributorList"));
    auto* avatars = new QHBoxLayout(list);
    avatars->setContentsMargins(0, 0, 0, 0);
    avatars->setSpacing(4);
    auto* pages = new StatePages(list, contributors);
    pages->setObjectName(QStringLiteral("contributorPages"));
    column->addWidget(pages);

    // A note not stored yet has no requests to list.
    if (!note_->id) {
        avatars->addWidget(theme::styledLabel(QStringLiteral("No contributors yet"),
                                              QStringLiteral("noContributors"), 12, false, kMuted, list));
        pages->showContent();
        return contributors;
    }
    norv::watch(
        pages, mergeRequestsProvider(*note_->id),
        [pages, badge, list, avatars](const norv::AsyncValue<QList<MergeRequestModel>>& value) {
            // Hidden before the state is looked at, so that loading, an error or an empty list
            // never stands beside the number of an earlier list.
            badge->hide();
            value.when(
                [&](const QList<MergeRequestModel>& requests) {
                    const QStringList ids = mergedContributorIds(requests);
                    if (!ids.isEmpty()) {
                        badge->setText(QString::number(ids.size()));
                        badge->show();
                    }
                    // Each avatar holds its own subscription; a new list replaces them all.
                    while (QLayoutItem* item = avatars->takeAt(0)) {
                        if (QWidget* widget = item->widget()) widget->deleteLater();
                        // takeAt gives up the item but not its widget, so the two are freed
                        // separately. The trailing stretch has no widget and only its item is
                        // deleted.
                        delete item;
                    }
                    if (ids.isEmpty()) {
                        avatars->addWidget(theme::styledLabel(QStringLiteral("No contributors yet"),
                                                              QStringLiteral("noContributors"), 12, false,
                                                              kMuted, list));
                    }
                    // The badge counts every contributor while the circles stop at the maximum: 7
                    // ids give a badge of 7 and 5 avatars.
                    for (qsizetype i = 0; i < ids.size() && i < kMaxContributorAvatars; ++i) {
                        auto* avatar = new ProfileCircle(theme::size::smallAvatarRadius, list);
                        avatar->setObjectName(QStringLiteral("contributorAvatar"));
                        norv::watch(avatar, usersProvider(ids[i]),
                                    [avatar](const norv::AsyncValue<UserProfileModel>& profile) {
                                        // While the profile is loading or has failed, the circle
                                        // stays as it is, keeping the place of that contributor in
                                        // the row.
                                        if (!profile.hasValue()) return;
                                        const UserProfileModel& held = *profile.valueOrNull();
                                        avatar->showProfile(held);
                                        avatar->setToolTip(
                                            plainToolTip(held.userName + QLatin1Char('\n') + held.email));
                                    });
                        avatars->addWidget(avatar);
                    }
                    avatars->addStretch();
                    pages->showContent();
                },
                [&] { pages->showLoading(); }, [&](const QString& message) { pages->showError(message); });
        });
    return contributors;
}

QWidget* NoteHeaderRow::buildStats(QWidget* parent) {
    auto* stats = new QWidget(parent);
    stats->setObjectName(QStringLiteral("noteStatsGroup"));
    auto* row = new QHBoxLayout(stats);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Object names come from the title, so "Likes" yields a label named "likesTitle"; renaming a
    // title also renames its label for anything that looks it up.
    const auto tile = [&](const QString& title, NoteStatItem* item) {
        auto* column = new QVBoxLayout;
        column->setSpacing(4);
        column->addWidget(
            theme::styledLabel(title, title.toLower() + QStringLiteral("Title"), 12, true, kMuted, stats));
        column->addWidget(item);
        row->addLayout(column);
    };
    auto* likes = new NoteStatItem(
        QString::number(note_->likesCount), QString::fromLatin1(NoteStatItem::kLikes),
        icons::thumbUp(theme::color::blue, false),
        [this] {
            // Looks the handler up at each press instead of copying it, and an empty one makes the
            // press do nothing.
            if (onLike_) onLike_();
        },
        note_->id, stats);
    likes->setObjectName(QStringLiteral("likesTile"));
    tile(QStringLiteral("Likes"), likes);
    row->addWidget(divider(stats));
    auto* quoted = new NoteStatItem(QStringLiteral("0"), QString::fromLatin1(NoteStatItem::kQuoted),
                                    icons::quote(theme::color::blue), {}, note_->id, stats);
    quoted->setObjectName(QStringLiteral("quotedTile"));
    tile(QStringLiteral("Quoted"), quoted);
    return stats;
}

}  // namespace app
