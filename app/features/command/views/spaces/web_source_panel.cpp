/*
 * Draws web search results as rows with a tick box and an open button, and feeds their pages to
 * webContentProvider. The panel's added_ and selection_ are the source of truth: the model gets
 * copies, and the delegate reports clicks as row numbers that the panel maps back to results. A
 * search goes from the dialog to addSearchResults, which lists the results, then to
 * _extractAndAddWebContents, which fills the provider. In the other direction, a watch on the
 * provider clears the list when its page count falls to zero outside an extraction.
 */
#include "app/features/command/views/spaces/web_source_panel.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <exception>
#include <optional>

#include "app/common/console.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/services/web_search_service.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/common/widgets/web_search_dialog.h"
#include "app/features/command/views/spaces/space_file_open.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

// With rows of 52 px this shows a little under three results before the list scrolls.
constexpr int kWebSourceAddedHeight = 150;

// The second ellipse is half as wide and shares the centre, which gives the meridian: in a 16 px
// box it starts 4 px in and is 8 px wide.
void drawResultGlobe(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(QPen(color, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box);
    painter.drawEllipse(QRectF(box.center().x() - box.width() / 4, box.top(), box.width() / 2, box.height()));
    painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
}

}  // namespace

// --- Results ---

void WebResultModel::setResults(const QList<WebSearchResult>& results,
                                const QList<WebSearchResult>& selection) {
    // ticked_ runs parallel to results_, so both are rebuilt inside one reset and a view can't
    // read a row whose tick is missing.
    beginResetModel();
    results_ = results;
    ticked_.clear();
    for (const WebSearchResult& result : results_) ticked_.append(selection.contains(result));
    endResetModel();
}

// Changes the tick in place, without a model reset. The loop goes on after a match, so each row
// with this URL is updated; a URL that isn't listed changes nothing.
void WebResultModel::tickChanged(const QString& url, bool ticked) {
    for (int row = 0; row < results_.size(); ++row) {
        if (results_[row].url != url) continue;
        ticked_[row] = ticked;
        Q_EMIT dataChanged(index(row), index(row));
    }
}

int WebResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results_.size());
}

// The "No Title" and "No URL" texts are for display only. Code that needs the real URL has to take
// it from the panel's added_, as the open button does, because UrlRole can return the placeholder.
QVariant WebResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= results_.size()) return {};
    const WebSearchResult& result = results_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return result.title.isEmpty() ? QStringLiteral("No Title") : result.title;
        case UrlRole:
            return result.url.isEmpty() ? QStringLiteral("No URL") : result.url;
        case TickedRole:
            return ticked_[index.row()];
        default:
            return {};
    }
}

QSize WebResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Takes the full item rectangle, not the inset card. For a row at the origin, 52 px high,
// center().y() is 25, so the box covers y 16 to 33.
QRect WebResultDelegate::checkBoxRect(const QRect& row) {
    return QRect(row.left() + 10, row.center().y() - 9, 18, 18);
}

QRect WebResultDelegate::openRect(const QRect& row) {
    return QRect(row.right() - 8 - 26, row.center().y() - 13, 26, 26);
}

// Lays a row out from both ends: box and globe from the left, the open button from the right, and
// the text in what remains. In a row 300 px wide starting at 0 the globe ends at 53, the text
// starts at 63 and the button at 265, so the text gets 265 - 8 - 63 = 194 px.
void WebResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const bool ticked = index.data(WebResultModel::TickedRole).toBool();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(4, 2, -4, -2);
    painter->setPen(ticked ? QPen(theme::color::blue, 1.5) : QPen(Qt::NoPen));
    painter->setBrush(ticked ? QColor(0x38, 0x38, 0x38) : theme::color::grey900);
    // The 0.75 inset is half the 1.5 px pen, which keeps the whole blue border inside the card.
    painter->drawRoundedRect(QRectF(row).adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);

    // Box and button are placed from option.rect, the same rectangle editorEvent and helpEvent
    // test against. Using the inset row here would shift the drawing away from the clickable
    // areas.
    const QRect box = checkBoxRect(option.rect);
    painter->setPen(QPen(ticked ? theme::color::blue : theme::color::grey500, 1.5));
    painter->setBrush(ticked ? theme::color::blue : Qt::transparent);
    painter->drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 3, 3);
    if (ticked) {
        painter->setPen(QPen(theme::color::white, 2));
        painter->drawPolyline(QPolygonF({{box.left() + 4.0, box.center().y() + 0.0},
                                         {box.left() + 7.5, box.bottom() - 4.0},
                                         {box.right() - 3.0, box.top() + 5.0}}));
    }
    const QRectF globe(box.right() + 10, row.center().y() - 8, 16, 16);
    drawResultGlobe(*painter, globe, theme::color::lightBlue);

    const QRect open = openRect(option.rect);
    const int left = int(globe.right()) + 10;
    const int width = open.left() - 8 - left;
    QFont title = option.font;
    title.setPixelSize(13);
    title.setBold(true);
    QFont small = option.font;
    small.setPixelSize(11);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics smallMetrics(small);
    // Title, a 2 px gap and URL are centred as one block, so the top depends on both font heights.
    const int top = row.center().y() - (titleMetrics.height() + 2 + smallMetrics.height()) / 2;
    painter->setFont(title);
    painter->setPen(theme::color::white);
    painter->drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, width));
    painter->setFont(small);
    painter->setPen(theme::color::grey500);
    // Eliding in the middle keeps the start of the URL, with its host, and its end readable.
    painter->drawText(
        QRect(left, top + titleMetrics.height() + 2, width, smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        smallMetrics.elidedText(index.data(WebResultModel::UrlRole).toString(), Qt::ElideMiddle, width));
    const QRectF glyph = QRectF(open).adjusted(6, 6, -6, -6);
    painter->setPen(QPen(theme::color::grey400, 1.6));
    painter->setBrush(Qt::NoBrush);
    // The outline is left open at its upper right corner, where the arrow stroke leaves the box.
    painter->drawPolyline(QPolygonF({{glyph.center().x(), glyph.top()},
                                     {glyph.left(), glyph.top()},
                                     {glyph.left(), glyph.bottom()},
                                     {glyph.right(), glyph.bottom()},
                                     {glyph.right(), glyph.center().y()}}));
    painter->drawLine(QPointF(glyph.center().x() + 1, glyph.center().y() - 1), glyph.topRight());
    painter->restore();
}

// Only signals the row that was hit; the tick itself changes when the panel's handler calls
// setResultTicked. Acting on the release gives one signal per click, and returning true marks the
// event as handled.
bool WebResultDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Four extra pixels on each side make the target 26 by 26, the size of the open button.
        if (checkBoxRect(option.rect).adjusted(-4, -4, 4, 4).contains(at)) {
            Q_EMIT tickPressed(index.row());
            return true;
        }
        if (openRect(option.rect).contains(at)) {
            Q_EMIT openPressed(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool WebResultDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (openRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("웹브라우저에서 열기"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// --- The panel ---

WebSourcePanel::WebSourcePanel(const Texts& texts, bool collapsed, std::function<void()> onToggle,
                               QWidget* parent)
    : QWidget(parent), onToggle_(std::move(onToggle)), collapsed_(collapsed) {
    // A plain QWidget subclass paints its style sheet background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("webSourcePanel"));
    setStyleSheet(QStringLiteral(
        "#webSourcePanel { background: #181818; border-left: 1px solid #333333; }"
        "QListView { background: transparent; border: none; } QToolButton { color: white; }"
        "QPushButton#searchButton { color: white; background: #2C2C2C; border-radius: 6px; padding: 4px 8px; "
        "}"
        "QPushButton#deleteButton { color: #F44336; background: transparent; border: 1px solid #F44336;"
        " border-radius: 6px; padding: 2px 8px; }"
        "#headerBar { background: #202020; }"));
    // Only asks the host. collapsed_ stays as it is until the host calls setCollapsed, so without
    // that call the button has no visible effect.
    const auto toggle = [this] {
        if (onToggle_) onToggle_();
    };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget;
    outer->addWidget(pages_);

    auto* collapsedPage = new QWidget;
    auto* collapsedColumn = new QVBoxLayout(collapsedPage);
    collapsedColumn->setContentsMargins(4, 8, 4, 8);
    expand_ = new QToolButton;
    expand_->setObjectName(QStringLiteral("expandButton"));
    expand_->setText(QStringLiteral("‹"));
    expand_->setAutoRaise(true);
    expand_->setToolTip(texts.expandTooltip);
    connect(expand_, &QToolButton::clicked, this, toggle);
    collapsedColumn->addWidget(expand_, 0, Qt::AlignHCenter);
    collapsedColumn->addStretch();
    // The order in which pages are added matters: showPage selects them by index, 0 collapsed, 1
    // waiting, 2 content.
    pages_->addWidget(collapsedPage);

    auto* waitingPage = new QWidget;
    auto* waitingColumn = new QVBoxLayout(waitingPage);
    waitingColumn->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("headerBar"));
    bar->setFixedHeight(44);
    waitingColumn->addWidget(bar);
    waitingColumn->addStretch();
    pages_->addWidget(waitingPage);

    auto* shownPage = new QWidget;
    shownColumn_ = new QVBoxLayout(shownPage);
    shownColumn_->setContentsMargins(8, 6, 8, 8);
    shownColumn_->setSpacing(8);
    auto* header = new QHBoxLayout;
    collapse_ = new QToolButton;
    collapse_->setObjectName(QStringLiteral("collapseButton"));
    collapse_->setText(QStringLiteral("›"));
    collapse_->setAutoRaise(true);
    collapse_->setToolTip(QStringLiteral("패널 접기"));
    connect(collapse_, &QToolButton::clicked, this, toggle);
    title_ =
        theme::styledLabel(texts.title, QStringLiteral("panelTitle"), 14, true, theme::color::white, nullptr);
    // With the size hint ignored, a long title is cut short instead of forcing the panel wider.
    title_->setMinimumWidth(10);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    search_ = new QPushButton(QStringLiteral("🔍 웹 소스검색"));
    search_->setObjectName(QStringLiteral("searchButton"));
    // A QCoro task starts at once and keeps running after the returned object is dropped, so the
    // slot doesn't have to hold it.
    connect(search_, &QPushButton::clicked, this, [this] { searchWebSources(); });
    header->addWidget(collapse_);
    header->addWidget(title_, 1);
    header->addWidget(search_);
    shownColumn_->addLayout(header);

    addedSection_ = new QWidget;
    auto* addedColumn = new QVBoxLayout(addedSection_);
    addedColumn->setContentsMargins(0, 0, 0, 0);
    auto* addedHeader = new QHBoxLayout;
    addedHeading_ = theme::styledLabel(texts.addedHeading, QStringLiteral("addedHeading"), 13, true,
                                       theme::color::grey300, nullptr);
    delete_ = new QPushButton;
    delete_->setObjectName(QStringLiteral("deleteButton"));
    connect(delete_, &QPushButton::clicked, this, [this] { deleteSelectedResults(); });
    addedHeader->addWidget(addedHeading_, 1);
    addedHeader->addWidget(delete_);
    addedColumn->addLayout(addedHeader);
    model_ = new WebResultModel(this);
    auto* delegate = new WebResultDelegate(this);
    results_ = new QListView;
    results_->setModel(model_);
    results_->setItemDelegate(delegate);
    // Valid because sizeHint gives every row the same height; rows of varying height would need
    // this removed.
    results_->setUniformItemSizes(true);
    // Qt's own selection is off because ticks live in selection_.
    results_->setSelectionMode(QAbstractItemView::NoSelection);
    results_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    results_->setMouseTracking(true);
    results_->setFixedHeight(kWebSourceAddedHeight);
    addedColumn->addWidget(results_);
    // A row number is an index into added_, since showResults fills the model from that list in
    // order. The bounds check covers a row that no longer exists, and the copy keeps the result
    // independent of later changes to the list.
    connect(delegate, &WebResultDelegate::tickPressed, this, [this](int row) {
        if (row < 0 || row >= added_.size()) return;
        const WebSearchResult result = added_[row];
        setResultTicked(result, !selection_.contains(result));
    });
    connect(delegate, &WebResultDelegate::openPressed, this, [this](int row) {
        if (row >= 0 && row < added_.size()) _openWebUrl(added_[row].url);
    });
    shownColumn_->addWidget(addedSection_);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    shownColumn_->addLayout(body_, 1);
    pages_->addWidget(shownPage);

    norv::watch(this, webContentProvider,
                [this](const QList<WebPageContent>& pages) { applyProviderEmptyRule(int(pages.size())); });
    // Needs the widgets and the model created above. In a constructor the virtual resultsChanged()
    // resolves to this class's empty version, so a derived panel has to set up its own initial
    // state.
    showResults();
    showPage();
    if (!collapsed_) scheduleContent();
}

WebSourcePanel::~WebSourcePanel() = default;

// Lifts both limits that setFixedHeight put on the list, then moves the stretch from the body to
// the added section. Without the second step the body would still claim the spare height.
void WebSourcePanel::letAddedListFill() {
    results_->setMinimumHeight(0);
    results_->setMaximumHeight(QWIDGETSIZE_MAX);
    shownColumn_->setStretchFactor(addedSection_, 1);
    shownColumn_->setStretchFactor(body_, 0);
}

// The flag is tested again when the timer fires, so content can't appear on a collapsed panel.
void WebSourcePanel::scheduleContent() {
    reveal_ = norv::Timer::singleShot(std::chrono::milliseconds(kContentDelayMs), [this] {
        if (collapsed_) return;
        contentShown_ = true;
        showPage();
    });
}

// An unchanged flag returns early, so a host may repeat its state without restarting the delay.
// Collapsing 200 ms after expanding cancels the pending reveal, and the next expansion waits the
// full 450 ms again on the waiting page.
void WebSourcePanel::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    if (collapsed_) {
        reveal_.cancel();
        contentShown_ = false;
        showPage();
    } else {
        showPage();
        scheduleContent();
    }
}

void WebSourcePanel::showPage() {
    pages_->setCurrentIndex(collapsed_ ? 0 : contentShown_ ? 2 : 1);
}

// Brings the view in line with added_ and selection_; call it after changing either list. Changing
// a single tick goes through setResultTicked instead, which avoids the model reset.
void WebSourcePanel::showResults() {
    model_->setResults(added_, selection_);
    addedSection_->setVisible(!added_.isEmpty());
    delete_->setText(QStringLiteral("삭제 (%1)").arg(selection_.size()));
    delete_->setVisible(!selection_.isEmpty());
    resultsChanged();
}

// Reacts to a change of the count, not to its value: 3 to 0 clears the list, while 0 to 0 returns
// at once. During an extraction the results are listed before their pages arrive, so an empty
// provider is normal then and must not clear them. Clearing also drops results whose page was
// never extracted.
void WebSourcePanel::applyProviderEmptyRule(int pageCount) {
    if (pageCount == lastPageCount_) return;
    lastPageCount_ = pageCount;
    if (pageCount == 0 && !added_.isEmpty() && !extracting_) {
        printLine(QStringLiteral("🧹 UI 목록 초기화 (Provider 비어짐)"));
        added_.clear();
        selection_.clear();
        showResults();
    }
}

QCoro::Task<void> WebSourcePanel::searchWebSources() {
    const QPointer<WebSourcePanel> self(this);
    auto asking = WebSearchDialog::ask(this);
    const std::optional<QList<WebSearchResult>> chosen = co_await asking;
    // The panel may be destroyed while the dialog is open, so self is tested before any member is
    // used. No choice and an empty choice both end here with nothing changed.
    if (!self || !chosen || chosen->isEmpty()) co_return;
    auto adding = addSearchResults(*chosen);
    co_await adding;
}

// The list is taken by value because a coroutine keeps its own copy of such a parameter across
// suspensions; a reference could dangle after the first await.
QCoro::Task<void> WebSourcePanel::addSearchResults(QList<WebSearchResult> results) {
    const QPointer<WebSourcePanel> self(this);
    if (results.isEmpty()) co_return;
    printLine(QStringLiteral("🔍 웹 검색 결과 받음: %1개").arg(results.size()));
    for (const WebSearchResult& result : results) {
        if (result.url.isEmpty()) continue;
        // Each result is appended before the next is tested, so duplicates within one batch are
        // caught as well.
        if (added_.contains(result)) {
            printLine(QStringLiteral("    ❌ 이미 존재함"));
            continue;
        }
        added_.append(result);
        printLine(QStringLiteral("    ✅ 추가됨"));
    }
    printLine(QStringLiteral("📊 현재 총 %1개 결과").arg(added_.size()));
    // Must be set before the extraction starts, or a provider dropping to zero meanwhile would
    // wipe the results just listed.
    extracting_ = true;
    showResults();
    // Passes the whole batch, not only the new entries. Choosing a listed result again therefore
    // retries its page if the provider doesn't hold it.
    auto extracting = _extractAndAddWebContents(results);
    co_await extracting;
    if (!self) co_return;
    extracting_ = false;
    showResults();
}

// Works through the URLs one at a time and uses no panel member, so it needs no check that the
// panel still exists.
QCoro::Task<void> WebSourcePanel::_extractAndAddWebContents(QList<WebSearchResult> results) {
    WebSearchService service;
    // Taken once: a page added during the batch does not change what the batch skips.
    QSet<QString> held;
    for (const WebPageContent& page : norv::container().read(webContentProvider)) held.insert(page.url);
    for (const WebSearchResult& result : results) {
        const QString url = result.url;
        if (url.isEmpty() || held.contains(url)) {
            printLine(QStringLiteral("⏭ URL 스킵됨 (비어있음 또는 이미 존재): ") + url);
            continue;
        }
        std::exception_ptr failure;
        // The try block covers a single URL, so a failed page is logged and the loop moves on to
        // the next.
        try {
            auto extracting = service.extractWebPageContent(url);
            const WebPageContent page = co_await extracting;
            norv::container().notifier(webContentProvider).addWebContent(page);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            printLine(QStringLiteral("❌ 웹 콘텐츠 추출 실패: ") + url + QStringLiteral(", 오류: ") +
                      norv::describeError(failure));
    }
    printLine(QStringLiteral("🏁 최종 Provider 콘텐츠 개수: %1")
                  .arg(norv::container().read(webContentProvider).size()));
}

// Keeps selection_ free of duplicates, so ticking twice still counts once in the delete button's
// label. Doesn't call resultsChanged(), as the added list stays the same.
void WebSourcePanel::setResultTicked(const WebSearchResult& result, bool ticked) {
    if (ticked && !selection_.contains(result)) selection_.append(result);
    if (!ticked) selection_.removeAll(result);
    model_->tickChanged(result.url, ticked);
    delete_->setText(QStringLiteral("삭제 (%1)").arg(selection_.size()));
    delete_->setVisible(!selection_.isEmpty());
}

void WebSourcePanel::deleteSelectedResults() {
    QStringList urls;
    for (const WebSearchResult& result : selection_)
        if (!result.url.isEmpty()) urls.append(result.url);
    // The selection is copied and both lists are updated before the provider is touched, because
    // each removal can trigger applyProviderEmptyRule through the watch. With three results and
    // two ticked, one row remains and the button is hidden before the first page is removed.
    const QList<WebSearchResult> chosen = selection_;
    added_.removeIf([&](const WebSearchResult& result) { return chosen.contains(result); });
    selection_.clear();
    showResults();
    for (const QString& url : urls) norv::container().notifier(webContentProvider).removeWebContentByUrl(url);
}

// Every non-empty URL goes to _openYouTubeUrl, whatever its site. An empty one only shows a
// message, which is why the row handler passes the stored URL and not the model's placeholder.
QCoro::Task<void> WebSourcePanel::_openWebUrl(QString url) {
    if (url.isEmpty()) {
        showSnackBar(this, QStringLiteral("유효하지 않은 URL입니다"), true);
        co_return;
    }
    auto opening = _openYouTubeUrl(this, url);
    co_await opening;
}

}  // namespace app
