/*
 * Draws the project list as two tab pages and turns taps, swipes and dialog answers into project
 * commands. A new value from projectsStreamProvider lands in projects_, and refresh() rebuilds
 * both pages from it. The completed page is an item model whose roles carry what the delegate
 * paints, shown in a list view that works out taps and swipes itself. A swiped project is hidden
 * through _pendingProjectIds, so a change to that set has to be followed by refresh(). The
 * coroutines can outlive the panel, so they test a QPointer after a wait before touching it again.
 */
#include "app/features/calendar/views/tasks_panel.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/common/console.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/add_todo_dialog.h"
#include "app/features/calendar/views/calendar_glyphs.h"
#include "app/features/calendar/views/mini_month.h"
#include "app/features/calendar/views/project_card_list.h"
#include "app/features/calendar/views/project_creation_dialog.h"
#include "platform/async/await.h"
#include "platform/state/errors.h"

namespace app {

namespace {

const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kGreen(0x4C, 0xAF, 0x50);
const QColor kRed(0xF4, 0x43, 0x36);
const QColor kGrey(0x75, 0x75, 0x75);
constexpr int kMiniMonthHeight = 250;

// Data roles of the completed model's rows. The swipe offset lives apart from these, under
// Qt::UserRole + 50, so new roles must stay clear of that number.
enum Role { KindRole = Qt::UserRole, ProjectIdRole, TodosRole, ExpandedRole, KeyRole };
enum Kind { HeaderKind, TodoKind, ProjectKind };
constexpr int kHeaderHeight = 32;
constexpr int kTodoHeight = 28;
constexpr int kProjectHeight = 56;
constexpr int kProjectTodo = 24;

// Takes the card's rectangle, not the whole row's: callers first cut 4 px from the top and bottom.
// Painting, the tooltip and the tap test all share it, so the button is hit where it is drawn. A
// card from x = 0 and 300 wide has right() = 299, which puts the button at x 263 to 290.
QRect replayRect(const QRect& row) {
    return QRect(row.right() - 36, row.top() + 14, 28, 28);
}

class CompletedDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        switch (index.data(KindRole).toInt()) {
            case HeaderKind:
                return QSize(option.rect.width(), kHeaderHeight);
            case TodoKind:
                return QSize(option.rect.width(), kTodoHeight);
            default:
                // The extra 8 px are the gaps of 4 above and below the card, which paint() cuts
                // off again. An expanded project with three to-dos takes 56 + 8 + 3 * 24 = 136 px,
                // a collapsed one 64.
                return QSize(option.rect.width(),
                             kProjectHeight + 8 +
                                 (index.data(ExpandedRole).toBool()
                                      ? int(index.data(TodosRole).toStringList().size()) * kProjectTodo
                                      : 0));
        }
    }

    // The replay button of a completed project says where it moves the project.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QRect replay = replayRect(option.rect.adjusted(0, 4, 0, -4));
        if (index.data(KindRole).toInt() == ProjectKind && replay.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("진행중으로 이동"), view->viewport(),
                               replay);
            return true;
        }
        // Away from the button the tooltip is taken down, so it doesn't linger when the pointer
        // moves to another part of the row.
        QToolTip::hideText();
        event->ignore();
        return false;
    }

    // Draws by row kind, with project cards in the default branch. The painter is shared between
    // rows, so the save() here and the restore() at the end must stay paired, and no branch may
    // return early.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        QFont font = option.font;
        switch (index.data(KindRole).toInt()) {
            case HeaderKind: {
                font.setPixelSize(14);
                font.setBold(true);
                p->setFont(font);
                const QString text = index.data(Qt::DisplayRole).toString();
                // The rules on both sides stop at the label, which is the text plus 16 px. In a
                // row 300 wide with text of 84 px the label is 100 wide and spans x 99 to 198, so
                // the lines run from 4 to 99 and from 198 to 295.
                const int w = QFontMetrics(font).horizontalAdvance(text) + 16;
                const QRect label(r.center().x() - w / 2, r.top(), w, r.height());
                p->setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 1));
                p->drawLine(r.left() + 4, r.center().y(), label.left(), r.center().y());
                p->drawLine(label.right(), r.center().y(), r.right() - 4, r.center().y());
                p->setPen(kGrey);
                p->drawText(label, Qt::AlignCenter, text);
                break;
            }
            case TodoKind: {
                p->drawPixmap(r.left() + 8, r.top() + 5, calendar_glyphs::check(kGreen).pixmap(18, 18));
                font.setPixelSize(14);
                p->setFont(font);
                p->setPen(Qt::black);
                const QRect text = r.adjusted(34, 0, -8, 0);
                p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                          Qt::ElideRight, text.width()));
                break;
            }
            default: {
                // Zero or negative: how far the card has been dragged to the left. A row that was
                // never dragged has no such data, and toInt() then gives 0.
                const int offset = index.data(Qt::UserRole + 50).toInt();
                const QRect back = r.adjusted(0, 4, 0, -4);
                // The red layer goes down before the card, which is then painted over it shifted
                // by the offset. With an offset of -60 only the rightmost 60 px stay red and
                // uncover the label.
                if (offset < 0) {
                    QPainterPath red;
                    red.addRoundedRect(back, 12, 12);
                    p->fillPath(red, kRed);
                    p->setPen(Qt::white);
                    p->drawText(back.adjusted(0, 0, -16, 0), Qt::AlignRight | Qt::AlignVCenter,
                                QStringLiteral("삭제"));
                }
                const QRect card = back.translated(offset, 0);
                QPainterPath path;
                path.addRoundedRect(card, 12, 12);
                p->fillPath(path, QColor(0xEB, 0xEB, 0xEB));
                p->drawPixmap(card.left() + 10, card.top() + 14,
                              calendar_glyphs::check(kGreen).pixmap(20, 20));
                font.setPixelSize(14);
                font.setBold(true);
                p->setFont(font);
                p->setPen(Qt::black);
                // The title begins 38 px in and is 84 px narrower than the card, so it ends 46 px
                // before the card's edge and keeps clear of the replay button.
                const QRect title(card.left() + 38, card.top() + 6, card.width() - 84, 22);
                p->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                            QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString(),
                                                          Qt::ElideRight, title.width()));
                const QStringList todos = index.data(TodosRole).toStringList();
                font.setBold(false);
                font.setPixelSize(12);
                p->setFont(font);
                p->setPen(kGrey);
                p->drawText(QRect(title.left(), title.bottom() + 2, title.width(), 16),
                            Qt::AlignLeft | Qt::AlignVCenter,
                            QStringLiteral("완료된 할 일: %1개").arg(todos.size()));
                p->drawPixmap(replayRect(card), calendar_glyphs::replay(kBlue).pixmap(28, 28));
                if (index.data(ExpandedRole).toBool()) {
                    font.setPixelSize(13);
                    p->setFont(font);
                    // To-do lines start 52 px below the card's top. With n of them the last ends
                    // at 52 + 24n, 4 px above the bottom of a card that is 56 + 24n high, so this
                    // must change together with sizeHint().
                    int y = card.top() + kProjectHeight - 4;
                    for (const QString& todo : todos) {
                        p->drawPixmap(card.left() + 38, y + 4, calendar_glyphs::check(kGreen).pixmap(16, 16));
                        p->setPen(Qt::black);
                        p->drawText(QRect(card.left() + 60, y, card.width() - 70, kProjectTodo),
                                    Qt::AlignLeft | Qt::AlignVCenter, todo);
                        y += kProjectTodo;
                    }
                }
            }
        }
        p->restore();
    }
};

// The completed list: taps expand a project, its replay button moves it back, and a swipe to the left asks
// to delete it.
class CompletedView : public QListView {
public:
    // Plain callbacks rather than signals, as the class has no Q_OBJECT. Each may be left empty
    // and is tested before it is called.
    std::function<void(const QModelIndex&)> onToggle;
    std::function<void(const QModelIndex&)> onReplay;
    std::function<void(const QModelIndex&)> onSwipedLeft;

    explicit CompletedView(QWidget* parent) : QListView(parent) {
        setItemDelegate(new CompletedDelegate(this));
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // dateTapped() adds pixel positions to the scroll bar's value, which only works while the
        // bar counts in pixels and not in items.
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        // Row heights differ by kind and by expansion, so the view may not reuse the first row's
        // size for the rest.
        setUniformItemSizes(false);
        setResizeMode(QListView::Adjust);
    }

protected:
    // None of the three mouse handlers calls the base class, so Qt's own press and click handling
    // doesn't run for this list. A press only records where the gesture began; the move and
    // release handlers decide what it was.
    void mousePressEvent(QMouseEvent* event) override {
        press_ = event->position().toPoint();
        pressed_ = indexAt(press_);
        swiping_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || !pressed_.isValid() ||
            pressed_.data(KindRole).toInt() != ProjectKind)
            return;
        const int dx = event->position().toPoint().x() - press_.x();
        // A drag shorter than the platform's drag distance still counts as a tap. Once past it,
        // swiping_ stays set until the release, so dragging back to the start doesn't turn the
        // gesture into a tap again.
        if (!swiping_ && std::abs(dx) < QApplication::startDragDistance()) return;
        swiping_ = true;
        // Drags to the right are held at 0, so the card moves only to the left. Writing to the
        // model is also what gets the row repainted.
        model()->setData(pressed_, std::min(0, dx), Qt::UserRole + 50);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = pressed_;
        // pressed_ is emptied before anything else, so the gesture is over even when a callback
        // rebuilds the list. The index is invalid already if the model was cleared during the
        // press, and the release then does nothing.
        pressed_ = QPersistentModelIndex();
        if (!index.isValid()) return;
        if (swiping_) {
            swiping_ = false;
            // The offset is read before it is set back to 0. The card therefore returns to its
            // place whether or not the swipe was long enough, and a deletion is asked for with the
            // card at rest.
            const int offset = index.data(Qt::UserRole + 50).toInt();
            model()->setData(index, 0, Qt::UserRole + 50);
            if (-offset >= viewport()->width() * ProjectCardView::kSwipeShare && onSwipedLeft)
                onSwipedLeft(index);
            return;
        }
        // A tap counts only when it is released on the row where it was pressed; headers and
        // single to-dos don't react.
        if (index.data(KindRole).toInt() != ProjectKind || indexAt(event->position().toPoint()) != index)
            return;
        if (replayRect(visualRect(index).adjusted(0, 4, 0, -4)).contains(event->position().toPoint())) {
            if (onReplay) onReplay(index);
        } else if (onToggle) {
            onToggle(index);
        }
    }

private:
    QPoint press_;
    // A persistent index, since the model may change between press and release. It follows its row
    // and becomes invalid when refreshCompleted() clears the model.
    QPersistentModelIndex pressed_;
    bool swiping_ = false;
};

// Reads the user afresh on each call, so a sign-in or sign-out between two calls is seen. Gives
// nullopt when nobody is signed in.
std::optional<QString> signedInUser() {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) return std::nullopt;
    return user->id;
}

QPushButton* arrowButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFixedSize(32, 32);
    return button;
}

}  // namespace

// Builds the widgets, wires the gestures to their actions, then loads the first project list.
// Members are initialised in the order of their declaration, so cardModel_ has to stay declared
// before cards_, which receives it.
TasksPanel::TasksPanel(QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedWidget(this)),
      progressState_(new QStackedWidget(this)),
      loading_(new CustomLoadingIndicator(24, std::nullopt, this)),
      error_(new QLabel(this)),
      cardModel_(new ProjectCardModel(this)),
      cards_(new ProjectCardView(cardModel_, this)),
      miniMonth_(makeMiniMonth(this)),
      monthTitle_(new QLabel(this)),
      previous_(arrowButton(QStringLiteral("‹"), this)),
      next_(arrowButton(QStringLiteral("›"), this)),
      completedState_(new QStackedWidget(this)),
      completedError_(new QLabel(this)),
      completed_(new CompletedView(this)),
      completedModel_(new QStandardItemModel(this)) {
    // The rules select by the object name "tab", so the month arrows, which are push buttons too,
    // keep their own look.
    setStyleSheet(QStringLiteral(
        "QPushButton#tab { border: none; border-radius: 14px; padding: 4px 12px; color: #757575; }"
        "QPushButton#tab:checked { background: #2196F3; color: white; }"));
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(calendar_glyphs::checklist(kBlue).pixmap(24, 24));
    auto* title = new QLabel(QStringLiteral("Tasks"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    const std::pair<QString, QIcon> tabs[] = {{QStringLiteral("진행중"), calendar_glyphs::pending(kGrey)},
                                              {QStringLiteral("완료"), calendar_glyphs::check(kGrey)}};
    for (int i = 0; i < 2; ++i) {
        tabs_[i] = new QPushButton(tabs[i].second, tabs[i].first, this);
        tabs_[i]->setObjectName(QStringLiteral("tab"));
        tabs_[i]->setCheckable(true);
        header->addWidget(tabs_[i]);
        // A click on a checkable button flips it first, so clicking the open tab would uncheck it.
        // selectTab() sets both buttons again and so keeps exactly one checked.
        connect(tabs_[i], &QPushButton::clicked, this, [this, i] { selectTab(i); });
    }

    error_->setAlignment(Qt::AlignCenter);
    // Plain text, so that markup characters in an error message are shown as they are and not read
    // as rich text.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    progressState_->addWidget(loading_);
    progressState_->addWidget(error_);
    progressState_->addWidget(cards_);
    // The order in which pages_ is filled gives the tab numbers: this page is 0 and the completed
    // page, added further down, is 1. selectTab() and currentTab() rely on it.
    pages_->addWidget(progressState_);

    auto* done = new QWidget(this);
    auto* doneLayout = new QVBoxLayout(done);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    auto* months = new QHBoxLayout;
    QFont monthFont = monthTitle_->font();
    monthFont.setBold(true);
    monthFont.setPixelSize(18);
    monthTitle_->setFont(monthFont);
    monthTitle_->setAlignment(Qt::AlignCenter);
    months->addWidget(previous_);
    months->addWidget(monthTitle_, 1);
    months->addWidget(next_);
    doneLayout->addLayout(months);
    miniMonth_->setFixedHeight(kMiniMonthHeight);
    doneLayout->addWidget(miniMonth_);
    completedError_->setAlignment(Qt::AlignCenter);
    completedError_->setTextFormat(Qt::PlainText);
    completed_->setModel(completedModel_);
    // Must be added first: no member keeps this indicator, and refreshCompleted() brings it up by
    // index 0.
    completedState_->addWidget(new CustomLoadingIndicator(24, std::nullopt, this));
    completedState_->addWidget(completedError_);
    completedState_->addWidget(completed_);
    doneLayout->addWidget(completedState_, 1);
    pages_->addWidget(done);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(pages_, 1);

    connect(previous_, &QPushButton::clicked, this, [this] {
        miniMonth_->backward();
        refreshMonthTitle();
    });
    connect(next_, &QPushButton::clicked, this, [this] {
        miniMonth_->forward();
        refreshMonthTitle();
    });
    connect(miniMonth_, &MiniMonth::dateTapped, this, &TasksPanel::dateTapped);

    // The cards' actions.
    connect(cards_, &ProjectCardView::newProjectTapped, this, [this] { openProjectCreation(); });
    connect(cards_, &ProjectCardView::addTodoTapped, this,
            [this](const ProjectModel& project) { _showAddTodoDialog(this, project); });
    connect(cards_, &ProjectCardView::todoToggled, this, [](const QString& projectId, const QString& todoId) {
        norv::container().read(projectProvider)->toggleTodo(projectId, todoId);
    });
    connect(cards_, &ProjectCardView::todoDeleted, this,
            [](const QString& todoId) { norv::container().read(projectProvider)->deleteTodo(todoId); });
    // Unlike a swipe, this button doesn't hide the card at once; no id is put into
    // _pendingProjectIds.
    connect(cards_, &ProjectCardView::completeTapped, this, [](const QString& projectId) {
        norv::container().read(projectProvider)->markProjectAsCompleted(projectId);
    });
    // The returned task is dropped here, as in the other gesture handlers, and the coroutine
    // carries on by itself.
    connect(cards_, &ProjectCardView::swipedToComplete, this,
            [this](const QString& id) { completeBySwipe(id); });
    connect(cards_, &ProjectCardView::swipedToDelete, this,
            [this](const ProjectModel& project) { deleteBySwipe(project); });

    // The header knows completed_ only as a QListView because CompletedView is local to this file.
    // The cast holds as long as the constructor creates that very class.
    auto* view = static_cast<CompletedView*>(completed_);
    // Copies the project with the row's id out of the latest list, so the actions work on current
    // data and not on what the row was built from. Without a match it gives a default-built
    // ProjectModel.
    auto projectAt = [this](const QModelIndex& index) {
        const QString id = index.data(ProjectIdRole).toString();
        for (const ProjectModel& p : projects_.valueOrNull().value_or(QList<ProjectModel>()))
            if (p.id == id) return p;
        return ProjectModel();
    };
    // The expanded state is kept by project id in the panel, which lets it survive a rebuild of
    // the rows. ExpandedRole is only the row's copy of it, and the new layout is needed because
    // the row's height depends on that role.
    view->onToggle = [this](const QModelIndex& index) {
        const QString id = index.data(ProjectIdRole).toString();
        if (expandedCompleted_.contains(id))
            expandedCompleted_.remove(id);
        else
            expandedCompleted_.insert(id);
        completedModel_->setData(index, expandedCompleted_.contains(id), ExpandedRole);
        completed_->doItemsLayout();
    };
    view->onReplay = [this, projectAt](const QModelIndex& index) { replay(projectAt(index)); };
    view->onSwipedLeft = [this, projectAt](const QModelIndex& index) { deleteBySwipe(projectAt(index)); };

    subscription_ = norv::container().listen(projectsStreamProvider,
                                             [this](const norv::AsyncValue<QList<ProjectModel>>& value) {
                                                 projects_ = value;
                                                 refresh();
                                             });
    // Takes the value already at hand, so the first refresh() below can draw it without waiting
    // for the next change.
    projects_ = norv::container().read(projectsStreamProvider);
    selectTab(0);
    refresh();
}

TasksPanel::~TasksPanel() = default;

int TasksPanel::currentTab() const {
    return pages_->currentIndex();
}

// The tab must be 0 or 1, as it indexes the array directly.
QPushButton* TasksPanel::tabButton(int tab) const {
    return tabs_[tab];
}

// Brings the page, the checked buttons and the icon colours in line with one tab number. The icons
// are repainted because the style sheet colours only a button's text and background: white suits
// the blue of the checked tab, grey the other.
void TasksPanel::selectTab(int tab) {
    pages_->setCurrentIndex(tab);
    for (int i = 0; i < 2; ++i) {
        tabs_[i]->setChecked(i == tab);
        tabs_[i]->setIcon(i == 0 ? calendar_glyphs::pending(i == tab ? Qt::white : kGrey)
                                 : calendar_glyphs::check(i == tab ? Qt::white : kGrey));
    }
    refreshMonthTitle();
}

// The title isn't bound to the mini month, so code that moves the month has to call this
// afterwards. An invalid display date falls back to the current month.
void TasksPanel::refreshMonthTitle() {
    QDate month = miniMonth_->displayDate();
    if (!month.isValid()) month = QDate::currentDate();
    monthTitle_->setText(QStringLiteral("%1년 %2월").arg(month.year()).arg(month.month()));
}

// Redraws both tabs, whichever is open. A value is looked for before an error, so if there are
// both, the projects stay on view.
void TasksPanel::refresh() {
    if (projects_.hasValue()) {
        progressState_->setCurrentWidget(cards_);
        cardModel_->setProjects(tasks::inProgress(*projects_.valueOrNull(), _pendingProjectIds),
                                signedInUser().value_or(QString()));
    } else if (projects_.hasError()) {
        error_->setText(QStringLiteral("Error: ") + norv::describeError(projects_.error()));
        progressState_->setCurrentWidget(error_);
    } else {
        progressState_->setCurrentWidget(loading_);
    }
    refreshCompleted();
}

void TasksPanel::refreshCompleted() {
    if (!projects_.hasValue()) {
        // Without a value only the page shown changes; groups_, the rows and the date keys keep
        // what the last value gave them.
        if (projects_.hasError()) {
            completedError_->setText(QStringLiteral("Error: ") + norv::describeError(projects_.error()));
            completedState_->setCurrentWidget(completedError_);
        } else {
            completedState_->setCurrentIndex(0);
        }
        return;
    }
    completedState_->setCurrentWidget(completed_);
    groups_ = tasks::completedGroups(*projects_.valueOrNull(), _pendingProjectIds);
    // Rows and _dateGroupKeys are emptied together, since the keys hold row numbers that mean
    // nothing after a rebuild.
    completedModel_->clear();
    _dateGroupKeys.clear();
    for (const tasks::CompletedGroup& group : groups_) {
        auto* header = new QStandardItem(tasks::dateHeading(group.date));
        header->setData(HeaderKind, KindRole);
        header->setData(group.key, KeyRole);
        // The row count before the append is the row the header is about to get. If the first
        // group has two entries, it fills rows 0 to 2 and the second header is stored as row 3.
        _dateGroupKeys.insert(group.key, completedModel_->rowCount());
        completedModel_->appendRow(header);
        for (const tasks::CompletedEntry& entry : group.entries) {
            QStandardItem* item = nullptr;
            if (const auto* todo = std::get_if<TodoModel>(&entry.entry)) {
                item = new QStandardItem(todo->content);
                item->setData(TodoKind, KindRole);
            } else {
                const auto& project = std::get<ProjectModel>(entry.entry);
                item = new QStandardItem(project.title);
                item->setData(ProjectKind, KindRole);
                item->setData(project.id, ProjectIdRole);
                QStringList todos;
                for (const TodoModel& todo : project.todos) todos << todo.content;
                item->setData(todos, TodosRole);
                item->setData(expandedCompleted_.contains(project.id), ExpandedRole);
            }
            completedModel_->appendRow(item);
        }
    }
}

void TasksPanel::dateTapped(const QDate& date) {
    // Rebuilds first, so that the row numbers looked up below belong to the rows now in the model.
    // A day without a group ends the method with no scrolling.
    refresh();
    const auto found = _dateGroupKeys.constFind(tasks::dateKey(date));
    if (found == _dateGroupKeys.constEnd()) return;
    // A copy, as the finished handler runs after the scroll, when a refresh may have emptied the
    // hash the iterator points into.
    const QString key = found.key();
    const QModelIndex index = completedModel_->index(*found, 0);
    QScrollBar* bar = completed_->verticalScrollBar();
    // Lays out the fresh rows before asking for their positions. visualRect() counts from the
    // visible top, so the bar's value is added: at 100 with the header at 250 the target is 350,
    // or the bar's maximum if that is less.
    completed_->doItemsLayout();
    const int target =
        std::clamp(bar->value() + completed_->visualRect(index).top(), bar->minimum(), bar->maximum());
    if (scroll_) scroll_->stop();
    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(kScrollMs);
    scroll_->setEasingCurve(QEasingCurve::InOutCubic);
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    connect(scroll_, &QVariantAnimation::valueChanged, bar,
            [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    connect(scroll_, &QVariantAnimation::finished, this, [this, key] { emit scrolledToGroup(key); });
    scroll_->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<void> TasksPanel::openProjectCreation() {
    QPointer<TasksPanel> self(this);
    // The dialog is a child of the panel and can be destroyed with it during the wait, hence the
    // QPointer. After the wait only this local is used, so the panel itself needs no test there.
    QPointer<ProjectCreationDialog> dialog = new ProjectCreationDialog(
        [self](QString name, QStringList ids) {
            if (self) self->createProject(name, ids);
        },
        this);
    // Set up before the dialog opens and before dialogOpened is emitted, so that a slot answering
    // at once does so with the wait already in place.
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    emit dialogOpened(dialog);
    co_await answering;
    if (dialog) dialog->deleteLater();
}

// The arguments are taken by value because the coroutine goes on after its caller has returned.
// With nobody signed in it ends without a message and without actionFinished.
QCoro::Task<void> TasksPanel::createProject(QString name, QStringList collaboratorIds) {
    QPointer<TasksPanel> self(this);
    if (!signedInUser()) co_return;
    printLine(QStringLiteral("Collaborators: ") + collaboratorIds.join(QStringLiteral(", ")));
    bool failed = false;
    try {
        auto adding = norv::container().read(projectProvider)->addProject(name, collaboratorIds);
        co_await adding;
    } catch (...) {
        // Only noted here; the message has to wait until the panel is known to exist, as the snack
        // bar is shown on it.
        failed = true;
    }
    if (!self) co_return;
    if (failed)
        showSnackBar(this, QStringLiteral("프로젝트 생성에 실패했습니다."), true);
    else if (collaboratorIds.isEmpty())
        showSnackBar(this, QStringLiteral("새 프로젝트가 생성되었습니다."));
    else
        showSnackBar(this, QStringLiteral("%1명의 협업자와 함께하는 프로젝트가 생성되었습니다.")
                               .arg(collaboratorIds.size()));
    emit actionFinished();
}

QCoro::Task<void> TasksPanel::completeBySwipe(QString projectId) {
    QPointer<TasksPanel> self(this);
    // Hides the project from both tabs at once, before the command has answered. When it has, the
    // id is taken out and the next refresh() places the project by what the list then says.
    _pendingProjectIds.insert(projectId);
    refresh();
    auto completing = norv::container().read(projectProvider)->markProjectAsCompleted(projectId);
    co_await completing;
    if (!self) co_return;
    _pendingProjectIds.remove(projectId);
    refresh();
    emit actionFinished();
}

QCoro::Task<bool> TasksPanel::askDelete(QString title) {
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("프로젝트 삭제"));
    auto* text =
        new QLabel(QStringLiteral("'") + title + QStringLiteral("' 프로젝트를 삭제하시겠습니까?"), dialog);
    // The title is the user's own text, so it must not be read as markup.
    text->setTextFormat(Qt::PlainText);
    auto* cancel = new QPushButton(QStringLiteral("취소"), dialog);
    auto* remove = new QPushButton(QStringLiteral("삭제"), dialog);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setStyleSheet(QStringLiteral("color: #F44336;"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    emit dialogOpened(dialog);
    const std::optional<int> result = co_await answering;
    if (dialog) dialog->deleteLater();
    // Only the delete button yields true. Cancelling gives Rejected, and an empty result also
    // compares unequal to Accepted, so both count as no.
    co_return result == QDialog::Accepted;
}

// Asks first and hides the card only after a yes, so a cancelled swipe leaves the list as it was.
// The project is held by value, since the one passed in is gone by the time the answer comes.
QCoro::Task<void> TasksPanel::deleteBySwipe(ProjectModel project) {
    QPointer<TasksPanel> self(this);
    auto asking = askDelete(project.title);
    const bool yes = co_await asking;
    if (!self) co_return;
    if (!yes) {
        emit actionFinished();
        co_return;
    }
    _pendingProjectIds.insert(project.id);
    refresh();
    bool failed = false;
    try {
        auto deleting = norv::container().read(projectProvider)->deleteProject(project.id);
        co_await deleting;
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // After a success the id stays in the set on purpose of hiding: the project remains out of
    // sight even if a list arrives that still contains it.
    if (failed) {
        // The card comes back.
        _pendingProjectIds.remove(project.id);
        refresh();
        showSnackBar(this, QStringLiteral("프로젝트 삭제에 실패했습니다."), true);
    }
    emit actionFinished();
}

// Nothing is hidden beforehand here: the entry changes tabs when the project list does. The
// message is shown without waiting for the command.
void TasksPanel::replay(const ProjectModel& project) {
    norv::container().read(projectProvider)->markProjectAsIncomplete(project.id);
    showSnackBar(this, project.title + QStringLiteral(" 프로젝트가 진행중으로 이동되었습니다."));
}

}  // namespace app
