/*
 * Shows public, own and popular templates as painted cards in three tabs and lets the user search,
 * preview, load, like and delete them. Provider states arrive through watches, and the show
 * methods turn them into a page of the tab's stack and rows of its TemplateCardModel. The delegate
 * paints those rows and sends clicks back to the dialog's coroutines, which call the providers and
 * report by snack bar. A coroutine can outlive the dialog, so each one that touches members after
 * a wait first checks a QPointer. A successful load stores its result and then accepts the dialog.
 */
#include "app/features/automation/views/template_browser_dialog.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/repo/automation_template_repo.h"
#include "app/features/automation/views/card_grid.h"
#include "app/features/automation/views/count_text.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/automation/views/template_preview_dialog.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The gap lies inside each grid cell, to the right of and below the card. columnsFor() has it
// built into its 316 (a 300 px card plus 16), so the two numbers must change together.
constexpr int kGap = 16;
constexpr int kPadding = 12;
const QColor kDeepPurple(0x67, 0x3A, 0xB7);
const QColor kOrange(0xFF, 0x98, 0x00);
const QColor kText(0x21, 0x21, 0x21);

// Where a card's parts sit, for painting and for clicks.
struct CardAreas {
    // All in the coordinates of the cell passed to areasOf(). `deleteButton` is an empty rectangle
    // on other people's cards, and an empty QRect contains no point, so hit tests on it fail
    // without a separate ownership check.
    QRect card, inner, badge, loadButton, deleteButton, like, usage, footer;
};

// The one source of positions for painting, clicks and tooltips, so a part moved here moves for
// all three. `own` has to be the same in each call, because it shifts the load button. For a 310 x
// 212 cell at the origin the card is 294 x 196 and `inner` runs from 12 to 281 across and 12 to
// 183 down.
CardAreas areasOf(const QRect& cell, bool own) {
    CardAreas areas;
    areas.card = cell.adjusted(0, 0, -kGap, -kGap);
    areas.inner = areas.card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    areas.badge = QRect(areas.inner.topLeft(), QSize(36, 36));
    // QRect::right() is the last pixel inside, hence 29 for a width of 30: with `inner` ending at
    // 281 the button covers 252 to 281. The 3 px offset centres it against the 36 px badge.
    const QRect last(areas.inner.right() - 29, areas.inner.top() + 3, 30, 30);
    areas.deleteButton = own ? last : QRect();
    // Own cards keep the corner for deleting, and the load button moves 34 px left, its 30 px
    // width plus a 4 px space.
    areas.loadButton = own ? last.translated(-34, 0) : last;
    const int footerTop = areas.inner.bottom() - 31;
    areas.usage = QRect(areas.inner.right() - 47, footerTop, 48, 32);
    areas.like = QRect(areas.usage.left() - 56, footerTop, 54, 32);
    // The footer text gets what is left of the row: with `like` starting at 178 and `inner` at 12
    // it is 162 px wide, ending 4 px before the heart.
    areas.footer = QRect(areas.inner.left(), footerTop, areas.like.left() - areas.inner.left() - 4, 32);
    return areas;
}

// Sizes the chip from the painter's current font, so the font must be set before the call. Writes
// the chip's last pixel column to `right`, from which the caller places the next chip, and leaves
// the painter's pen and brush changed.
void paintChip(QPainter* painter, const QPoint& at, const QString& text, const QColor& color, int* right) {
    const QFontMetrics metrics(painter->font());
    const QRect chip(at, QSize(metrics.horizontalAdvance(text) + 14, metrics.height() + 6));
    painter->setPen(Qt::NoPen);
    QColor fill = color;
    // About 15 % opacity (38 of 255), so the fill is a pale tint of the colour the text is drawn
    // in.
    fill.setAlpha(38);
    painter->setBrush(fill);
    painter->drawRoundedRect(chip, 8, 8);
    painter->setPen(color.darker(120));
    painter->drawText(chip, Qt::AlignCenter, text);
    *right = chip.right();
}

// A template card, painted: the type badge, load and delete buttons, name, node count and visibility,
// description, and the foot with the creator (or creation time), likes and uses.
class TemplateCardDelegate : public QStyledItemDelegate {
public:
    TemplateCardDelegate(TemplateBrowserDialog* dialog, TemplateCardModel* model, QListView* grid)
        : QStyledItemDelegate(model), dialog_(dialog), model_(model), grid_(grid) {}

    // A card fills its grid cell; the gap is inside the cell.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Read from the grid at each call, so the size set by layOutGrids() is the only one to
        // maintain.
        return grid_->gridSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        _buildTemplateCard(painter, option,
                           index.data(TemplateCardModel::kTemplateRole).value<AutomationTemplateModel>());
    }

    // The cards have no child widgets; a mouse release is matched against the same rectangles that
    // were painted. The coroutines called here start at once and run on after their returned task
    // is dropped.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const auto model = index.data(TemplateCardModel::kTemplateRole).value<AutomationTemplateModel>();
        const CardAreas areas = areasOf(option.rect, isOwn(model));
        // A release in the gap belongs to the cell but not to the card; it is consumed without
        // opening anything.
        if (!areas.card.contains(at)) return true;
        // The buttons are tested before the fallback, since whatever part of the card is not a
        // button opens the preview.
        if (areas.loadButton.contains(at))
            dialog_->_loadTemplate(model);
        else if (areas.deleteButton.contains(at))
            dialog_->_deleteTemplate(model);
        else if (areas.like.contains(at))
            dialog_->_toggleTemplateLike(model);
        else
            dialog_->_showTemplatePreview(model);
        return true;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const auto model = index.data(TemplateCardModel::kTemplateRole).value<AutomationTemplateModel>();
        const CardAreas areas = areasOf(option.rect, isOwn(model));
        if (areas.loadButton.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Load Template"), view);
            return true;
        }
        if (areas.deleteButton.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QStringLiteral("Delete Template"), view);
            return true;
        }
        // Away from the two buttons, a tooltip still showing from one of them is taken down.
        QToolTip::hideText();
        return true;
    }

private:
    // Without a signed-in viewer no card counts as own, so there are no delete buttons and every
    // card gets the globe badge.
    bool isOwn(const AutomationTemplateModel& model) const {
        return model_->viewer && model.createdBy == *model_->viewer;
    }

    void _buildTemplateCard(QPainter* painter, const QStyleOptionViewItem& option,
                            const AutomationTemplateModel& model) const {
        const bool own = isOwn(model);
        const CardAreas areas = areasOf(option.rect, own);
        // The painter is shared with the view and the other cards; save() and restore() keep this
        // card's fonts, pens and render hint from leaking into them.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(theme::color::grey300);
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(areas.card, 12, 12);

        painter->setPen(Qt::NoPen);
        painter->setBrush(own ? kDeepPurple : theme::color::green);
        painter->drawRoundedRect(areas.badge, 8, 8);
        (own ? library_icons::code(Qt::white) : library_icons::globe(Qt::white))
            .paint(painter, areas.badge.adjusted(7, 7, -7, -7));
        library_icons::plus(theme::color::blue).paint(painter, areas.loadButton.adjusted(4, 4, -4, -4));
        if (own)
            library_icons::close(theme::color::grey600)
                .paint(painter, areas.deleteButton.adjusted(6, 6, -6, -6));

        QFont bold = option.font;
        bold.setBold(true);
        bold.setPointSizeF(option.font.pointSizeF() * 1.1);
        painter->setFont(bold);
        painter->setPen(kText);
        const QFontMetrics boldMetrics(bold);
        // `y` is the top of the next free line and moves down with the content, so a one-line name
        // pulls the chips and the description up. The footer does not depend on it.
        int y = areas.badge.bottom() + 8;
        for (const QString& line : wrappedLines(model.name, bold, areas.inner.width(), 2)) {
            // drawText() with a point takes the text's baseline, so the ascent is added to the
            // line's top.
            painter->drawText(QPoint(areas.inner.left(), y + boldMetrics.ascent()), line);
            y += boldMetrics.lineSpacing();
        }

        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.9);
        painter->setFont(small);
        int right = 0;
        paintChip(painter, QPoint(areas.inner.left(), y + 4),
                  countText(model.nodeCount(), QStringLiteral("node"), QStringLiteral("nodes")),
                  theme::color::blue, &right);
        paintChip(painter, QPoint(right + 6, y + 4),
                  model.isPublic ? QStringLiteral("Public") : QStringLiteral("Private"),
                  model.isPublic ? theme::color::green : kOrange, &right);
        // The 14 px are 4 above the chip, 6 of padding inside it and 4 below: with a text height
        // of 15 the chip is 21 high and `y` advances by 29.
        y += QFontMetrics(small).height() + 14;

        painter->setFont(option.font);
        // simplified() turns line breaks into spaces, so a description of several lines becomes
        // one line that can be cut with an ellipsis.
        if (model.description && !model.description->isEmpty()) {
            const QFontMetrics metrics(option.font);
            painter->setPen(theme::color::grey700);
            painter->drawText(
                QPoint(areas.inner.left(), y + metrics.ascent()),
                metrics.elidedText(model.description->simplified(), Qt::ElideRight, areas.inner.width()));
        }

        painter->setFont(small);
        // Own cards show the creation time instead of an owner line. This matches setTemplates(),
        // which does not watch the viewer's own profile.
        if (own) {
            painter->setPen(theme::color::grey600);
            painter->drawText(areas.footer, Qt::AlignLeft | Qt::AlignVCenter,
                              QStringLiteral("Created: ") + CreatorProfiles::shortTime(model.createdAt));
        } else {
            model_->profiles()->paintOwnerLine(painter, areas.footer, model.createdBy, model.createdAt,
                                               kText);
        }
        // A 16 px icon centred in the 32 px row; the count starts 20 px in, which leaves 4 px
        // after the icon.
        const QRect heart(areas.like.left(), areas.like.center().y() - 8, 16, 16);
        library_icons::heart(model.isLikedByCurrentUser ? theme::color::red : theme::color::grey600,
                             model.isLikedByCurrentUser)
            .paint(painter, heart);
        painter->setPen(theme::color::grey700);
        painter->drawText(areas.like.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QString::number(model.likesCount));
        library_icons::play(theme::color::grey600)
            .paint(painter, QRect(areas.usage.left(), areas.usage.center().y() - 8, 16, 16));
        painter->drawText(areas.usage.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          QString::number(model.usageCount));
        painter->restore();
    }

    TemplateBrowserDialog* dialog_;
    TemplateCardModel* model_;
    QListView* grid_;
};

}  // namespace

// When a creator's profile changes, each row by that creator is repainted, since one person may
// own several of the cards. The profiles object comes from the dialog, which hands the same one to
// all three tabs' models.
TemplateCardModel::TemplateCardModel(CreatorProfiles* profiles, QObject* parent)
    : QAbstractListModel(parent), profiles_(profiles) {
    connect(profiles_, &CreatorProfiles::changed, this, [this](const QString& creatorId) {
        for (qsizetype i = 0; i < templates_.size(); ++i)
            if (templates_.at(i).createdBy == creatorId) emit dataChanged(index(int(i)), index(int(i)));
    });
}

int TemplateCardModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(templates_.size());
}

QVariant TemplateCardModel::data(const QModelIndex& index, int role) const {
    return cardData(templates_, index, role, kTemplateRole);
}

// Updates the rows in place when the new list begins with the ids already shown, and resets the
// model otherwise. With a, b on screen, the list a, b, c refreshes whichever of a and b changed
// and inserts row 2, while b, c causes a reset. `viewer` must be set before the call, as it
// decides whose profiles are watched.
void TemplateCardModel::setTemplates(const QList<AutomationTemplateModel>& templates) {
    for (const AutomationTemplateModel& model : templates)
        if (!viewer || model.createdBy != *viewer) profiles_->watch(model.createdBy);
    // A shorter list can't be a continuation; checking this first also keeps templates.at(i)
    // within range in the loop. An empty model counts as continued, so its first rows are
    // inserted.
    bool continues = templates.size() >= templates_.size();
    for (qsizetype i = 0; continues && i < templates_.size(); ++i)
        continues = templates.at(i).id == templates_.at(i).id;
    if (!continues) {
        beginResetModel();
        templates_ = templates;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < templates_.size(); ++i) {
        // Unchanged rows send no signal, so a like on one card repaints that card and not the
        // whole grid.
        if (templates.at(i) == templates_.at(i)) continue;
        templates_[i] = templates.at(i);
        emit dataChanged(index(int(i)), index(int(i)));
    }
    // With equal lengths there is nothing to insert, and beginInsertRows() would be given a last
    // row before the first.
    if (templates.size() == templates_.size()) return;
    beginInsertRows({}, int(templates_.size()), int(templates.size()) - 1);
    templates_.append(templates.mid(templates_.size()));
    endInsertRows();
}

// The pages have to be built before the watches are set up, because the watch callbacks write to
// the pages' stacks, models and labels and to the Load More button.
TemplateBrowserDialog::TemplateBrowserDialog(QWidget* parent)
    : QDialog(parent), profiles_(new CreatorProfiles(this)) {
    setModal(true);
    setWindowTitle(QStringLiteral("Load Template"));
    setObjectName(QStringLiteral("templateBrowserDialog"));
    setStyleSheet(QStringLiteral("#templateBrowserDialog { background: #fafafa; }"));
    if (parent && parent->window()) resize(sizeFor(parent->window()->size()));
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setPixmap(library_icons::download(theme::color::blue).pixmap(24, 24));
    header->addWidget(icon);
    auto* title = new QLabel(QStringLiteral("Load Template"), this);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    header->addWidget(title, 1);
    auto* close = new QPushButton(library_icons::close(theme::color::grey700), QString(), this);
    close->setFlat(true);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);

    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search templates..."));
    search_->addAction(icons::search(theme::color::grey600), QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::returnPressed, this, [this] { _performSearch(); });
    layout->addWidget(search_);

    tabs_ = new QTabBar(this);
    // The tab order must match the Tab values and the order in which the pages are added below:
    // the bar's index picks the page directly and is compared with PublicTab, MineTab and
    // PopularTab elsewhere.
    tabs_->setExpanding(true);
    tabs_->addTab(QStringLiteral("Public Templates"));
    tabs_->addTab(QStringLiteral("My Templates"));
    tabs_->addTab(QStringLiteral("Popular Templates"));
    layout->addWidget(tabs_);
    tabPages_ = new QStackedWidget(this);
    for (const Tab tab : {PublicTab, MineTab, PopularTab}) tabPages_->addWidget(buildPage(tab));
    layout->addWidget(tabPages_, 1);
    connect(tabs_, &QTabBar::currentChanged, tabPages_, &QStackedWidget::setCurrentIndex);

    // Every tab's list is watched from the start; the popular list is fetched at its first watch.
    norv::watch(this, publicTemplatesProvider, [this](const TemplateListState& state) { showPublic(state); });
    norv::watch(this, myTemplatesProvider, [this](const TemplateListState& state) { showMine(state); });
    norv::watch(
        this, popularTemplatesProvider,
        [this](const norv::AsyncValue<QList<AutomationTemplateModel>>& popular) { showPopular(popular); });
    // After the first frame: the public list from its first page and the user's list.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The tasks are not awaited here; the lists reach the dialog through the watches
            // above.
            norv::container().notifier(publicTemplatesProvider).loadTemplates(true);
            norv::container().notifier(myTemplatesProvider).loadMyTemplates();
        },
        Qt::QueuedConnection);
}

// 85 % of the window within fixed limits: 1920 x 1000 gives 1200 x 850, with the width capped. A
// 900 x 600 window gives 800 x 600, as the lower limits win over the percentage.
QSize TemplateBrowserDialog::sizeFor(const QSize& window) {
    return {std::clamp(int(window.width() * 0.85), 800, 1200),
            std::clamp(int(window.height() * 0.85), 600, 1000)};
}

// n cards of 300 px with gaps between them need n * 316 - 16 px, so adding one gap before dividing
// gives the count that fits: 932 px gives 948 / 316 = 3 columns and 931 px gives 2. Narrow widths
// still get one column, which keeps the division in layOutGrids() from dividing by zero.
int TemplateBrowserDialog::columnsFor(int availableWidth) {
    return std::clamp((availableWidth + kGap) / 316, 1, 4);
}

QString TemplateBrowserDialog::shownState(Tab tab) const {
    // In the order in which buildPage() adds the pages to the stack.
    static const char* names[] = {"loading", "error", "empty", "grid"};
    return QString::fromLatin1(names[pages_[tab].stack->currentIndex()]);
}

// Adds the pages as 0 loading, 1 error, 2 empty and 3 grid. The show methods and shownState() use
// these numbers directly, so a page added or moved here means changing them as well. The retry
// button captures its tab, so it reloads its own list.
QWidget* TemplateBrowserDialog::buildPage(Tab tab) {
    Page& page = pages_[tab];
    page.stack = new QStackedWidget(this);

    auto* loading = new QWidget(page.stack);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CustomLoadingIndicator(32, std::nullopt, loading), 0, Qt::AlignCenter);
    page.stack->addWidget(loading);

    auto* error = new QWidget(page.stack);
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch();
    auto* errorIcon = new QLabel(error);
    errorIcon->setPixmap(icons::error(theme::color::red).pixmap(48, 48));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignCenter);
    page.errorText = new QLabel(error);
    page.errorText->setAlignment(Qt::AlignCenter);
    page.errorText->setWordWrap(true);
    errorLayout->addWidget(page.errorText);
    page.retry = new QPushButton(QStringLiteral("Retry"), error);
    connect(page.retry, &QPushButton::clicked, this, [this, tab] { retry(tab); });
    errorLayout->addWidget(page.retry, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    page.stack->addWidget(error);

    auto* empty = new QWidget(page.stack);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    auto* folder = new QLabel(empty);
    folder->setPixmap(library_icons::folder(theme::color::grey500).pixmap(56, 56));
    emptyLayout->addWidget(folder, 0, Qt::AlignCenter);
    auto* none = new QLabel(QStringLiteral("No saved templates"), empty);
    none->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: #616161;"));
    emptyLayout->addWidget(none, 0, Qt::AlignCenter);
    auto* hint = new QLabel(QStringLiteral("Create an automation scenario and save it as a template"), empty);
    hint->setStyleSheet(QStringLiteral("color: #757575;"));
    emptyLayout->addWidget(hint, 0, Qt::AlignCenter);
    emptyLayout->addStretch();
    page.stack->addWidget(empty);

    page.stack->addWidget(_buildTemplateGrid(tab));
    return page.stack;
}

QWidget* TemplateBrowserDialog::_buildTemplateGrid(Tab tab) {
    Page& page = pages_[tab];
    auto* holder = new QWidget(page.stack);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    page.grid = new QListView(holder);
    page.grid->setViewMode(QListView::IconMode);
    // Adjust makes the cards flow again when the view is resized. Icon mode lets items be dragged
    // about by default; Static movement pins them.
    page.grid->setResizeMode(QListView::Adjust);
    page.grid->setMovement(QListView::Static);
    page.grid->setUniformItemSizes(true);
    page.grid->setSelectionMode(QAbstractItemView::NoSelection);
    page.grid->setFrameShape(QFrame::NoFrame);
    page.grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    page.grid->setMouseTracking(true);
    // The grid owns the model and the model owns the delegate, so all three go away together with
    // the page.
    page.model = new TemplateCardModel(profiles_, page.grid);
    page.grid->setModel(page.model);
    page.grid->setItemDelegate(new TemplateCardDelegate(this, page.model, page.grid));
    page.grid->installEventFilter(this);
    column->addWidget(page.grid, 1);
    // Only the public list is fetched page by page, so `loadMore_` is created on this tab alone
    // and showPublic() is the one place that shows or hides it.
    if (tab == PublicTab) {
        loadMore_ = new QPushButton(QStringLiteral("Load More"), holder);
        connect(loadMore_, &QPushButton::clicked, this, [this] { loadMore(); });
        column->addWidget(loadMore_, 0, Qt::AlignCenter);
    }
    return holder;
}

void TemplateBrowserDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layOutGrids();
}

// A grid can be resized while the dialog keeps its size, for example when Load More appears or
// goes. The event is only observed and still reaches the list view.
bool TemplateBrowserDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && qobject_cast<QListView*>(watched)) layOutGrids();
    return QDialog::eventFilter(watched, event);
}

// A line edit passes Return on after emitting returnPressed, and QDialog would then click its
// default button, so a search could also close the dialog. Both Return and the keypad's Enter stop
// here; other keys, such as Escape, keep their dialog behaviour.
void TemplateBrowserDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Sizes the grids of all tabs, hidden ones included, so `pages_` must be fully built by then.
void TemplateBrowserDialog::layOutGrids() {
    for (const Page& page : pages_) {
        const int width = cardGridWidth(page.grid);
        // The cell holds the card and the gap after it (the last one's within the width's margin); cards
        // are 1.5 times as wide as high.
        const int cell = width / columnsFor(width);
        // The gap comes off before the ratio is applied and is added back after, so the card has
        // the 1.5 ratio and not the cell. A width of 932 in 3 columns gives a cell of 310, a card
        // of 294 x 196 and a grid size of 310 x 212.
        page.grid->setGridSize(QSize(cell, int((cell - kGap) / 1.5) + kGap));
    }
}

// The viewer is read again at each update and set before the rows, because setTemplates() needs it
// to tell own templates from others'. An empty list passed here shows an empty grid; the "empty"
// page is chosen in showMine() alone.
void TemplateBrowserDialog::showList(Tab tab, const QList<AutomationTemplateModel>& templates) {
    pages_[tab].model->viewer = currentUserId();
    pages_[tab].model->setTemplates(templates);
    pages_[tab].stack->setCurrentIndex(3);
    layOutGrids();
}

void TemplateBrowserDialog::showError(Tab tab, const QString& error) {
    pages_[tab].errorText->setText(QStringLiteral("Error: ") + error);
    pages_[tab].stack->setCurrentIndex(1);
}

// The loading page appears only while there are no cards yet. During Load More the state is
// loading with templates present, so the grid stays up and the new rows are appended. An error
// replaces the grid even if cards were loaded.
void TemplateBrowserDialog::showPublic(const TemplateListState& state) {
    if (state.isLoading && state.templates.isEmpty()) {
        pages_[PublicTab].stack->setCurrentIndex(0);
    } else if (state.error) {
        showError(PublicTab, *state.error);
    } else {
        showList(PublicTab, state.templates);
        loadMore_->setVisible(state.hasMore);
    }
}

// Unlike the public tab, each reload of this list covers the cards with the loading page, since it
// is not extended page by page.
void TemplateBrowserDialog::showMine(const TemplateListState& state) {
    if (state.isLoading)
        pages_[MineTab].stack->setCurrentIndex(0);
    else if (state.error)
        showError(MineTab, *state.error);
    else if (state.templates.isEmpty())
        pages_[MineTab].stack->setCurrentIndex(2);
    else
        showList(MineTab, state.templates);
}

// Loading is tested before error and value, so it wins if they overlap; a state that is none of
// the three leaves the page as it was.
void TemplateBrowserDialog::showPopular(const norv::AsyncValue<QList<AutomationTemplateModel>>& popular) {
    if (popular.isLoading())
        pages_[PopularTab].stack->setCurrentIndex(0);
    else if (popular.hasError())
        showError(PopularTab, norv::describeError(popular.error()));
    else if (popular.hasValue())
        showList(PopularTab, popular.value());
}

// The first two lists have a load method to call again; the popular one is restarted by
// invalidating its provider. The outcome comes back through the watches.
void TemplateBrowserDialog::retry(Tab tab) {
    if (tab == PublicTab)
        norv::container().notifier(publicTemplatesProvider).loadTemplates(true);
    else if (tab == MineTab)
        norv::container().notifier(myTemplatesProvider).loadMyTemplates();
    else
        norv::container().invalidate(popularTemplatesProvider);
}

// Prefers the window behind the dialog, so that a message can stay visible once the dialog has
// closed. Without a parent the dialog itself is used.
QWidget* TemplateBrowserDialog::messageArea() {
    return parentWidget() ? parentWidget()->window() : this;
}

// Blank input becomes nullopt, meaning no filter: "  login " searches for "login" and "   " lists
// everything.
std::optional<QString> TemplateBrowserDialog::searchText() const {
    const QString text = search_->text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// Searches the visible tab's list, starting the public one at its first page. The popular tab has
// no search, so Return does nothing there.
QCoro::Task<void> TemplateBrowserDialog::_performSearch() {
    if (tabs_->currentIndex() == PublicTab) {
        auto loading = norv::container().notifier(publicTemplatesProvider).loadTemplates(true, searchText());
        co_await loading;
    } else if (tabs_->currentIndex() == MineTab) {
        auto loading = norv::container().notifier(myTemplatesProvider).loadMyTemplates(searchText());
        co_await loading;
    }
}

// Passing false asks for the next page instead of starting over; the search text goes along so
// that the filter applies to that page too.
QCoro::Task<void> TemplateBrowserDialog::loadMore() {
    auto loading = norv::container().notifier(publicTemplatesProvider).loadTemplates(false, searchText());
    co_await loading;
}

QCoro::Task<void> TemplateBrowserDialog::_showTemplatePreview(AutomationTemplateModel model) {
    const QPointer<TemplateBrowserDialog> self(this);
    auto* preview = new TemplatePreviewDialog(
        model, currentUserId(),
        [self, model] {
            if (self) self->_loadTemplate(model);
        },
        this);
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and leaves the event loop running; the wait for the answer is a
    // suspension of this coroutine, not a nested loop.
    preview->open();
    auto closing = norv::dialogAnswer(preview);
    co_await closing;
}

// `model` is taken by value, so the coroutine has its own copy when it resumes, whatever has
// happened to the card's row by then.
QCoro::Task<void> TemplateBrowserDialog::_loadTemplate(AutomationTemplateModel model) {
    const QPointer<TemplateBrowserDialog> self(this);
    auto loading = norv::container().notifier(templateOperationsProvider).loadTemplate(model.id);
    std::optional<QList<ScriptNodePtr>> nodes = co_await loading;
    // Must come before any use of a member: the dialog may have been destroyed during the wait,
    // and `this` would then dangle.
    if (!self) co_return;
    if (!nodes) {
        // An empty answer carries no reason; the error is read from the operations provider's
        // state.
        const TemplateOperationState state = norv::container().read(templateOperationsProvider);
        const QString error =
            state.hasError() ? norv::describeError(state.error()) : QStringLiteral("Unknown error");
        showSnackBar(messageArea(), QStringLiteral("Failed to load template: ") + error, true);
        co_return;
    }
    // The user closed the dialog while the template was loading: the nodes are dropped and no
    // result is set.
    if (!isVisible()) co_return;
    // Set before accept(), because whoever waits for the dialog to finish may read the result as
    // soon as accept() signals it.
    loadResult_ = TemplateLoadResult{model, std::move(*nodes)};
    // The bar is seen over the window the dialog closes onto.
    const QPointer<QWidget> area = messageArea();
    accept();
    showSnackBar(area, QStringLiteral("Template \"%1\" loaded successfully").arg(model.name),
                 theme::color::green);
}

// Likes go through the list the card was clicked in. The popular tab has no toggle of its own, so
// it uses the public notifier and then invalidates its list to bring in the new count.
QCoro::Task<void> TemplateBrowserDialog::_toggleTemplateLike(AutomationTemplateModel model) {
    const QPointer<TemplateBrowserDialog> self(this);
    if (!currentUserId()) co_return;
    // Both values are taken before the wait: the message needs the state before the toggle, and
    // the user may switch tabs in the meantime.
    const bool wasLiked = model.isLikedByCurrentUser;
    const int tab = tabs_->currentIndex();
    std::exception_ptr failure;
    try {
        if (tab == MineTab) {
            auto liking = norv::container().notifier(myTemplatesProvider).toggleLike(model.id);
            co_await liking;
        } else {
            auto liking = norv::container().notifier(publicTemplatesProvider).toggleLike(model.id);
            co_await liking;
            if (tab == PopularTab) norv::container().invalidate(popularTemplatesProvider);
        }
        if (self && self->isVisible())
            showSnackBar(
                messageArea(),
                wasLiked ? QStringLiteral("Removed from favorites") : QStringLiteral("Added to favorites"),
                theme::color::green, std::chrono::seconds(2));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is logged even if the dialog is gone; only the snack bar depends on it.
    printFailure(QStringLiteral("Template like toggle failed: "), failure);
    if (self) showSnackBar(messageArea(), QStringLiteral("Failed to update like status"), true);
}

// Asks for confirmation, deletes, then refreshes the list of the tab in view. Ownership is tested
// here as well as in the delegate, so the rule does not rest on which buttons are painted.
QCoro::Task<void> TemplateBrowserDialog::_deleteTemplate(AutomationTemplateModel model) {
    const QPointer<TemplateBrowserDialog> self(this);
    const std::optional<QString> user = currentUserId();
    if (!user) co_return;
    if (model.createdBy != *user) {
        showSnackBar(messageArea(), QStringLiteral("You can only delete your own templates"), true);
        co_return;
    }
    auto* confirm = new DarkDialog(
        QStringLiteral("Delete Template"),
        QStringLiteral("Are you sure you want to delete \"%1\"?\nThis action cannot be undone.")
            .arg(model.name),
        {QStringLiteral("Cancel"), QStringLiteral("Delete")}, this);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->button(QStringLiteral("Delete"))->setStyleSheet(QStringLiteral("color: #F44336;"));
    confirm->open();
    auto answering = norv::dialogAnswer(confirm);
    const std::optional<int> answer = co_await answering;
    // The answer is the index of the button, so 1 is Delete. Cancel gives 0 and closing without a
    // choice gives nullopt; both differ from 1 and end here.
    if (!self || answer != 1) co_return;
    const int tab = tabs_->currentIndex();
    std::exception_ptr failure;
    try {
        bool deleted = false;
        // The user's list has a delete of its own that reports success as a bool. The other tabs
        // call the repository, where success means that nothing was thrown, and then have to
        // refresh their list themselves.
        if (tab == MineTab) {
            auto deleting = norv::container().notifier(myTemplatesProvider).deleteTemplate(model.id);
            deleted = co_await deleting;
        } else {
            try {
                auto deleting =
                    norv::container().read(automationTemplateRepoProvider)->deleteTemplate(model.id);
                co_await deleting;
                deleted = true;
            } catch (const std::exception&) {
                // Turned into the same false that the other branch can return, so both end in one
                // message below. Anything not derived from std::exception goes on to the outer
                // handler.
                deleted = false;
            }
            if (deleted && tab == PublicTab)
                norv::container().notifier(publicTemplatesProvider).loadTemplates(true);
            else if (deleted)
                norv::container().invalidate(popularTemplatesProvider);
        }
        // messageArea() reads the dialog, so it is called through the guard here. A failure is
        // passed on even when the dialog is gone, whereas success is announced only while it is
        // still visible.
        if (!deleted)
            showSnackBar(self ? self->messageArea() : nullptr, QStringLiteral("Failed to delete template"),
                         true);
        else if (self && self->isVisible())
            showSnackBar(messageArea(),
                         QStringLiteral("Template \"%1\" deleted successfully").arg(model.name),
                         theme::color::green);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    showSnackBar(self ? self->messageArea() : nullptr,
                 QStringLiteral("Error deleting template: ") + norv::describeError(failure), true);
}

}  // namespace app
