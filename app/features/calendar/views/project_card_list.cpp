/*
 * Shows projects as a list of cards that open to reveal their to-dos, with a card for adding a
 * project in row 0. ProjectCardModel turns projects into cards and then reads the people and
 * appointment statuses they mention, which arrive later in one go. CardGeometry::of computes where
 * each part of a card lies; the delegate paints into those rectangles and ProjectCardView tests
 * the mouse against them. Swipe, hover and drag state is written by the view into the model and
 * read back by the delegate. Expanding is handled in the model, while other taps and swipes leave
 * as signals.
 */
#include "app/features/calendar/views/project_card_list.h"

#include <QApplication>
#include <QDrag>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "app/common/backend_time.h"
#include "app/common/remote_picture.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/views/appointment_details_dialog.h"
#include "app/features/calendar/views/calendar_avatar.h"
#include "app/features/calendar/views/calendar_glyphs.h"
#include "app/features/calendar/views/tasks_panel_data.h"
#include "app/features/calendar/views/todo_drag.h"
#include "app/features/users/repo/user_repository.h"
#include "platform/state/state.h"

namespace app {

namespace {

const QColor kCardGrey(0xEB, 0xEB, 0xEB);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGrey(0x75, 0x75, 0x75);
// Pixel sizes that CardGeometry::of adds up and paint relies on; changing one moves the painted
// parts and the tap areas together.
constexpr int kGap = 4;
constexpr int kPad = 12;
constexpr int kTitle = 24;
constexpr int kCollaborators = 36;
constexpr int kCollaboratorRadius = 16;
constexpr int kProgress = 26;
constexpr int kTodo = 30;
// The info line under a to-do: as high as the assignee's avatar (radius 15).
constexpr int kAssigneeRadius = 15;
// Twice the radius of 15, so 30 px; it is also used as the avatar's width and height.
constexpr int kInfo = 2 * kAssigneeRadius;
constexpr int kAddLine = 32;
constexpr int kNewCard = 48;

// Goes by the ids alone, not by whether the details have been read. The row therefore has its
// final height from the start and does not jump when they arrive.
bool hasInfo(const TodoModel& todo) {
    return todo.appointmentId.has_value() || todo.assigneeId.has_value();
}

QFont pixelFont(const QFont& base, int size, bool bold = false) {
    QFont font = base;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

// The save and restore around it undo the clip, pen and font, so the caller can go on painting
// with its own.
void drawAvatar(QPainter* p, const QRect& rect, const QPixmap& picture, const QString& initial,
                const QColor& back, const QColor& text) {
    QPainterPath circle;
    circle.addEllipse(rect);
    p->save();
    if (!picture.isNull()) {
        p->setClipPath(circle);
        p->drawPixmap(rect,
                      picture.scaled(rect.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    } else {
        p->fillPath(circle, back);
        p->setPen(text);
        p->setFont(pixelFont(p->font(), 12));
        p->drawText(rect, Qt::AlignCenter, initial);
    }
    p->restore();
}

// Keeps no card data: each call fetches the card from the view's model and works out its geometry
// afresh, so nothing here can go stale after a reset.
class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(ProjectCardView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ProjectCardModel::Card* card = view_->cards()->card(index.row());
        // No card means the row for adding a project: 48 + 2 * 4 = 56 px.
        if (!card) return QSize(option.rect.width(), kNewCard + 2 * kGap);
        // The height follows from the content alone, so the 10000 does not enter the result. A
        // closed card without collaborators or to-dos ends at 51, and 51 + 4 + 1 = 56, as high as
        // the row for adding one.
        const CardGeometry g =
            CardGeometry::of(*card, QRect(0, 0, std::max(200, option.rect.width()), 10000), true);
        return QSize(option.rect.width(), g.card.bottom() + kGap + 1);
    }

    // A collaborator's avatar names its person.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        ProjectCardModel* model = view_->cards();
        const ProjectCardModel::Card* card = model->card(index.row());
        // A card being swiped is painted shifted, so its avatars are looked for at the shifted
        // place too.
        const int offset = card && model->swipeRow == index.row() ? model->swipeOffset : 0;
        if (card) {
            const CardGeometry g = CardGeometry::of(*card, option.rect.translated(offset, 0), true);
            for (int i = 0; i < g.collaborators.size(); ++i) {
                // The geometry holds one rectangle per collaborator in the same order, so i serves
                // both lists.
                if (!g.collaborators.at(i).contains(event->pos())) continue;
                const std::optional<UserProfileModel> profile =
                    model->profile(card->project.collaborators.at(i));
                if (!profile) break;
                // Handing over the avatar's rectangle lets Qt take the tip down once the pointer
                // leaves it.
                QToolTip::showText(event->globalPos(), profile->userName, view->viewport(),
                                   g.collaborators.at(i));
                return true;
            }
        }
        // Reached when the pointer is on no avatar or the person is not known yet; a tip left from
        // a neighbouring avatar is removed.
        QToolTip::hideText();
        event->ignore();
        return false;
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ProjectCardModel* model = view_->cards();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const ProjectCardModel::Card* card = model->card(index.row());
        // Row 0 has no card behind it and is painted as the button for a new project.
        if (!card) {
            const QRect r = option.rect.adjusted(0, kGap, 0, -kGap);
            QPainterPath path;
            path.addRoundedRect(r, 12, 12);
            p->fillPath(path, kCardGrey);
            p->setPen(kBlue);
            p->setFont(pixelFont(option.font, 14, true));
            p->drawText(r, Qt::AlignCenter, QStringLiteral("+  새 프로젝트 추가"));
            p->restore();
            return;
        }
        int offset = model->swipeRow == index.row() ? model->swipeOffset : 0;
        const QRect base = option.rect;
        // The coloured back stays in place while the card slides over it, so a swipe of 60 px
        // uncovers 60 px of it. It must be painted before the card.
        if (offset != 0) {
            const QRect back = base.adjusted(0, kGap, 0, -kGap);
            QPainterPath path;
            path.addRoundedRect(back, 12, 12);
            p->fillPath(path, offset > 0 ? kGreen : kRed);
            p->setPen(Qt::white);
            p->setFont(pixelFont(option.font, 14, true));
            if (offset > 0)
                p->drawText(back.adjusted(16, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                            QStringLiteral("✓ 완료"));
            else
                p->drawText(back.adjusted(0, 0, -16, 0), Qt::AlignRight | Qt::AlignVCenter,
                            QStringLiteral("삭제"));
        }
        // Shifting the rectangle handed to of() moves all of the card's parts at once.
        const CardGeometry g = CardGeometry::of(*card, base.translated(offset, 0), true);
        QPainterPath path;
        path.addRoundedRect(g.card, 12, 12);
        p->fillPath(path, kCardGrey);

        // Title part.
        const ProjectModel& project = card->project;
        p->fillRect(QRect(g.title.left(), g.title.top(), 4, kTitle), tasks::stripColor(project.id));
        p->setPen(Qt::black);
        const QFont titleFont = pixelFont(option.font, 16, true);
        p->setFont(titleFont);
        // Counts the to-dos this card shows, which tasks::shownTodos picked, not all of the
        // project's.
        const QString count = QStringLiteral("%1개의 할 일").arg(card->todos.size());
        const QFont countFont = pixelFont(option.font, 12);
        const int countWidth = QFontMetrics(countFont).horizontalAdvance(count) + 4;
        // The title gets what the count leaves. With a title part 300 px wide and a count of 60 it
        // has 300 - 16 - 60 = 224 px and ends just before the count.
        const QRect titleText(g.title.left() + 12, g.title.top(), g.title.width() - 16 - countWidth, kTitle);
        p->drawText(titleText, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(titleFont).elidedText(project.title, Qt::ElideRight, titleText.width()));
        p->setFont(countFont);
        p->setPen(kGrey);
        p->drawText(QRect(g.title.right() - countWidth, g.title.top(), countWidth, kTitle),
                    Qt::AlignRight | Qt::AlignVCenter, count);
        if (!g.collaborators.isEmpty()) {
            p->setPen(Qt::black);
            // The label's 48 px end before the first avatar, which CardGeometry::of places at 52.
            p->drawText(QRect(g.title.left(), g.collaborators.first().top(), 48, 2 * kCollaboratorRadius),
                        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("협업자"));
            for (int i = 0; i < g.collaborators.size(); ++i) {
                const QString id = project.collaborators.at(i);
                const std::optional<UserProfileModel> profile = model->profile(id);
                if (!profile) {
                    // Until the profile has come (and for good when it cannot be read).
                    p->setPen(QPen(kGrey, 2));
                    p->drawArc(g.collaborators.at(i).adjusted(8, 8, -8, -8), 0, 270 * 16);
                    continue;
                }
                drawAvatar(p, g.collaborators.at(i), model->picture(id), profile->userName.left(1).toUpper(),
                           kGrey, Qt::white);
            }
        }
        // Empty when the project has no to-dos at all. A project whose to-dos are all filtered out
        // still has the bar, so the counts below must cope with an empty list.
        if (!g.progress.isEmpty()) {
            const int percent = tasks::progressPercent(card->todos);
            p->setPen(kGrey);
            p->setFont(pixelFont(option.font, 12, true));
            p->drawText(QRect(g.progress.left(), g.progress.top(), g.progress.width(), 16),
                        Qt::AlignRight | Qt::AlignVCenter, QString::number(percent) + u'%');
            const QRect track(g.progress.left(), g.progress.bottom() - 4, g.progress.width(), 4);
            p->fillRect(track, QColor(0xE0, 0xE0, 0xE0));
            const qsizetype done = std::count_if(card->todos.begin(), card->todos.end(),
                                                 [](const TodoModel& t) { return t.isCompleted; });
            // Nothing done out of nothing does not count as finished, so an empty list stays blue.
            const bool all = !card->todos.isEmpty() && done == card->todos.size();
            // With 3 of 4 done the share is 0.75, which fills 150 px of a 200 px track. The test
            // for an empty list avoids dividing by zero.
            const double share = card->todos.isEmpty() ? 0 : double(done) / card->todos.size();
            p->fillRect(QRect(track.left(), track.top(), int(track.width() * share), 4),
                        all ? kGreen : kBlue);
        }
        if (card->expanded) {
            for (const CardGeometry::Row& row : g.rows) {
                const TodoModel* todo = nullptr;
                // A geometry row carries just the to-do's id, so the to-do itself is looked up
                // among the card's.
                for (const TodoModel& t : card->todos)
                    if (t.id == row.todoId) todo = &t;
                if (!todo) continue;
                p->save();
                // The row left behind fades while its copy is dragged. The restore at the end of
                // the row ends the fading for the rows after it.
                if (model->draggedTodo == todo->id) p->setOpacity(0.5);
                p->setPen(QPen(todo->isCompleted ? kBlue : kGrey, 2));
                p->setBrush(todo->isCompleted ? kBlue : QColor(Qt::transparent));
                p->drawRoundedRect(row.checkbox, 2, 2);
                if (todo->isCompleted) {
                    p->setPen(QPen(Qt::white, 2));
                    // The tick's three points are offsets inside the 16 px box.
                    p->drawPolyline(QPolygon({row.checkbox.topLeft() + QPoint(3, 8),
                                              row.checkbox.topLeft() + QPoint(7, 12),
                                              row.checkbox.topLeft() + QPoint(13, 4)}));
                }
                QFont text = pixelFont(option.font, 14);
                text.setStrikeOut(todo->isCompleted);
                p->setFont(text);
                p->setPen(todo->isCompleted || model->draggedTodo == todo->id ? kGrey : QColor(Qt::black));
                p->drawText(QRect(row.text.left(), row.text.top(), row.text.width(), 20),
                            Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(text).elidedText(todo->content, Qt::ElideRight, row.text.width()));
                // The info line: the appointment's status, then the assignee.
                int x = row.text.left();
                const int y = row.text.top() + 20;
                p->setFont(pixelFont(option.font, 12));
                if (todo->appointmentId) {
                    if (const std::optional<QString> status = model->status(*todo->appointmentId)) {
                        p->drawPixmap(x, y + (kInfo - 14) / 2, calendar_glyphs::clock(kBlue).pixmap(14, 14));
                        p->setPen(kBlue);
                        // A status 50 px wide gives w = 52, and the assignee starts 16 + 52 + 2 =
                        // 70 px further right.
                        const int w = QFontMetrics(p->font()).horizontalAdvance(*status) + 2;
                        p->drawText(QRect(x + 16, y, w, kInfo), Qt::AlignLeft | Qt::AlignVCenter, *status);
                        x += 16 + w + 2;
                    }
                }
                if (todo->assigneeId) {
                    // An assignee whose profile is not there leaves the line blank, though the row
                    // keeps the height reserved for it.
                    if (const std::optional<UserProfileModel> assignee = model->profile(*todo->assigneeId)) {
                        p->setPen(Qt::black);
                        const QString label = QStringLiteral("담당자 : ");
                        const int w = QFontMetrics(p->font()).horizontalAdvance(label);
                        p->drawText(QRect(x, y, w, kInfo), Qt::AlignLeft | Qt::AlignVCenter, label);
                        x += w;
                        drawAvatar(p, QRect(x, y, kInfo, kInfo), model->picture(assignee->id),
                                   assignee->userName.left(1).toUpper(), QColor(0xE0, 0xE0, 0xE0), Qt::black);
                        x += kInfo + 4;
                        QString name = assignee->userName;
                        if (assignee->id == model->userId()) name += QStringLiteral(" (나)");
                        p->setPen(kGrey);
                        p->drawText(
                            QRect(x, y, row.text.right() - x, kInfo), Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(p->font()).elidedText(name, Qt::ElideRight, row.text.right() - x));
                    }
                }
                // mouseReleaseEvent accepts a tap on the cross for the hovered to-do alone, so a
                // cross that is not painted cannot delete anything.
                if (model->hoveredTodo == todo->id || model->draggedTodo == todo->id)
                    p->drawPixmap(row.close, calendar_glyphs::close(kGrey).pixmap(row.close.size()));
                p->restore();
            }
            p->setPen(kBlue);
            p->setFont(pixelFont(option.font, 14));
            p->drawText(g.addTodo, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("+  새 할 일 추가"));
            // The geometry leaves this rectangle empty unless the project may be completed, so the
            // rule is kept in one place.
            if (!g.done.isEmpty()) {
                p->setPen(kGreen);
                p->drawText(g.done, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("✓ 완료"));
            }
        }
        p->restore();
    }

private:
    ProjectCardView* view_;
};

}  // namespace

// ---- Geometry ----

CardGeometry CardGeometry::of(const ProjectCardModel::Card& card, const QRect& rect, bool) {
    // y runs down the card and each present part adds its height. For a rectangle with its top at
    // 0 and a closed card with to-dos but no collaborators: 4 + 12 = 16 is the title's top, 40
    // follows the title, 66 the progress and 78 the lower padding, so the card is 74 px high from
    // 4 on.
    CardGeometry g;
    const int left = rect.left() + kPad;
    const int width = rect.width() - 2 * kPad;
    int y = rect.top() + kGap + kPad;
    const int titleTop = y;
    y += kTitle;
    // The first avatar starts 52 px in, past the label, and the next ones follow every 36 px: 52,
    // 88, 124.
    for (int i = 0; i < card.project.collaborators.size(); ++i)
        g.collaborators.append(QRect(left + 52 + i * (2 * kCollaboratorRadius + 4), y + 2,
                                     2 * kCollaboratorRadius, 2 * kCollaboratorRadius));
    if (!g.collaborators.isEmpty()) y += kCollaborators;
    // Asks the project's whole list, not the shown to-dos, so the bar does not vanish when none of
    // them is shown.
    if (!card.project.todos.isEmpty()) {
        g.progress = QRect(left, y + 4, width, kProgress - 4);
        y += kProgress;
    }
    // Spans the title line, the collaborators and the progress, which makes this whole upper part
    // the tap area for opening and closing.
    g.title = QRect(left, titleTop, width, y - titleTop);
    if (card.expanded) {
        y += 6;
        for (const TodoModel& todo : card.todos) {
            // 30 px for a plain to-do, 60 px with an info line.
            const int h = kTodo + (hasInfo(todo) ? kInfo : 0);
            Row row;
            row.todoId = todo.id;
            row.row = QRect(left, y, width, h);
            row.checkbox = QRect(left, y + 2, 16, 16);
            row.close = QRect(left + width - 18, y + 2, 16, 16);
            // 24 px are kept free on both sides, for the checkbox on the left and the cross on the
            // right.
            row.text = QRect(left + 24, y, width - 24 - 24, h);
            g.rows.append(row);
            y += h;
        }
        g.addTodo = QRect(left, y, width / 2, kAddLine);
        // Left empty for the default project and while a to-do is open; painting and tapping both
        // take an empty rectangle as no button.
        if (!tasks::isDefault(card.project) && tasks::allDone(card.project))
            g.done = QRect(left + width / 2, y, width / 2, kAddLine);
        y += kAddLine;
    }
    y += kPad;
    // y already includes the upper gap, so it is taken off again to get the card's own height.
    g.card = QRect(rect.left(), rect.top() + kGap, rect.width(), y - rect.top() - kGap);
    return g;
}

// ---- Model ----

ProjectCardModel::ProjectCardModel(QObject* parent) : QAbstractListModel(parent) {}

// One row more than there are cards, for the row that adds a project. A valid parent has no
// children in a flat list.
int ProjectCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(cards_.size()) + 1;
}

QVariant ProjectCardModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (index.row() == 0) return QStringLiteral("새 프로젝트 추가");
    const Card* c = card(index.row());
    return c ? QVariant(c->project.title) : QVariant();
}

// Row 1 is the first card, cards_.at(0). Row 0, the -1 of an invalid index and rows past the end
// give null, which callers use as their check. The pointer goes into cards_, so it must not be
// kept across setProjects.
const ProjectCardModel::Card* ProjectCardModel::card(int row) const {
    if (row < 1 || row > cards_.size()) return nullptr;
    return &cards_.at(row - 1);
}

void ProjectCardModel::toggleExpanded(int row) {
    if (row < 1 || row > cards_.size()) return;
    Card& c = cards_[row - 1];
    c.expanded = !c.expanded;
    // Remembered by project id, not by row, so that setProjects can open the same cards again when
    // the list is replaced or reordered.
    if (c.expanded)
        expanded_.insert(c.project.id);
    else
        expanded_.remove(c.project.id);
    changed(row);
}

void ProjectCardModel::changed(int row) {
    const QModelIndex i = index(row);
    emit dataChanged(i, i);
    // Heights change with the content: the view lays the rows out anew.
    emit layoutChanged();
}

// None while the profile has not been read or could not be; paint then shows a spinner for a
// collaborator and leaves an assignee out.
std::optional<UserProfileModel> ProjectCardModel::profile(const QString& userId) const {
    const auto found = profiles_.constFind(userId);
    if (found == profiles_.constEnd()) return std::nullopt;
    return *found;
}

std::optional<QString> ProjectCardModel::status(const QString& appointmentId) const {
    const auto found = statuses_.constFind(appointmentId);
    if (found == statuses_.constEnd()) return std::nullopt;
    return *found;
}

// Replaces all cards and starts reading the details they need. Profiles, statuses and pictures
// from before stay in place, so people already known do not flicker while the new reading runs.
void ProjectCardModel::setProjects(const QList<ProjectModel>& projects, const QString& userId) {
    beginResetModel();
    userId_ = userId;
    cards_.clear();
    const QDate today = localNow().date();
    QStringList userIds;
    QStringList appointmentIds;
    for (const ProjectModel& project : projects) {
        // The fields are the project, the to-dos to show today, and whether the user had this card
        // open.
        Card c{project, tasks::shownTodos(project, today), expanded_.contains(project.id)};
        for (const QString& id : project.collaborators)
            if (!userIds.contains(id)) userIds.append(id);
        for (const TodoModel& todo : c.todos) {
            if (todo.assigneeId && !userIds.contains(*todo.assigneeId)) userIds.append(*todo.assigneeId);
            if (todo.appointmentId && !appointmentIds.contains(*todo.appointmentId))
                appointmentIds.append(*todo.appointmentId);
        }
        cards_.append(c);
    }
    endResetModel();
    // Each list reads its people and appointments once per id.
    readDetails(++generation_, userIds, appointmentIds);
}

// The lists are taken by value because the coroutine goes on after its caller has returned.
// Results gather in local maps first and reach the members in one step at the end.
QCoro::Task<void> ProjectCardModel::readDetails(quint64 generation, QStringList userIds,
                                                QStringList appointmentIds) {
    const QPointer<ProjectCardModel> self(this);
    const std::shared_ptr<UserRepository> users = norv::container().read(userRepo);
    const std::shared_ptr<AppointmentRepository> appointments = norv::container().read(appointmentRepo);
    // QCoro starts a task when it is called, so all reads are under way before the first is
    // awaited and the wait is not the sum of them.
    std::vector<std::pair<QString, QCoro::Task<std::optional<QJsonObject>>>> profileReads;
    for (const QString& id : userIds) profileReads.emplace_back(id, users->findProfile(id));
    std::vector<std::pair<QString, QCoro::Task<std::optional<AppointmentModel>>>> statusReads;
    for (const QString& id : appointmentIds) statusReads.emplace_back(id, appointments->getAppointment(id));
    QHash<QString, UserProfileModel> profiles;
    for (auto& [id, read] : profileReads) {
        // Caught per profile, so one that fails does not keep the others from being shown.
        try {
            const std::optional<QJsonObject> row = co_await read;
            if (row) profiles.insert(id, UserProfileModel::fromJson(*row));
        } catch (const std::exception&) {
            // An unreadable profile shows as still loading.
        }
    }
    QHash<QString, QString> statuses;
    // One moment for all appointments, so their statuses agree with each other. They stay as
    // computed until the next reading.
    const QDateTime now = localNow();
    for (auto& [id, read] : statusReads) {
        const std::optional<AppointmentModel> row = co_await read;
        if (row)
            statuses.insert(id,
                            AppointmentInfoWidget::_getAppointmentStatus(row->startTime, row->endTime, now));
    }
    // self comes first, as generation_ belongs to the model, which may be gone by now. If
    // setProjects ran twice, the first reading carries 1, finds 2 here and drops its results
    // instead of overwriting newer ones.
    if (!self || generation != generation_) co_return;
    profiles_ = profiles;
    statuses_ = statuses;
    for (const UserProfileModel& profile : profiles) {
        // The same person can appear on several cards, so an arriving picture repaints the whole
        // range of rows and not a single one.
        if (const std::optional<QString> url = panelAvatarUrl(profile))
            fetchAvatarOnce(this, pictures_, profile.id, *url,
                            [this](const QString&) { emit dataChanged(index(0), index(rowCount() - 1)); });
    }
    // The range is valid even without projects, since row 0 is there regardless.
    emit dataChanged(index(0), index(rowCount() - 1));
    emit detailsRead();
}

// ---- View ----

ProjectCardView::ProjectCardView(ProjectCardModel* model, QWidget* parent)
    : QListView(parent), model_(model) {
    setModel(model_);
    setItemDelegate(new CardDelegate(this));
    // Without tracking, moves arrive only while a button is held, and the hover branch of
    // mouseMoveEvent would not run.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // An open card can be taller than the view; scrolling by whole items would make its middle
    // hard to reach.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setResizeMode(QListView::Adjust);
    // Cards differ in height, so the view must ask for each row's size.
    setUniformItemSizes(false);
    // Opening or closing a card changes its size hint, which the view takes up when it lays the
    // items out again.
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { doItemsLayout(); });
}

// Where the row's parts lie in the viewport at the current scroll position, without a swipe's
// offset. Row 0 and invalid rows give an empty geometry.
CardGeometry ProjectCardView::geometry(int row) const {
    const ProjectCardModel::Card* card = model_->card(row);
    if (!card) return {};
    return CardGeometry::of(*card, visualRect(model_->index(row)), true);
}

QPixmap ProjectCardView::dragPicture(const QString& content) {
    const int height = 44;
    QPixmap pixmap(kDragCardWidth, height);
    // A new pixmap's content is undefined, so it is cleared before the rounded card is painted on
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of 1 px keeps the border from being cut off at the pixmap's edges.
    path.addRoundedRect(QRectF(1, 1, kDragCardWidth - 2, height - 2), 8, 8);
    p.fillPath(path, QColor(0xE3, 0xF2, 0xFD));
    p.setPen(QPen(kBlue, 1));
    p.drawPath(path);
    p.drawPixmap(10, (height - 20) / 2, calendar_glyphs::checklist(kBlue).pixmap(20, 20));
    QFont font = QApplication::font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(Qt::black);
    // Starts 8 px after the icon, which covers 10 to 29, and leaves 10 px free on the right.
    const QRect text(38, 0, kDragCardWidth - 48, height);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(content, Qt::ElideRight, text.width()));
    return pixmap;
}

// Just notes where the press fell. Whether it becomes a drag, a swipe or a tap is settled by the
// moves and the release that follow. Beside the rows pressRow_ is -1.
void ProjectCardView::mousePressEvent(QMouseEvent* event) {
    pressPos_ = event->position().toPoint();
    pressRow_ = indexAt(pressPos_).row();
    swiping_ = false;
    dragged_ = false;
    event->accept();
}

void ProjectCardView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) {
        // Hover: the to-do row under the pointer shows its close button.
        std::optional<QString> hovered;
        const int row = indexAt(pos).row();
        const ProjectCardModel::Card* card = model_->card(row);
        if (card && card->expanded)
            for (const CardGeometry::Row& r : geometry(row).rows)
                if (r.row.contains(pos)) hovered = r.todoId;
        setHovered(hovered);
        return;
    }
    const ProjectCardModel::Card* card = model_->card(pressRow_);
    // Once a to-do has been dragged, the remaining moves of the same press must not start a swipe.
    if (!card || dragged_) return;
    const QPoint moved = pos - pressPos_;
    if (!swiping_) {
        // An open to-do pressed on is dragged; elsewhere a sideways move swipes the card.
        if (card->expanded && moved.manhattanLength() >= QApplication::startDragDistance())
            for (const CardGeometry::Row& r : geometry(pressRow_).rows)
                if (r.row.contains(pressPos_) && !r.checkbox.contains(pressPos_) &&
                    !r.close.contains(pressPos_))
                    for (const TodoModel& todo : card->todos)
                        if (todo.id == r.todoId && !todo.isCompleted) {
                            // Set before the call, because the drag blocks inside it until the
                            // drop. The function returns right after, since the cards may have
                            // been replaced meanwhile and card may no longer point to one.
                            dragged_ = true;
                            startTodoDrag(card->project, todo, r.row);
                            return;
                        }
        // The default project can be neither completed nor deleted by a swipe. Its open to-dos can
        // still be dragged, as that was tested above.
        if (tasks::isDefault(card->project)) return;
        // The move must be long enough and more sideways than up or down: 12 px across and 20 px
        // down is no swipe. Once a swipe has begun this test is not repeated, so the finger may
        // wander.
        if (std::abs(moved.x()) < QApplication::startDragDistance() ||
            std::abs(moved.x()) < std::abs(moved.y()))
            return;
        swiping_ = true;
    }
    // To the right only when every to-do is done.
    int offset = moved.x();
    if (offset > 0 && !tasks::allDone(card->project)) offset = 0;
    // The delegate reads these two from the model when the repaint below comes.
    model_->swipeRow = pressRow_;
    model_->swipeOffset = offset;
    viewport()->update();
}

void ProjectCardView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The pressed row is copied and forgotten first, so each way out of this function leaves no
    // press behind.
    const int row = pressRow_;
    pressRow_ = -1;
    // The release belongs to a finished drag and must not count as a tap on the row.
    if (dragged_) return;
    if (swiping_) {
        swiping_ = false;
        // The swipe state is cleared before a signal goes out, so the card is back in place
        // whatever a receiver does to the list.
        const int offset = model_->swipeOffset;
        model_->swipeRow = -1;
        model_->swipeOffset = 0;
        viewport()->update();
        const ProjectCardModel::Card* card = model_->card(row);
        if (!card || std::abs(offset) < viewport()->width() * kSwipeShare) return;  // springs back
        if (offset > 0)
            emit swipedToComplete(card->project.id);
        else
            emit swipedToDelete(card->project);
        return;
    }
    // A press on one row released on another is no tap. With both beside the rows, -1 equals -1
    // and this passes, but card(-1) is null and ends it below.
    if (indexAt(pos).row() != row) return;
    if (row == 0) {
        emit newProjectTapped();
        return;
    }
    const ProjectCardModel::Card* card = model_->card(row);
    if (!card) return;
    const CardGeometry g = geometry(row);
    // Returns at once after toggling, as the geometry taken above no longer fits the card.
    if (g.title.contains(pos)) {
        model_->toggleExpanded(row);
        return;
    }
    if (!card->expanded) return;
    for (const CardGeometry::Row& r : g.rows) {
        // 4 px more on each side make a 24 px target out of the 16 px box. It still does not reach
        // the box of the next row, which is at least 30 px further down.
        if (r.checkbox.adjusted(-4, -4, 4, 4).contains(pos)) {
            emit todoToggled(card->project.id, r.todoId);
            return;
        }
        if (r.close.adjusted(-4, -4, 4, 4).contains(pos) && model_->hoveredTodo == r.todoId) {
            emit todoDeleted(r.todoId);
            return;
        }
    }
    if (g.addTodo.contains(pos)) {
        emit addTodoTapped(card->project);
        return;
    }
    // The test for empty matters because this half row stays blank when the project cannot be
    // completed.
    if (!g.done.isEmpty() && g.done.contains(pos)) emit completeTapped(card->project.id);
}

// No move arrives once the pointer is outside, so the cross would otherwise stay on the last
// hovered row.
void ProjectCardView::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QListView::leaveEvent(event);
}

// Runs on each move without a button, so an unchanged to-do returns early and spares a repaint.
void ProjectCardView::setHovered(std::optional<QString> todoId) {
    if (model_->hoveredTodo == todoId) return;
    model_->hoveredTodo = std::move(todoId);
    viewport()->update();
}

// Carries a to-do off as a drag and comes back when it is dropped or cancelled. The grab point is
// measured from the row's corner and held within the drag picture, whose last pixel line is 43 of
// its 44; a press at 50 in a row 60 px high becomes 43. The same point goes into the data and the
// hot spot.
void ProjectCardView::startTodoDrag(const ProjectModel& project, const TodoModel& todo,
                                    const QRect& rowRect) {
    // The card keeps the place at which the row was grabbed.
    const QPoint grab(std::clamp(pressPos_.x() - rowRect.left(), 0, kDragCardWidth - 1),
                      std::clamp(pressPos_.y() - rowRect.top(), 0, 43));
    TodoDrag carried{project.id, todo.id, grab};
    auto* drag = new QDrag(this);
    // QDrag takes ownership of the data, hence the release().
    drag->setMimeData(carried.toMimeData().release());
    drag->setPixmap(dragPicture(todo.content));
    drag->setHotSpot(grab);
    // Set before exec so that the row is painted faded during the drag, which lasts as long as
    // that call.
    model_->draggedTodo = todo.id;
    viewport()->update();
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    model_->draggedTodo.reset();
    viewport()->update();
}

}  // namespace app
