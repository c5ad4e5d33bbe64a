/*
 * Lets the user search, preview, add, like and delete saved scripts, shown as a grid of painted
 * cards. The view model's state arrives in takeOver, which chooses one of four pages and stores
 * the whole list in full_, while the card model holds the scripts on show. The delegate paints a
 * card and resolves clicks and tooltips from one set of rectangles, then calls the panel. The
 * panel's coroutines pass the work to the view model's notifier; those that touch the panel after
 * a wait first check through a QPointer that it still exists. A like shows at once and is put back
 * if the request fails.
 */
#include "app/features/automation/views/server_script_browser_panel.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/view_models/custom_script_view_model.h"
#include "app/features/automation/views/card_grid.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/automation/views/unified_script_preview_dialog.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The role under which the delegate reads a whole script from the model.
constexpr int kScriptRole = Qt::UserRole + 1;
// Serves both as the grid's margin and as the gap that each cell keeps free on its right and
// bottom.
constexpr int kSpacing = 12;
const QColor kDeepPurple(0x67, 0x3A, 0xB7);

// Where a card's buttons sit, for painting and for clicks.
struct CardAreas {
    QRect tile, previewButton, addButton, deleteButton, like;
};

// `lines` one under the other from `top`, in the painter's font.
void paintLines(QPainter* painter, QPoint top, const QStringList& lines) {
    const QFontMetrics metrics(painter->font());
    for (const QString& line : lines) {
        // drawText at a point takes the baseline, so the ascent is added to make top the upper
        // edge of the line.
        painter->drawText(QPoint(top.x(), top.y() + metrics.ascent()), line);
        top.ry() += metrics.lineSpacing();
    }
}

// The large icon over a message page's text.
QLabel* pageIcon(const QIcon& icon, QWidget* page) {
    auto* label = new QLabel(page);
    label->setPixmap(icon.pixmap(48, 48));
    return label;
}

// Places the controls from the card's rectangle, which must already be without the cell's gap. For
// a card of 300 × 300 at (0, 0) the inner area runs from 12 to 287, the delete button from x 260
// to 287, add starts at 228, preview at 196 and like at 177.
CardAreas areasOf(const QRect& card) {
    const QRect inner = card.adjusted(12, 12, -12, -12);
    CardAreas areas;
    areas.tile = QRect(inner.topLeft(), QSize(48, 48));
    // QRect::right() is left + width - 1, so 27 back from it gives a button 28 wide that ends on
    // the inner edge.
    areas.deleteButton = QRect(inner.right() - 27, inner.top(), 28, 28);
    areas.addButton = areas.deleteButton.translated(-32, 0);
    areas.previewButton = areas.addButton.translated(-32, 0);
    areas.like = QRect(inner.right() - 110, inner.bottom() - 20, 56, 20);
    return areas;
}

class ScriptCardDelegate : public QStyledItemDelegate {
public:
    ScriptCardDelegate(ServerScriptBrowserPanel* panel, ScriptCardModel* model)
        : QStyledItemDelegate(panel), panel_(panel), model_(model) {}

    // A card fills its grid cell; the gap is inside the cell.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Taken from the grid, so layOutGrid alone decides how large cards are.
        return panel_->grid()->gridSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const CustomScriptModel script = index.data(kScriptRole).value<CustomScriptModel>();
        // With no signed-in viewer no card counts as own, and each is painted as someone else's.
        const bool own = model_->viewer && script.userId == *model_->viewer;
        // editorEvent and toolTipAt take off the same gap; if one of them changes, the others must
        // follow or clicks will miss what is drawn.
        const QRect card = option.rect.adjusted(0, 0, -kSpacing, -kSpacing);
        const CardAreas areas = areasOf(card);
        // The view uses one painter for its items, so the pens, brushes and fonts set here must
        // not reach the next card.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QColor(0xE0, 0xE0, 0xE0));
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(card, 12, 12);
        painter->setPen(Qt::NoPen);
        painter->setBrush(own ? kDeepPurple : theme::color::green);
        painter->drawRoundedRect(areas.tile, 10, 10);
        (own ? library_icons::code(Qt::white) : library_icons::globe(Qt::white))
            .paint(painter, areas.tile.adjusted(12, 12, -12, -12));
        if (!own && script.isPublic) {
            // The badge sits over the tile's lower right corner and sticks out by 3 pixels: a tile
            // ending at 59 has its badge from 47 to 62.
            const QRect badge(areas.tile.right() - 12, areas.tile.bottom() - 12, 16, 16);
            const bool hidden = script.shareLevel == QLatin1String("view_only");
            painter->setPen(Qt::NoPen);
            painter->setBrush(hidden ? theme::color::orange : theme::color::green);
            painter->drawEllipse(badge);
            (hidden ? icons::eye(Qt::white, true) : library_icons::copy(Qt::white))
                .paint(painter, badge.adjusted(3, 3, -3, -3));
        }
        // The script's own rules decide both icons. The same calls choose the tooltips, and the
        // second also decides whether a click adds the script.
        const bool code = script.canViewCode(model_->viewer);
        const bool add = script.canAddToScenario(model_->viewer);
        icons::eye(code ? theme::color::grey700 : theme::color::orange, !code)
            .paint(painter, areas.previewButton.adjusted(4, 4, -4, -4));
        (add ? library_icons::plus(theme::color::blue) : library_icons::block(theme::color::grey400))
            .paint(painter, areas.addButton.adjusted(4, 4, -4, -4));
        // Drawn for the owner only; the click and tooltip code make the same test.
        if (own)
            library_icons::close(theme::color::grey600)
                .paint(painter, areas.deleteButton.adjusted(6, 6, -6, -6));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->setPen(QColor(0x21, 0x21, 0x21));
        const QRect inner = card.adjusted(12, 12, -12, -12);
        // This rectangle is moved down the card as a cursor for the name, the cell count and the
        // description.
        QRect text(inner.left(), areas.tile.bottom() + 8, inner.width(), 40);
        paintLines(painter, text.topLeft(), wrappedLines(script.name, bold, text.width(), 2));
        painter->setFont(option.font);
        // A fixed step, whether the name took one line or two, so the cell counts line up across a
        // row of cards.
        text.translate(0, 42);
        painter->setPen(theme::color::grey700);
        const QString cells = QStringLiteral("%1 cells").arg(script.cells.size());
        painter->drawText(text, Qt::AlignTop, cells);
        if (!own) {
            // The sharing level as a coloured chip: orange when the code is hidden, green when it is open.
            const bool hidden = script.shareLevel == QLatin1String("view_only");
            const QString label = hidden ? QStringLiteral("HIDDEN") : QStringLiteral("FORK & EDIT");
            const QColor tone = hidden ? theme::color::orange : theme::color::green;
            QFont small = option.font;
            small.setPointSizeF(option.font.pointSizeF() * 0.85);
            small.setBold(true);
            const QFontMetrics metrics(small);
            // The chip starts 8 pixels after the cell count, whose width is measured in the normal
            // font it was drawn in. The 12 extra pixels leave 6 on each side of the label.
            const QRect chip(text.left() + QFontMetrics(option.font).horizontalAdvance(cells) + 8, text.top(),
                             metrics.horizontalAdvance(label) + 12, metrics.height() + 2);
            painter->setPen(Qt::NoPen);
            // The chip's own colour at an alpha of 40 out of 255, about 16 %, so the label in the
            // full colour stays readable on it.
            painter->setBrush(QColor(tone.red(), tone.green(), tone.blue(), 40));
            painter->drawRoundedRect(chip, 6, 6);
            painter->setFont(small);
            painter->setPen(tone);
            painter->drawText(chip, Qt::AlignCenter, label);
            // The description is wrapped using the metrics of option.font, so the painter must
            // have that font back before drawing it.
            painter->setFont(option.font);
            painter->setPen(theme::color::grey700);
        }
        if (script.description && !script.description->isEmpty()) {
            text.translate(0, 22);
            paintLines(painter, text.topLeft(),
                       wrappedLines(*script.description, option.font, text.width(), 2));
        }
        // Leaves 120 pixels free on the right, where the like count starts 110 and the usage count
        // 50 from the inner edge.
        const QRect footer(inner.left(), inner.bottom() - 20, inner.width() - 120, 20);
        if (own)
            painter->drawText(footer, Qt::AlignVCenter | Qt::AlignLeft,
                              QStringLiteral("Created: ") + CreatorProfiles::shortTime(script.createdAt));
        else
            model_->profiles()->paintOwnerLine(painter, footer.adjusted(0, -6, 0, 6), script.userId,
                                               script.createdAt, QColor(0x21, 0x21, 0x21));
        painter->setPen(script.isLikedByCurrentUser ? theme::color::red : theme::color::grey600);
        painter->drawText(
            areas.like, Qt::AlignVCenter | Qt::AlignLeft,
            (script.isLikedByCurrentUser ? QStringLiteral("\u2665 ") : QStringLiteral("\u2661 ")) +
                QString::number(script.likesCount));
        painter->setPen(theme::color::grey600);
        // Ends at the inner edge and is aligned right, so a longer number grows towards the like
        // count.
        painter->drawText(QRect(inner.right() - 50, inner.bottom() - 20, 50, 20),
                          Qt::AlignVCenter | Qt::AlignRight,
                          QStringLiteral("\u25b6 ") + QString::number(script.usageCount));
        painter->restore();
    }

    // The card's controls say what they do, and a refused one why.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // A help event comes for the whole cell, so the control under the pointer is worked out
        // here; between controls an earlier tip is hidden.
        const QString tip = toolTipAt(index, option.rect, event->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), tip, view);
        // Reported as handled in either case, so the base class does not show a tip of its own.
        return true;
    }

    // The tooltip of the control at `at` of the card in `cell`; empty where there is none.
    QString toolTipAt(const QModelIndex& index, const QRect& cell, QPoint at) const {
        const CustomScriptModel script = index.data(kScriptRole).value<CustomScriptModel>();
        const CardAreas areas = areasOf(cell.adjusted(0, 0, -kSpacing, -kSpacing));
        const bool own = model_->viewer && script.userId == *model_->viewer;
        if (areas.previewButton.contains(at))
            return script.canViewCode(model_->viewer) ? QStringLiteral("View Code")
                                                      : QStringLiteral("Code Hidden");
        if (areas.addButton.contains(at))
            return script.canAddToScenario(model_->viewer) ? QStringLiteral("Add to Scenario")
                                                           : QStringLiteral("Cannot Add");
        if (own && areas.deleteButton.contains(at)) return QStringLiteral("Delete Script");
        return {};
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // Actions run on release; other events are reported as not handled and stay with the view.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // A copy, since the calls below may change the model's entry.
        const CustomScriptModel script = index.data(kScriptRole).value<CustomScriptModel>();
        const CardAreas areas = areasOf(option.rect.adjusted(0, 0, -kSpacing, -kSpacing));
        const bool own = model_->viewer && script.userId == *model_->viewer;
        // The rest of the card opens the preview, so the preview button needs no test of its own,
        // and neither does the delete area of someone else's card.
        if (areas.like.contains(at))
            panel_->toggleLike(script.id);
        else if (areas.addButton.contains(at)) {
            // A refused add ends here without doing anything; it does not fall through to the
            // preview.
            if (script.canAddToScenario(model_->viewer)) panel_->addScript(script);
        } else if (own && areas.deleteButton.contains(at))
            panel_->deleteScript(script.id);
        else
            panel_->preview(script);
        return true;
    }

private:
    ServerScriptBrowserPanel* panel_;
    ScriptCardModel* model_;
};

}  // namespace

ScriptCardModel::ScriptCardModel(QObject* parent)
    : QAbstractListModel(parent), profiles_(new CreatorProfiles(this)) {
    // Owner details arrive after the cards are shown. One owner may have several scripts, so the
    // loop goes through the whole list and repaints each match.
    connect(profiles_, &CreatorProfiles::changed, this, [this](const QString& ownerId) {
        for (qsizetype i = 0; i < scripts_.size(); ++i)
            if (scripts_.at(i).userId == ownerId) emit dataChanged(index(int(i)), index(int(i)));
    });
}

int ScriptCardModel::rowCount(const QModelIndex& parent) const {
    // Qt expects a flat list to report no rows beneath a valid parent.
    return parent.isValid() ? 0 : int(scripts_.size());
}

QVariant ScriptCardModel::data(const QModelIndex& index, int role) const {
    return cardData(scripts_, index, role, kScriptRole);
}

// Replaces the whole list through a model reset; the new list must be stored between the two calls
// so that the view never reads a half-changed model. For a single card, replace and remove tell
// the view just what changed.
void ScriptCardModel::setScripts(QList<CustomScriptModel> scripts) {
    beginResetModel();
    scripts_ = std::move(scripts);
    endResetModel();
}

// Swaps in the new version at the same row. The loop does not stop at the first match, so each row
// with this id changes; an unknown id changes nothing.
void ScriptCardModel::replace(const CustomScriptModel& script) {
    for (qsizetype i = 0; i < scripts_.size(); ++i) {
        if (scripts_.at(i).id != script.id) continue;
        scripts_[i] = script;
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

void ScriptCardModel::remove(const QString& scriptId) {
    // Backwards, so that removing a row does not shift those still to be checked.
    for (qsizetype i = scripts_.size() - 1; i >= 0; --i) {
        if (scripts_.at(i).id != scriptId) continue;
        // Qt must hear of the removal before the list changes, with the row numbers as they are at
        // that moment.
        beginRemoveRows({}, int(i), int(i));
        scripts_.removeAt(i);
        endRemoveRows();
    }
}

ServerScriptBrowserPanel::ServerScriptBrowserPanel(OnAdd onAdd, QWidget* parent)
    : QFrame(parent), onAdd_(std::move(onAdd)) {
    setObjectName(QStringLiteral("serverScriptBrowserPanel"));
    // The selector names this object, so the background and rounded corners do not spread to the
    // child widgets.
    setStyleSheet(QStringLiteral("#serverScriptBrowserPanel { background: #fafafa; border-radius: 16px; }"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    headerIcon_ = new QLabel(this);
    headerIcon_->setPixmap(library_icons::cloudDownload(kDeepPurple).pixmap(24, 24));
    header->addWidget(headerIcon_);
    auto* title = new QLabel(QStringLiteral("Saved Scripts"), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    header->addWidget(title, 1);
    layout->addLayout(header);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search scripts..."));
    search_->addAction(icons::search(theme::color::grey600), QLineEdit::LeadingPosition);
    search_->setStyleSheet(
        QStringLiteral("QLineEdit { background: #eeeeee; border: none; border-radius: 8px; padding: 6px; }"));
    layout->addWidget(search_);

    // The order in which pages are added is their meaning elsewhere: 0 loading, 1 error, 2 empty,
    // 3 grid. takeOver, applyFilter, deleteScript and shownState rely on these numbers.
    pages_ = new QStackedWidget(this);
    auto* loading = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CustomLoadingIndicator(24, std::nullopt, loading), 0, Qt::AlignCenter);
    pages_->addWidget(loading);

    auto* error = new QWidget(pages_);
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch();
    errorLayout->addWidget(pageIcon(icons::error(theme::color::red), error), 0, Qt::AlignCenter);
    errorLayout->addWidget(new QLabel(QStringLiteral("Error loading scripts"), error), 0, Qt::AlignCenter);
    errorText_ = new QLabel(error);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    // A long error message is kept to the height of two lines, so Retry stays in view.
    errorText_->setMaximumHeight(errorText_->fontMetrics().lineSpacing() * 2);
    errorLayout->addWidget(errorText_);
    retry_ = new QPushButton(QStringLiteral("Retry"), error);
    errorLayout->addWidget(retry_, 0, Qt::AlignCenter);
    errorLayout->addStretch();
    pages_->addWidget(error);
    connect(retry_, &QPushButton::clicked, this, [this] { load(); });

    auto* empty = new QWidget(pages_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    emptyLayout->addWidget(pageIcon(library_icons::inbox(theme::color::grey400), empty), 0, Qt::AlignCenter);
    emptyLayout->addWidget(new QLabel(QStringLiteral("No scripts found"), empty), 0, Qt::AlignCenter);
    auto* hint = new QLabel(QStringLiteral("Create your first script using\n\"Add Custom Script\""), empty);
    hint->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(hint);
    emptyLayout->addStretch();
    pages_->addWidget(empty);

    grid_ = new QListView(pages_);
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    // Cards share one size, so the view need not ask for a size hint for each item.
    grid_->setUniformItemSizes(true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new ScriptCardModel(this);
    grid_->setModel(model_);
    grid_->setItemDelegate(new ScriptCardDelegate(this, model_));
    // The viewport can change size while the panel does not, for example when a scroll bar
    // appears, and the cell width has to follow.
    grid_->viewport()->installEventFilter(this);
    pages_->addWidget(grid_);
    layout->addWidget(pages_, 1);

    connect(search_, &QLineEdit::textChanged, this, &ServerScriptBrowserPanel::applyFilter);
    const auto state = [this](const CustomScriptListState& value) { takeOver(value); };
    // Takes the present state first, so the right page shows before any change arrives. It must
    // come after the pages, grid and model exist, because takeOver uses them all.
    takeOver(norv::container().read(customScriptViewModelProvider));
    norv::watch(this, customScriptViewModelProvider, state);
    // The opening load runs as a task of its own.
    QMetaObject::invokeMethod(
        this, [this] { load(); }, Qt::QueuedConnection);
}

// Sizes the panel from its parent and places it `value` pixels from its resting place, which is 20
// from the left and top. A parent of 1600 × 900 gives 720 × 720; one 800 wide would give 360,
// which is raised to 400. Without a parent nothing happens.
void ServerScriptBrowserPanel::setSlide(double value) {
    if (!parentWidget()) return;
    const QSize area = parentWidget()->size();
    resize(std::clamp(int(area.width() * 0.45), 400, 800), std::clamp(int(area.height() * 0.8), 500, 1000));
    move(int(value) + 20, 20);
}

// The limits belong to the wider layout: 499 gives one column, 500 two and 700 three.
int ServerScriptBrowserPanel::columnsFor(int width) {
    if (width < 500) return 1;
    if (width < 700) return 2;
    return 3;
}

QString ServerScriptBrowserPanel::shownState() const {
    // Must stay in the order in which the constructor adds the pages.
    static const char* names[] = {"loading", "error", "empty", "grid"};
    return QString::fromLatin1(names[pages_->currentIndex()]);
}

void ServerScriptBrowserPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    layOutGrid();
}

bool ServerScriptBrowserPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only listens: the event goes on to the base class and is not swallowed, so the grid still
    // handles its own resize.
    if (watched == grid_->viewport() && event->type() == QEvent::Resize) layOutGrid();
    return QFrame::eventFilter(watched, event);
}

void ServerScriptBrowserPanel::layOutGrid() {
    // The panel's width sets the number of columns, but the grid's own width is what they share.
    // If cardGridWidth gives 612, two columns make cells of 300 × 333, and the cards in them are
    // 288 × 321.
    const int columns = columnsFor(width());
    // At least 1, so a grid that has no width yet still gets a usable cell size.
    const int cell = std::max(1, (cardGridWidth(grid_) - kSpacing) / columns);
    grid_->setGridSize(QSize(cell, int(cell / 0.9)));
}

// Starts the view model's load and returns no scripts: they come through the watched state into
// takeOver. That is why the Retry button and the opening call can drop the task. With no signed-in
// user nothing is requested and the page stays as it is.
QCoro::Task<void> ServerScriptBrowserPanel::load() {
    const std::optional<QString> user = currentUserId();
    if (!user) co_return;
    auto loading = norv::container().notifier(customScriptViewModelProvider).loadAllAccessibleScripts(*user);
    co_await loading;
}

void ServerScriptBrowserPanel::takeOver(const CustomScriptListState& state) {
    // Set before any cards, since the delegate uses it to tell own scripts from others.
    model_->viewer = currentUserId();
    if (state.isLoading()) {
        pages_->setCurrentIndex(0);
        return;
    }
    if (state.hasError()) {
        errorText_->setText(norv::describeError(state.error()));
        pages_->setCurrentIndex(1);
        return;
    }
    if (!state.hasValue()) return;
    // The whole list, whatever the search text; applyFilter picks from it.
    full_ = state.value();
    // The cards are filled from here only while none are shown and the search box is empty.
    // Otherwise they stay as they are, and the new list is used at the next change of the search
    // text.
    if (model_->scripts().isEmpty() && search_->text().isEmpty()) model_->setScripts(full_);
    watchOwners();
    pages_->setCurrentIndex(model_->scripts().isEmpty() ? 2 : 3);
    layOutGrid();
}

void ServerScriptBrowserPanel::watchOwners() {
    // Goes through the full list, not just the cards on show, so owners are known when the search
    // changes. The viewer's own scripts are skipped because their cards show a creation time in
    // place of the owner line.
    for (const CustomScriptModel& script : full_)
        if (!model_->viewer || script.userId != *model_->viewer) model_->profiles()->watch(script.userId);
}

void ServerScriptBrowserPanel::applyFilter() {
    // Both sides are lowered, so case does not matter; clearing the box matches every name and
    // brings the full list back.
    const QString text = search_->text().toLower();
    QList<CustomScriptModel> shown;
    for (const CustomScriptModel& script : full_)
        if (script.name.toLower().contains(text)) shown.append(script);
    model_->setScripts(shown);
    // Only the empty and grid pages trade places here. Typing during a load or after an error
    // leaves that page standing until the state changes.
    if (pages_->currentIndex() >= 2) pages_->setCurrentIndex(shown.isEmpty() ? 2 : 3);
}

// Shows the new like at once, sends it, and puts the old one back if that fails. The id is taken
// by value because the coroutine goes on after its caller has returned, when a reference might no
// longer be valid.
QCoro::Task<void> ServerScriptBrowserPanel::toggleLike(QString scriptId) {
    const QPointer<ServerScriptBrowserPanel> self(this);
    const std::optional<QString> user = currentUserId();
    if (!user) co_return;
    const auto shown = std::find_if(model_->scripts().cbegin(), model_->scripts().cend(),
                                    [&](const CustomScriptModel& s) { return s.id == scriptId; });
    if (shown == model_->scripts().cend()) co_return;
    // Copied before the model is touched: replace overwrites the entry that the iterator points
    // to, and this copy is what a failure restores.
    const CustomScriptModel before = *shown;
    CustomScriptModel flipped = before;
    flipped.isLikedByCurrentUser = !before.isLikedByCurrentUser;
    // Removing a like takes 5 to 4, and a count already at 0 stays there and does not go negative.
    flipped.likesCount = std::max<qint64>(0, before.likesCount + (before.isLikedByCurrentUser ? -1 : 1));
    model_->replace(flipped);
    // The full list is changed too, or the next search would bring back the old heart.
    for (CustomScriptModel& script : full_)
        if (script.id == scriptId) script = flipped;
    bool failed = false;
    try {
        auto toggling =
            norv::container().notifier(customScriptViewModelProvider).toggleScriptLike(scriptId, *user);
        co_await toggling;
    } catch (...) {
        failed = true;
    }
    // A success keeps what is already shown. On failure the panel may have been destroyed during
    // the wait, so it is tested before its members are used.
    if (!failed || !self) co_return;
    model_->replace(before);
    for (CustomScriptModel& script : full_)
        if (script.id == scriptId) script = before;
    showSnackBar(this, QStringLiteral("Failed to update like status"), true);
}

// Asks first, then deletes through the view model, and takes the card away only once that has
// reported success.
QCoro::Task<void> ServerScriptBrowserPanel::deleteScript(QString scriptId) {
    const QPointer<ServerScriptBrowserPanel> self(this);
    const std::optional<QString> user = currentUserId();
    if (!user) co_return;
    // Kept as a copy, since the entry is gone from the list by the time the closing message names
    // it.
    QString name;
    for (const CustomScriptModel& script : full_)
        if (script.id == scriptId) name = script.name;
    auto* confirm = new DarkDialog(
        QStringLiteral("Delete Script"),
        QStringLiteral("Are you sure you want to delete \"%1\"?\nThis action cannot be undone.").arg(name),
        {QStringLiteral("Cancel"), QStringLiteral("Delete")}, this);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    confirm->button(QStringLiteral("Delete"))->setStyleSheet(QStringLiteral("color: #F44336;"));
    confirm->open();
    auto answering = norv::dialogAnswer(confirm);
    const std::optional<int> answer = co_await answering;
    // Only 1, the place of "Delete" in the button list, goes on. An empty answer also compares
    // unequal to 1, so it stops here just as "Cancel" does.
    if (!self || answer != 1) co_return;
    auto deleting =
        norv::container().notifier(customScriptViewModelProvider).deleteCustomScript(scriptId, *user);
    const bool deleted = co_await deleting;
    // Tested again, because the panel may have gone during this second wait as well.
    if (!self) co_return;
    if (!deleted) {
        showSnackBar(this, QStringLiteral("Failed to delete script"), true);
        co_return;
    }
    // Taken out of both lists, so a later search cannot bring the card back.
    full_.removeIf([&](const CustomScriptModel& s) { return s.id == scriptId; });
    model_->remove(scriptId);
    // With no search text an emptied grid is filled again from whatever the full list still holds;
    // the page is chosen only after that.
    if (model_->scripts().isEmpty() && search_->text().isEmpty()) model_->setScripts(full_);
    pages_->setCurrentIndex(model_->scripts().isEmpty() ? 2 : 3);
    showSnackBar(this, QStringLiteral("Script \"%1\" deleted successfully").arg(name), theme::color::green);
}

// Records the use first and then hands the script on as a new node. Without a signed-in user the
// recording is skipped but the script is still added. The script is taken by value because it is
// needed after the wait.
QCoro::Task<void> ServerScriptBrowserPanel::addScript(CustomScriptModel script) {
    const QPointer<ServerScriptBrowserPanel> self(this);
    if (const std::optional<QString> user = currentUserId()) {
        auto recording =
            norv::container().notifier(customScriptViewModelProvider).recordScriptUsage(script.id, *user);
        co_await recording;
    }
    // The callback is a member, so it may be used only while the panel exists.
    if (!self) co_return;
    if (onAdd_) onAdd_(ScriptNode::fromCustomScriptModel(script));
}

void ServerScriptBrowserPanel::preview(const CustomScriptModel& script) {
    // The add action closes the preview first, then adds.
    auto opened = std::make_shared<QPointer<UnifiedScriptPreviewDialog>>();
    // The add action needs the dialog, which exists only once this call has returned. It therefore
    // captures a shared holder that is filled just afterwards.
    auto* dialog = UnifiedScriptPreviewDialog::fromCustomScriptModel(
        script, currentUserId(),
        [this, script, opened] {
            // The holder's QPointer turns null when the dialog is deleted, so a dialog that has
            // already gone is not closed again.
            if (*opened) (*opened)->close();
            addScript(script);
        },
        this);
    *opened = dialog;
    // open() does not block, so the dialog has to free itself when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace app
