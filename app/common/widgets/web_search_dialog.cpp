/*
 * Runs a modal dialog that searches the web, lists the hits in rows painted by a delegate and
 * previews a hit's page in a pane that slides open beside the list. The dialog holds the search,
 * selection and viewer state; the model and delegate read it, and refresh() or refreshViewer()
 * puts a change on screen. Painting, tooltips and clicks place a row's parts through
 * resultRowGeometry, so they agree on where the parts are. Searches and fetches are coroutines
 * that check after their wait that the dialog still exists, is open and has not moved on. ask()
 * returns the ticked hits, and searchWebSources() extracts their pages into shared state.
 */
#include "app/common/widgets/web_search_dialog.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <chrono>
#include <exception>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/url_launcher_service.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "platform/async/await.h"
#include "platform/markdown/markdown_view.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

constexpr std::chrono::seconds kSearchMessageDuration{4};
const QColor kResultBackground{0x3A, 0x3A, 0x3A};
const QColor kResultBorder{0x55, 0x55, 0x55};
const QColor kResultLink{0x64, 0xB5, 0xF6};
const QColor kResultFailed{0xEF, 0x53, 0x50};

// The inner ellipse spans x 8 to 16, so it shares the centre x of 12 with the outer circle, which
// spans 3 to 21.
QIcon searchGlobeIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawEllipse(QRectF(8, 3, 8, 18));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
    });
}

QIcon openInNewIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawPolyline(
            QPolygonF{QPointF(11, 4), QPointF(4, 4), QPointF(4, 20), QPointF(20, 20), QPointF(20, 13)});
        p.drawLine(QPointF(11, 13), QPointF(20, 4));
        p.drawPolyline(QPolygonF{QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)});
    });
}

QIcon dialogCloseIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
}

// Rows are measured and painted with fonts built here; a size changed in resultRowGeometry has to
// change in paint() too, or the text no longer fits its rectangle.
QFont searchFont(int pixels, bool bold = false) {
    QFont font;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// A text cut to at most `lines` lines of `width` in `font`, the last one elided.
QString clampedLines(const QString& text, const QFont& font, int width, int lines) {
    const QFontMetrics metrics(font);
    QStringList kept;
    // Newlines and runs of blanks become single spaces, so the only line breaks in the result are
    // the ones put in below, and callers can count lines by counting newlines.
    QString rest = text.simplified();
    while (!rest.isEmpty() && int(kept.size()) < lines) {
        // The last permitted line takes all the text that is left; elidedText returns it unchanged
        // when it fits. With `lines` at 1 this is the first step and no wrapping happens.
        if (int(kept.size()) == lines - 1) {
            kept << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        int cut = int(rest.size());
        // Steps back one space at a time until the piece fits. "aaa bbb ccc" is tried at 11
        // characters, then cut at 7 to "aaa bbb", then at 3 to "aaa". A word too wide on its own
        // loses one character per step, and stopping at 1 means each line uses up some text, so
        // the outer loop ends.
        while (cut > 1 && metrics.horizontalAdvance(rest.left(cut)) > width) {
            const int space = int(rest.lastIndexOf(u' ', cut - 1));
            cut = space > 0 ? space : cut - 1;
        }
        kept << rest.left(cut);
        rest = rest.mid(cut).trimmed();
    }
    return kept.join(u'\n');
}

// The page's text, 14 px at a line height of 1.5.
void showPageText(QTextBrowser* view, const QString& text) {
    // refreshViewer() comes here on each refresh, so text already shown is left alone; setting it
    // again would throw away the reader's scroll position and text selection.
    if (view->property("shownText").toString() == text && !view->document()->isEmpty()) return;
    view->setProperty("shownText", text);
    view->document()->setDefaultFont(searchFont(14));
    view->setPlainText(text);
    QTextCursor all(view->document());
    // The line height is a property of the text blocks, which setPlainText has just made anew, so
    // it has to be merged in after the text is set.
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    all.mergeBlockFormat(format);
}

// Where the parts of a result row go, relative to its rectangle.
struct ResultRowGeometry {
    QRect frame;
    QRect checkBox;
    QRect title;
    QRect openIcon;
    QRect url;
    QRect snippet;
    QRect trailing;
    QString titleText;
    QString snippetText;
};

// The gap is part of the row's rectangle, below the frame, so a click there still belongs to the
// row; eventFilter() checks the frame to ignore it.
constexpr int kResultRowGap = 8;
constexpr int kResultPadding = 12;

// Works out a row's layout from its rectangle, the hit and whether its page failed. A failed row
// gets no tick box and no open icon: their rectangles stay null and contain no point, so hit tests
// on them fail by themselves.
ResultRowGeometry resultRowGeometry(const QRect& rect, const WebSearchResult& result, bool failed) {
    ResultRowGeometry g;
    g.frame = rect.adjusted(0, 0, 0, -kResultRowGap);
    // The extra 28 holds the 18 px tick box and a 10 px gap. In a row starting at x 0, text begins
    // at 40, or at 12 when the row has failed and shows no box.
    const int left = g.frame.left() + kResultPadding + (failed ? 0 : 28);
    if (!failed) g.checkBox = QRect(g.frame.left() + kResultPadding, g.frame.top() + kResultPadding, 18, 18);
    g.trailing = QRect(g.frame.right() - kResultPadding - 18, g.frame.center().y() - 9, 18, 18);
    // Leaves 8 px before the trailing icon and 24 px for the open icon. A 600 px row has its
    // trailing icon at 569, so an ordinary row gets 569 - 8 - 40 - 24 = 497 px of text. The floor
    // of 40 keeps the width positive in a very narrow row.
    const int textWidth = std::max(40, g.trailing.left() - 8 - left - 24);
    const QFont titleFont = searchFont(14, true);
    g.titleText = clampedLines(result.title, titleFont, textWidth, 2);
    // An empty title has no newline and still counts as one line, so the URL below keeps its
    // place.
    const int titleHeight =
        QFontMetrics(titleFont).lineSpacing() * int(std::max<qsizetype>(1, g.titleText.count(u'\n') + 1));
    g.title = QRect(left, g.frame.top() + kResultPadding, textWidth, titleHeight);
    if (!failed) g.openIcon = QRect(left + textWidth + 4, g.title.top(), 18, 18);
    const int urlHeight = QFontMetrics(searchFont(12)).lineSpacing();
    // The URL has no icon beside it, so it also takes the 24 px kept free next to the title; the
    // snippet does the same.
    g.url = QRect(left, g.title.bottom() + 4, textWidth + 24, urlHeight);
    int bottom = g.url.bottom();
    if (failed) {
        // For a failed row the snippet rectangle is the failure badge instead, sized to its label
        // plus 12 px across and 4 px down. snippetText stays empty.
        g.snippet =
            QRect(left, bottom + 6, QFontMetrics(searchFont(11)).horizontalAdvance(u"내용 추출 실패"_qs) + 12,
                  QFontMetrics(searchFont(11)).lineSpacing() + 4);
    } else {
        g.snippetText = clampedLines(result.snippet, searchFont(12), textWidth + 24, 3);
        // A hit without a snippet gets zero lines and so a rectangle of height 0.
        const qsizetype lines = g.snippetText.isEmpty() ? 0 : g.snippetText.count(u'\n') + 1;
        g.snippet =
            QRect(left, bottom + 4, textWidth + 24, QFontMetrics(searchFont(12)).lineSpacing() * int(lines));
    }
    bottom = g.snippet.bottom();
    g.frame.setBottom(std::max(bottom + kResultPadding, g.trailing.bottom() + kResultPadding));
    return g;
}

}  // namespace

// The results as rows of the list; what each row shows is read from the dialog's state.
class WebSearchResultsModel : public QAbstractListModel {
public:
    explicit WebSearchResultsModel(WebSearchDialog* dialog) : QAbstractListModel(dialog), dialog_(dialog) {}

    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(dialog_->_results.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the current results, so an index that points past them gets
        // an empty value instead of reading out of range.
        if (!index.isValid() || index.row() >= int(dialog_->_results.size())) return {};
        if (role == Qt::DisplayRole) return dialog_->_results[index.row()].title;
        if (role == Qt::ToolTipRole) return plainToolTip(dialog_->_results[index.row()].url);
        return {};
    }
    // Must be called whenever _results is cleared or replaced. The rows live in the dialog and
    // have already changed by then, so nothing stands between begin and end.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // Announces that the same rows may look different, for instance after a tick or a failed
    // fetch. An empty list is skipped because index(0) would be invalid.
    void changed() {
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
    }

private:
    WebSearchDialog* dialog_;
};

// Paints a result row: its tick box, title, open icon, URL, snippet and, at the right, the spinner of the
// page being loaded or an arrow; a row whose page could not be extracted struck out in red.
class WebSearchResultDelegate : public QStyledItemDelegate {
public:
    explicit WebSearchResultDelegate(WebSearchDialog* dialog)
        : QStyledItemDelegate(dialog), dialog_(dialog) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const WebSearchResult& result = dialog_->_results[index.row()];
        // Rows wrap their text to the viewport's present width, with a floor of 200 px for when
        // the pane is very narrow or not laid out yet.
        const int width = std::max(200, dialog_->list_->viewport()->width());
        const ResultRowGeometry g =
            resultRowGeometry(QRect(0, 0, width, 1000), result, dialog_->_failedUrls.contains(result.url));
        return {width, g.frame.height() + kResultRowGap};
    }

    // The open icon says what it does; the rest of the row shows its address.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() == QEvent::ToolTip && index.isValid() &&
            index.row() < int(dialog_->_results.size())) {
            const WebSearchResult& result = dialog_->_results[index.row()];
            const bool failed = dialog_->_failedUrls.contains(result.url);
            // The event position and option.rect are both in viewport coordinates, so they can be
            // compared directly. A failed row has no open icon and goes on to the base class,
            // which shows the model's ToolTipRole text.
            if (!failed && resultRowGeometry(option.rect, result, failed).openIcon.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), u"외부 브라우저에서 열기"_qs, view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const WebSearchResult& result = dialog_->_results[index.row()];
        const bool failed = dialog_->_failedUrls.contains(result.url);
        const ResultRowGeometry g = resultRowGeometry(option.rect, result, failed);
        // Pen, brush, font and render hint all change below; without the matching restore() they
        // would carry over into whatever the view paints next.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(failed ? QColor(kResultFailed.red(), kResultFailed.green(), kResultFailed.blue(), 90)
                         : kResultBorder);
        p->setBrush(failed ? QColor(kResultFailed.red(), kResultFailed.green(), kResultFailed.blue(), 25)
                           : kResultBackground);
        // Moving the edge in by half a pixel puts the 1 px border on pixel centres, which keeps it
        // crisp under antialiasing.
        p->drawRoundedRect(QRectF(g.frame).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (!failed) {
            // Ticks are matched by equality with the entries of _selection, so two equal hits in
            // the list show as ticked together.
            const bool ticked = dialog_->_selection.contains(result);
            p->setPen(QPen(ticked ? theme::color::blue : theme::color::grey400, 1.5));
            p->setBrush(ticked ? theme::color::blue : Qt::transparent);
            p->drawRoundedRect(QRectF(g.checkBox).adjusted(1, 1, -1, -1), 3, 3);
            if (ticked) {
                p->setPen(QPen(theme::color::white, 2));
                p->drawPolyline(QPolygonF{QPointF(g.checkBox.left() + 4, g.checkBox.center().y()),
                                          QPointF(g.checkBox.left() + 8, g.checkBox.bottom() - 4),
                                          QPointF(g.checkBox.right() - 3, g.checkBox.top() + 4)});
            }
        }
        QFont title = searchFont(14, true);
        title.setStrikeOut(failed);
        p->setFont(title);
        p->setPen(failed ? kResultFailed : theme::color::white);
        p->drawText(g.title, Qt::AlignLeft | Qt::AlignTop, g.titleText);
        if (!failed) openInNewIcon(theme::color::grey400).paint(p, g.openIcon);
        p->setFont(searchFont(12));
        p->setPen(failed ? kResultFailed : kResultLink);
        // Elides with the font set two steps above; the font has to be set on the painter before
        // its metrics are taken.
        p->drawText(g.url, Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(p->font()).elidedText(result.url, Qt::ElideRight, g.url.width()));
        if (failed) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(kResultFailed.red(), kResultFailed.green(), kResultFailed.blue(), 60));
            p->drawRoundedRect(g.snippet, 4, 4);
            p->setPen(kResultFailed);
            p->setFont(searchFont(11));
            p->drawText(g.snippet, Qt::AlignCenter, u"내용 추출 실패"_qs);
            icons::error(kResultFailed).paint(p, g.trailing);
        } else {
            p->setPen(theme::color::grey400);
            // Still uses the 12 px font set for the URL, the size the snippet was wrapped with in
            // resultRowGeometry.
            p->drawText(g.snippet, Qt::AlignLeft | Qt::AlignTop, g.snippetText);
            // An empty _loadingUrl equals no URL. The match is by address, so hits sharing the
            // loading URL all show the spinner.
            if (dialog_->_isPageLoading && dialog_->_loadingUrl == result.url) {
                p->setPen(QPen(kResultLink, 2, Qt::SolidLine, Qt::RoundCap));
                p->setBrush(Qt::NoBrush);
                // Qt measures arcs in sixteenths of a degree. Each step turns the 270 degree arc
                // by 30 degrees, so spin_ at 3 starts it at 90 degrees and 12 steps make a full
                // turn, about a second at the timer's 80 ms.
                p->drawArc(QRectF(g.trailing).adjusted(2, 2, -2, -2), (spin_ * 30) * 16, 270 * 16);
            } else {
                icons::arrowForward(theme::color::grey400).paint(p, g.trailing);
            }
        }
        p->restore();
    }

    // Turns the spinner of the page being loaded.
    void step() { ++spin_; }

private:
    WebSearchDialog* dialog_;
    int spin_ = 0;
};

// buildView() has to run before refresh(), which uses the widgets without null checks. The first
// refresh() shows the empty page and hides the selection button. Without an opener the dialog has
// no parent and takes a fixed size.
WebSearchDialog::WebSearchDialog(QWidget* opener)
    : QDialog(opener ? opener->window() : nullptr),
      opener_(opener),
      _service(std::make_shared<WebSearchService>()) {
    setModal(true);
    setWindowTitle(u"웹에서 가져오기"_qs);
    theme::applyDarkDialog(this);
    buildView();
    if (QWidget* window = opener ? opener->window() : nullptr)
        resize(int(0.7 * window->width()), int(0.8 * window->height()));
    else
        resize(900, 640);
    refresh();
}

WebSearchDialog::~WebSearchDialog() = default;

// Creates the widgets and connections once. What depends on the state, such as the current page,
// the selection button's text and the viewer's width, is left to refresh().
void WebSearchDialog::buildView() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* icon = plainLabel(this);
    icon->setPixmap(searchGlobeIcon(kResultLink).pixmap(22, 22));
    auto* title = plainLabel(u"웹에서 가져오기"_qs, this);
    title->setFont(searchFont(18, true));
    close_ = new QToolButton(this);
    close_->setIcon(dialogCloseIcon(theme::color::white));
    close_->setAutoRaise(true);
    close_->setToolTip(u"닫기"_qs);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(close_);
    column->addLayout(header);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);

    auto* searchRow = new QHBoxLayout;
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(u"검색어를 입력하세요..."_qs);
    searchButton_ = new QPushButton(u"검색"_qs, this);
    searchButton_->setMinimumWidth(72);
    // Push buttons in a QDialog are auto-default and react to Enter. The field's returnPressed
    // already starts the search, so an auto-default button here could start it a second time.
    searchButton_->setAutoDefault(false);
    // The spinner is a child of the button outside any layout, so refresh() places it over the
    // button by hand.
    searchSpinner_ = new CustomLoadingIndicator(16, theme::color::white, searchButton_);
    searchSpinner_->hide();
    searchRow->addWidget(field_, 1);
    searchRow->addWidget(searchButton_);
    column->addLayout(searchRow);
    // The returned task is dropped here; the coroutine carries on by itself, which is why it must
    // check the dialog after its wait.
    connect(field_, &QLineEdit::returnPressed, this, [this] { _performSearch(); });
    connect(searchButton_, &QPushButton::clicked, this, [this] { _performSearch(); });

    auto* panes = new QHBoxLayout;
    panes->setSpacing(0);
    auto* results = new QWidget(this);
    auto* resultsColumn = new QVBoxLayout(results);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    auto* resultsHeader = new QHBoxLayout;
    auto* resultsTitle = plainLabel(u"검색 결과"_qs, results);
    resultsTitle->setFont(searchFont(15, true));
    selectButton_ = new QPushButton(results);
    // As an auto-default button this could answer Enter pressed in the search field and close the
    // dialog with the current ticks.
    selectButton_->setAutoDefault(false);
    resultsHeader->addWidget(resultsTitle, 1);
    resultsHeader->addWidget(selectButton_);
    resultsColumn->addLayout(resultsHeader);
    connect(selectButton_, &QPushButton::clicked, this, &WebSearchDialog::_handleSelection);

    resultsPages_ = new QStackedWidget(results);
    auto* busy = new QWidget(resultsPages_);
    auto* busyLayout = new QVBoxLayout(busy);
    busyLayout->addWidget(new CustomLoadingIndicator(28, theme::color::white, busy), 0, Qt::AlignCenter);
    auto* empty = new QWidget(resultsPages_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptyIcon = plainLabel(empty);
    emptyIcon->setPixmap(icons::search(theme::color::grey500).pixmap(48, 48));
    emptyText_ = plainLabel(u"검색어를 입력하여 웹에서 정보를 찾아보세요"_qs, empty);
    emptyText_->setStyleSheet(u"color: #9E9E9E;"_qs);
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    list_ = new QListView(resultsPages_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ticks are kept in _selection in the order they were made, apart from the view's own
    // selection model, which is switched off.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Text wraps to the viewport's width, so the rows must be laid out again whenever the view
    // changes size, as when the viewer slides open.
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->setStyleSheet(u"QListView { background: transparent; }"_qs);
    model_ = new WebSearchResultsModel(this);
    auto* delegate = new WebSearchResultDelegate(this);
    list_->setModel(model_);
    list_->setItemDelegate(delegate);
    // A scroll area's mouse events arrive at its viewport, so the filter goes there and not on the
    // list itself.
    list_->viewport()->installEventFilter(this);
    list_->viewport()->setMouseTracking(true);
    // The order matters: refresh() picks these pages by number, 0 for busy, 1 for empty and 2 for
    // the list.
    resultsPages_->addWidget(busy);
    resultsPages_->addWidget(empty);
    resultsPages_->addWidget(list_);
    resultsColumn->addWidget(resultsPages_, 1);
    panes->addWidget(results, 1);
    // The spinner of the row whose page loads turns while it loads.
    auto* spinner = new QTimer(this);
    spinner->setInterval(80);
    // The timer stops itself on the first tick after loading has ended, and refresh() starts it
    // again. The captured delegate is a child of the dialog, as the timer is, so no tick outlives
    // it for long use.
    connect(spinner, &QTimer::timeout, this, [this, delegate, spinner] {
        if (!_isPageLoading) {
            spinner->stop();
            return;
        }
        delegate->step();
        list_->viewport()->update();
    });
    spinner_ = spinner;

    viewer_ = new QWidget(this);
    // The viewer starts closed at width 0. It is opened and closed by changing this fixed width,
    // not by showing and hiding it.
    viewer_->setFixedWidth(0);
    auto* viewerColumn = new QVBoxLayout(viewer_);
    viewerColumn->setContentsMargins(16, 0, 0, 0);
    auto* viewerHeader = new QHBoxLayout;
    viewerTitle_ = plainLabel(viewer_);
    viewerTitle_->setWordWrap(true);
    viewerTitle_->setFont(searchFont(15, true));
    mdButton_ = new QToolButton(viewer_);
    mdButton_->setText(u"MD"_qs);
    mdButton_->setCheckable(true);
    txtButton_ = new QToolButton(viewer_);
    txtButton_->setText(u"TXT"_qs);
    txtButton_->setCheckable(true);
    closeViewer_ = new QToolButton(viewer_);
    closeViewer_->setIcon(dialogCloseIcon(theme::color::white));
    closeViewer_->setAutoRaise(true);
    closeViewer_->setToolTip(u"닫기"_qs);
    viewerHeader->addWidget(viewerTitle_, 1);
    viewerHeader->addWidget(mdButton_);
    viewerHeader->addWidget(txtButton_);
    viewerHeader->addWidget(closeViewer_);
    viewerColumn->addLayout(viewerHeader);
    viewerUrl_ = plainLabel(viewer_);
    // The same blue as kResultLink, written out for the style sheet; a change to one needs a
    // change to the other.
    viewerUrl_->setStyleSheet(u"color: #64B5F6;"_qs);
    viewerUrl_->setFont(searchFont(12));
    viewerColumn->addWidget(viewerUrl_);
    // A click toggles a checkable button, even the active one. refreshViewer() then sets both
    // check marks from _isMarkdownView, so one of the two is always on after a click. It does not
    // loop, as setChecked() emits no clicked signal.
    connect(mdButton_, &QToolButton::clicked, this, [this] { setMarkdownView(true); });
    connect(txtButton_, &QToolButton::clicked, this, [this] { setMarkdownView(false); });
    connect(closeViewer_, &QToolButton::clicked, this, &WebSearchDialog::closeViewer);

    viewerPages_ = new QStackedWidget(viewer_);
    // The page as Markdown, in a scroller of its own: the view is as tall as its content.
    auto* scroller = new QScrollArea(viewerPages_);
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; the scroller takes ownership in setWidget() below.
    markdown_ = new norv::markdown::MarkdownView;
    norv::markdown::MarkdownStyle style;
    style.textColor = theme::color::white;
    style.linkColor = kResultLink;
    style.paragraphSize = 14;
    style.headingSizes = {20, 18, 16, 15, 14, 13};
    style.inlineCodeSize = 13;
    style.inlineCodeBackground = QColor(0x1E, 0x1E, 0x1E);
    style.codeTextColor = kResultLink;
    style.codeBlockSize = 13;
    style.codeBlockBackground = QColor(0x1E, 0x1E, 0x1E);
    style.codeHeaderBackground = QColor(0x26, 0x26, 0x26);
    style.codeBlockBorder = QColor(255, 255, 255, 40);
    style.tableBorder = QColor(255, 255, 255, 60);
    style.quoteBarColor = theme::color::grey600;
    style.colourCode = false;
    markdown_->renderer().setStyle(style);
    markdown_->setStyleSheet(u"background: transparent;"_qs);
    // Links are shown, never followed: linkActivated goes nowhere.
    scroller->setWidget(markdown_);
    scroller->setStyleSheet(
        u"QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"_qs);
    markdownFailure_ = new QWidget(viewerPages_);
    auto* failureColumn = new QVBoxLayout(markdownFailure_);
    failureColumn->setContentsMargins(0, 0, 0, 0);
    auto* notice =
        plainLabel(u"⚠ 마크다운 렌더링에 실패했습니다. 텍스트 모드로 표시됩니다."_qs, markdownFailure_);
    notice->setWordWrap(true);
    notice->setStyleSheet(u"color: #FF9800;"_qs);
    failureText_ = new QTextBrowser(markdownFailure_);
    failureText_->setFrameShape(QFrame::NoFrame);
    failureColumn->addWidget(notice);
    failureColumn->addWidget(failureText_, 1);
    text_ = new QTextBrowser(viewerPages_);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setOpenLinks(false);
    // The Markdown scroller must stay first, because _buildSafeMarkdownWrapper() selects it as
    // page 0; the other two are selected by pointer.
    viewerPages_->addWidget(scroller);
    viewerPages_->addWidget(markdownFailure_);
    viewerPages_->addWidget(text_);
    viewerColumn->addWidget(viewerPages_, 1);
    panes->addWidget(viewer_);
    column->addLayout(panes, 1);

    viewerAnimation_ = new QVariantAnimation(this);
    viewerAnimation_->setDuration(kViewerAnimationMs);
    viewerAnimation_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(viewerAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { viewer_->setFixedWidth(value.toInt()); });
}

// Takes 40 % of the opener's window, not of the dialog: a window 1000 px wide gives 400. If there
// is no opener, or it has been destroyed, the dialog's own width is used.
int WebSearchDialog::viewerTargetWidth() const {
    if (!_viewedPage) return 0;
    const QWidget* window = opener_ ? opener_->window() : nullptr;
    return int(0.4 * (window ? window->width() : width()));
}

void WebSearchDialog::animateViewer() {
    const int target = viewerTargetWidth();
    // refresh() may run several times while the pane slides. An animation already heading for this
    // width is left running, since a restart would stretch the movement out each time.
    if (viewerAnimation_->state() == QAbstractAnimation::Running &&
        viewerAnimation_->endValue().toInt() == target)
        return;
    if (viewer_->width() == target && viewerAnimation_->state() != QAbstractAnimation::Running) return;
    viewerAnimation_->stop();
    // Starts from the present width, so a change of direction does not jump: a viewer closed while
    // it is at 250 of 400 px runs from 250 back to 0.
    viewerAnimation_->setStartValue(viewer_->width());
    viewerAnimation_->setEndValue(target);
    viewerAnimation_->start();
}

// Brings the widgets in line with the state. It can be called at any time and repeatedly, so
// callers change the fields first and then call it once.
void WebSearchDialog::refresh() {
    searchButton_->setEnabled(!_isSearching);
    searchButton_->setText(_isSearching ? QString() : u"검색"_qs);
    searchSpinner_->setVisible(_isSearching);
    if (_isSearching) {
        // Fits the spinner to the button's size at this moment, as no layout does it.
        searchSpinner_->setGeometry(QRect(QPoint(0, 0), searchButton_->size()));
        resultsPages_->setCurrentIndex(0);
    } else {
        resultsPages_->setCurrentIndex(_results.isEmpty() ? 1 : 2);
    }
    selectButton_->setVisible(!_selection.isEmpty());
    selectButton_->setText(u"선택 ("_qs + QString::number(_selection.size()) + u")"_qs);
    model_->changed();
    list_->viewport()->update();
    if (_isPageLoading && !spinner_->isActive()) spinner_->start();
    refreshViewer();
}

void WebSearchDialog::refreshViewer() {
    animateViewer();
    mdButton_->setChecked(_isMarkdownView);
    txtButton_->setChecked(!_isMarkdownView);
    // When the viewer closes, its old title and text stay in place while the pane slides shut.
    if (!_viewedPage) return;
    viewerTitle_->setText(
        clampedLines(_viewedPage->title, viewerTitle_->font(), std::max(80, viewerTitle_->width()), 2));
    viewerUrl_->setText(viewerUrl_->fontMetrics().elidedText(_viewedPage->url, Qt::ElideRight,
                                                             std::max(80, viewerUrl_->width())));
    if (_isMarkdownView) {
        _buildSafeMarkdownWrapper();
    } else {
        showPageText(text_, _viewedPage->content);
        viewerPages_->setCurrentWidget(text_);
    }
}

// Needs _viewedPage to be set, which refreshViewer() checks first. A std::exception from the
// renderer leads to the failure page with the page's plain text; any other exception type passes
// through.
void WebSearchDialog::_buildSafeMarkdownWrapper() {
    try {
        // Unchanged Markdown is not set again, so refreshes that concern only the list do not
        // render the page anew.
        if (markdown_->renderer().markdown() != _viewedPage->markdown)
            markdown_->renderer().setMarkdown(_viewedPage->markdown);
        viewerPages_->setCurrentIndex(0);
    } catch (const std::exception& error) {
        printLine(u"마크다운 렌더링 실패: "_qs + norv::describeError(error));
        failureText_->setPlainText(_viewedPage->content);
        viewerPages_->setCurrentWidget(markdownFailure_);
    }
}

void WebSearchDialog::setMarkdownView(bool markdown) {
    _isMarkdownView = markdown;
    refreshViewer();
}

// With no page the target width becomes 0, so the refresh slides the pane shut.
void WebSearchDialog::closeViewer() {
    _viewedPage.reset();
    refreshViewer();
}

// Runs up to the wait at once, so the old results are gone and the busy page is up before the
// caller gets control back. A blank query changes nothing.
QCoro::Task<void> WebSearchDialog::_performSearch() {
    const QString query = field_->text().trimmed();
    if (query.isEmpty()) co_return;
    // The dialog may be deleted during the wait. After it, this pointer has to be tested before
    // any member is read.
    const QPointer<WebSearchDialog> self(this);
    const quint64 generation = ++searchGeneration_;
    // A search makes every fetch still running one of the past.
    ++fetchGeneration_;
    _isSearching = true;
    _results.clear();
    _viewedPage.reset();
    _failedUrls.clear();
    _selection.clear();
    // The fetch that set these flags is now outdated and will not clear them itself, so the search
    // has to; otherwise the page-loading state would stay on.
    _isPageLoading = false;
    _loadingUrl.reset();
    model_->reset();
    refresh();
    try {
        // This copy lives in the coroutine and keeps the service alive through the wait, even if
        // the dialog goes.
        const std::shared_ptr<WebSearchService> service = _service;
        auto searching = service->performWebSearch(query);
        QList<WebSearchResult> found = co_await searching;
        // `self` comes first because the other two conditions read the dialog. If search 1 ends
        // after search 2 has begun, it finds 1 against 2 and leaves without touching the newer
        // results.
        if (!self || closed_ || generation != searchGeneration_) co_return;
        _results = std::move(found);
        model_->reset();
        _isSearching = false;
        refresh();
    } catch (...) {
        // Holds on to the exception so that it can be thrown again below to find out its type.
        const std::exception_ptr failure = std::current_exception();
        if (!self || closed_ || generation != searchGeneration_) co_return;
        _isSearching = false;
        refresh();
        printLine(u"검색 실패: "_qs + norv::describeError(failure));
        bool rateLimited = false;
        QString message = norv::describeError(failure);
        // A WebSearchException supplies its own message and says whether the rate limit was hit;
        // any other type keeps the general description set above.
        try {
            std::rethrow_exception(failure);
        } catch (const WebSearchException& error) {
            rateLimited = error.isRateLimited();
            message = error.message;
        } catch (...) {
        }
        showSnackBar(
            this,
            rateLimited ? u"RateLimit 초과, 잠시 기다렸다가 다시 시도하세요"_qs : u"검색 실패: "_qs + message,
            theme::color::red, kSearchMessageDuration);
    }
}

// The URL is taken by value so that the coroutine owns it: the caller's hit is gone by the time
// the wait ends. A URL that has failed is not tried again until a new search clears _failedUrls.
QCoro::Task<void> WebSearchDialog::_fetchWebContent(QString url) {
    if (_failedUrls.contains(url)) co_return;
    const QPointer<WebSearchDialog> self(this);
    const quint64 generation = ++fetchGeneration_;
    // Remembered separately from the fetch number: a success matters only to the latest fetch, a
    // failure to every fetch of the current search.
    const quint64 search = searchGeneration_;
    _isPageLoading = true;
    _loadingUrl = url;
    refresh();
    try {
        const std::shared_ptr<WebSearchService> service = _service;
        auto extracting = service->extractWebPageContent(url);
        WebPageContent page = co_await extracting;
        if (!self || closed_ || generation != fetchGeneration_) co_return;
        _viewedPage = std::move(page);
        _isPageLoading = false;
        _loadingUrl.reset();
        refresh();
    } catch (...) {
        if (!self || closed_ || search != searchGeneration_) co_return;
        // The page could not be extracted whichever fetch is the latest: its row fails all the same.
        _failedUrls.insert(url);
        // Only the latest fetch may end the loading state. If row A is clicked, then row B, and A
        // fails, A turns red while B's spinner goes on.
        if (generation == fetchGeneration_) {
            _isPageLoading = false;
            _loadingUrl.reset();
        }
        refresh();
    }
}

QCoro::Task<void> WebSearchDialog::_openWebUrl(QString url, QWidget* context) {
    // Messages appear on this widget, and the pointer turns null if it is destroyed, in which case
    // they are left out.
    const QPointer<QWidget> screen(context);
    try {
        if (url.isEmpty()) {
            if (screen)
                showSnackBar(screen, u"유효하지 않은 URL입니다"_qs, theme::color::red,
                             kSearchMessageDuration);
            co_return;
        }
        // Only an http or https address goes to the browser (UrlLauncherService refuses any other).
        const QUrl parsed(url, QUrl::StrictMode);
        if (!UrlLauncherService::open(parsed)) {
            if (screen)
                showSnackBar(screen, u"URL을 열 수 없습니다: "_qs + url, theme::color::red,
                             kSearchMessageDuration);
        }
    } catch (...) {
        if (screen)
            showSnackBar(screen, u"URL 열기 오류: "_qs + norv::describeError(std::current_exception()),
                         theme::color::red, kSearchMessageDuration);
    }
    co_return;
}

// Appending keeps the order of ticking, and the check prevents duplicates. Ticking A and B, then
// unticking and ticking A again, leaves B, A.
void WebSearchDialog::_toggleResultSelection(const WebSearchResult& result, bool ticked) {
    if (ticked && !_selection.contains(result)) _selection.append(result);
    if (!ticked) _selection.removeAll(result);
    refresh();
}

void WebSearchDialog::_handleSelection() {
    printLine(u"🔥 _handleSelection 호출됨! 선택된 결과: "_qs + QString::number(_selection.size()) + u"개"_qs);
    if (closed_) return;
    printLine(u"🔍 웹 검색 결과 반환:"_qs);
    printLine(u"   선택된 결과 개수: "_qs + QString::number(_selection.size()));
    // Must be set before accept(), since ask() reads it once the dialog has answered.
    handedBack_ = _selection;
    accept();
}

// Accepting and rejecting both come through here. closed_ is set before the base class announces
// the end, so a search or fetch that resumes afterwards leaves the dialog alone, and any result
// but Accepted hands back nothing.
void WebSearchDialog::done(int result) {
    closed_ = true;
    if (result != QDialog::Accepted) handedBack_.clear();
    QDialog::done(result);
}

// A row that does not exist gives an invalid index and so an empty rectangle, which returns before
// _results is read. A failed row yields an empty rectangle too, as it has no tick box.
QRect WebSearchDialog::checkBoxRect(int row) const {
    const QRect rect = list_->visualRect(model_->index(row));
    if (rect.isEmpty() || row >= int(_results.size())) return {};
    return resultRowGeometry(rect, _results[row], _failedUrls.contains(_results[row].url)).checkBox;
}

QRect WebSearchDialog::openIconRect(int row) const {
    const QRect rect = list_->visualRect(model_->index(row));
    if (rect.isEmpty() || row >= int(_results.size())) return {};
    return resultRowGeometry(rect, _results[row], _failedUrls.contains(_results[row].url)).openIcon;
}

// Handles left-button releases on the list's viewport: the tick box toggles the hit, the open icon
// opens the browser and the rest of the frame loads the page. Returning true keeps the release
// from the list, false lets it through.
bool WebSearchDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != list_->viewport() || event->type() != QEvent::MouseButtonRelease)
        return QDialog::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint at = mouse->position().toPoint();
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid() || index.row() >= int(_results.size())) return false;
    const WebSearchResult result = _results[index.row()];
    // A row whose page could not be extracted takes no tap.
    if (_failedUrls.contains(result.url)) return true;
    // Failed rows have already returned, so the layout of an ordinary row applies.
    const ResultRowGeometry g = resultRowGeometry(list_->visualRect(index), result, false);
    if (!g.frame.contains(at)) return true;
    // The clickable area reaches 4 px beyond the box on each side, so a box at x 12 to 29 takes
    // clicks from 8 to 33, still short of the title at 40.
    if (g.checkBox.adjusted(-4, -4, 4, 4).contains(at)) {
        _toggleResultSelection(result, !_selection.contains(result));
    } else if (g.openIcon.adjusted(-3, -3, 3, 3).contains(at)) {
        _openWebUrl(result.url, this);
    } else {
        _fetchWebContent(result.url);
    }
    return true;
}

QCoro::Task<std::optional<QList<WebSearchResult>>> WebSearchDialog::ask(QWidget* opener) {
    const QPointer<WebSearchDialog> dialog(new WebSearchDialog(opener));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the dialog and returns at once, so the result has to be awaited.
    dialog->open();
    auto answering = norv::dialogAnswer(dialog.data());
    const std::optional<int> answer = co_await answering;
    // No answer: the dialog is being destroyed, and nothing of it may be read.
    if (answer != QDialog::Accepted || !dialog) co_return std::nullopt;
    co_return dialog->handedBack_;
}

QCoro::Task<int> searchWebSources(QWidget* panel) {
    const QPointer<QWidget> self(panel);
    auto asking = WebSearchDialog::ask(panel);
    const std::optional<QList<WebSearchResult>> chosen = co_await asking;
    // A dismissed dialog and an accepted one with nothing ticked both count as no pages added.
    if (!chosen || chosen->isEmpty()) co_return 0;
    WebSearchService service;
    int added = 0;
    for (const WebSearchResult& result : *chosen) {
        // Read afresh in each round, because earlier rounds, or other code running during a wait,
        // may have added pages. A hit whose URL is already held is skipped and not counted.
        const QList<WebPageContent> held = norv::container().read(webContentProvider);
        if (std::any_of(held.begin(), held.end(),
                        [&](const WebPageContent& page) { return page.url == result.url; }))
            continue;
        try {
            auto extracting = service.extractWebPageContent(result.url);
            const WebPageContent page = co_await extracting;
            norv::container().notifier(webContentProvider).addWebContent(page);
            ++added;
        } catch (...) {
            printLine(u"웹 콘텐츠 추출 실패: "_qs + result.url + u" - "_qs +
                      norv::describeError(std::current_exception()));
        }
    }
    co_return added;
}

}  // namespace app
