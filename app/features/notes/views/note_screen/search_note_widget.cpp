/*
 * Builds the search panel and paints its rows. Text typed in the field goes out through the search
 * action, and hits come back through setResults, which splits them by creator and hands each part
 * to its tab's page. A page feeds them to a SearchHitModel, and its list has a delegate paint each
 * visible row from the model's roles. The delegates compute row heights and painted positions
 * separately from the same constants and fonts, so the two must change together. Opening a hit, by
 * click or Enter, calls the open action and then the close action, after which the panel may be
 * gone.
 */
#include "app/features/notes/views/note_screen/search_note_widget.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextLayout>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/notes/views/note_screen/search_hit_model.h"

namespace app {

namespace {

constexpr int kTop = 20;
constexpr double kLeftShare = 0.14;
constexpr int kLeftGap = 25;
constexpr double kWidthShare = 0.6;
constexpr double kHeightShare = 0.7;
constexpr int kSnippetLines = 2;
constexpr int kSide = 8;          // the rows' left and right margins
constexpr int kMarkSide = 20;     // the shared mark of an own row
constexpr int kSpinnerSide = 16;  // what stands for an author still loading
constexpr int kGap = 6;           // between the lines of a shared note's item

QFont fontOf(const QFont& base, int pixelSize, bool bold) {
    QFont font = base;
    // A pixel size replaces whatever point size the base font had, so rows measure the same for
    // any base size of one family.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// One line of `text` in `font` and `color` at `box`, cut with an ellipsis when it is wider.
void drawLine(QPainter* painter, const QRect& box, const QString& text, const QFont& font,
              const QColor& color, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    painter->setFont(font);
    painter->setPen(color);
    // Measured with the font just set on the painter; another font here would cut too early or too
    // late.
    painter->drawText(box, align, QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

// An own note's row: its title, and the people mark when it is shared.
class MyNoteDelegate : public QStyledItemDelegate {
public:
    explicit MyNoteDelegate(QObject* parent)
        : QStyledItemDelegate(parent), mark_(icons::people(theme::color::blue)) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Ten pixels above and below the taller of mark and title: a title font 18 pixels high
        // gives 20 + 20 = 40. The mark counts even for notes that are not shared, so the height
        // does not depend on the row.
        return {option.rect.width(), 2 * 10 + std::max(kMarkSide, QFontMetrics(titleFont(option)).height())};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view paints its rows with one painter, so the font and pen set here must not leak
        // into the next row.
        painter->save();
        const QRect box = option.rect.adjusted(kSide, 10, -kSide, -10);
        QRect title = box;
        if (index.data(SearchHitModel::SharedRole).toBool()) {
            const QRect mark = markRect(option.rect);
            mark_.paint(painter, mark);
            // The title ends short of the mark, so a long one is elided instead of running under
            // it.
            title.setRight(mark.left() - kSide);
        }
        drawLine(painter, title, index.data(Qt::DisplayRole).toString(), titleFont(option),
                 theme::color::text);
        painter->restore();
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        // The hit area comes from the same markRect as the painting, so the tip appears just over
        // the visible mark. Elsewhere the base class decides.
        if (event->type() == QEvent::ToolTip && index.data(SearchHitModel::SharedRole).toBool() &&
            markRect(option.rect).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), SearchNoteWidget::sharedMarkTip(), view);
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    static QFont titleFont(const QStyleOptionViewItem& option) { return fontOf(option.font, 15, false); }
    static QRect markRect(const QRect& row) {
        // QRect::right() is the last pixel inside, hence the + 1. In a row spanning 0 to 299 the
        // mark starts at 299 - 8 - 20 + 1 = 272 and ends at 291, leaving 8 pixels to the edge.
        return {row.right() - kSide - kMarkSide + 1, row.center().y() - kMarkSide / 2, kMarkSide, kMarkSide};
    }

    QIcon mark_;
};

// Another user's shared note: its title, two lines of its text, and who wrote it with its creation day
// (a spinner while the profile loads), above a divider.
class SharedNoteDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const Fonts fonts(option.font);
        // The sum follows paint from top to bottom: margin, title, snippet, author and one pixel
        // for the divider. Two snippet lines are reserved even when the text is short or empty,
        // which keeps the rows equally high.
        return {option.rect.width(), 10 + QFontMetrics(fonts.title).height() + kGap +
                                         kSnippetLines * QFontMetrics(fonts.snippet).lineSpacing() + kGap +
                                         authorHeight(fonts) + kGap + 1};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        // Smooths the round avatar and the slanted spokes drawn further down.
        painter->setRenderHint(QPainter::Antialiasing);
        const Fonts fonts(option.font);
        // There is no bottom margin, because the divider takes the last pixel row of the item.
        const QRect box = option.rect.adjusted(kSide, 10, -kSide, 0);
        int y = box.top();
        const int titleHeight = QFontMetrics(fonts.title).height();
        drawLine(painter, QRect(box.left(), y, box.width(), titleHeight),
                 index.data(Qt::DisplayRole).toString(), fonts.title, theme::color::text);
        y += titleHeight + kGap;
        // The height of 0 is harmless: paintSnippet reads only the left, top and width of its box.
        paintSnippet(painter, QRect(box.left(), y, box.width(), 0),
                     index.data(SearchHitModel::SnippetRole).toString(), fonts.snippet);
        // Moves on by both lines whether or not they were filled, so the author stands at the same
        // height in each row.
        y += kSnippetLines * QFontMetrics(fonts.snippet).lineSpacing() + kGap;
        paintAuthor(painter, QRect(box.left(), y, box.width(), authorHeight(fonts)), index, fonts);
        y += authorHeight(fonts) + kGap;
        painter->setPen(theme::color::grey300);
        painter->drawLine(box.left(), y, box.right(), y);
        painter->restore();
    }

private:
    struct Fonts {
        // sizeHint and paint both build their fonts here from the option's font, which is what
        // keeps measured and painted heights equal.
        explicit Fonts(const QFont& base)
            : title(fontOf(base, 17, true)),
              snippet(fontOf(base, 13, false)),
              name(fontOf(base, 14, true)),
              small(fontOf(base, 12, false)) {}
        QFont title, snippet, name, small;
    };

    static int authorHeight(const Fonts& fonts) {
        // The taller of the avatar and the name over the email decides, so neither is clipped with
        // a large font.
        return std::max(2 * theme::size::smallAvatarRadius,
                        QFontMetrics(fonts.name).height() + QFontMetrics(fonts.small).height());
    }

    // At most two lines, the second cut with an ellipsis when the text goes on.
    static void paintSnippet(QPainter* painter, const QRect& box, const QString& text, const QFont& font) {
        if (text.isEmpty()) return;
        painter->setFont(font);
        painter->setPen(theme::color::grey700);
        const QFontMetrics metrics(font);
        // The layout serves only to find where the first line breaks; the text itself is drawn by
        // drawText. Lines may be created only between beginLayout and endLayout.
        QTextLayout layout(text, font);
        layout.beginLayout();
        int y = box.top();
        for (int line = 0; line < kSnippetLines; ++line) {
            QTextLine piece = layout.createLine();
            // The text ended on the line before, so a one-line snippet stops here.
            if (!piece.isValid()) break;
            // The width must be set before textLength is read, as it determines where the line
            // breaks.
            piece.setLineWidth(box.width());
            const bool last = line == kSnippetLines - 1;
            // The first line shows just its own stretch. The last takes all the remaining text, so
            // that elidedText sees the overflow: if the first line holds 45 of 80 characters, the
            // second elides the other 35 to the width.
            const QString shown =
                last ? metrics.elidedText(text.mid(piece.textStart()), Qt::ElideRight, box.width())
                     : text.mid(piece.textStart(), piece.textLength());
            // A point given to drawText is the baseline, so the ascent is added to the line's top.
            painter->drawText(QPoint(box.left(), y + metrics.ascent()), shown);
            y += metrics.lineSpacing();
        }
        layout.endLayout();
    }

    static void paintAuthor(QPainter* painter, const QRect& line, const QModelIndex& index,
                            const Fonts& fonts) {
        // Only a shown author goes past this switch. Loading and failure return early, so the
        // creation day is missing from those rows too.
        switch (index.data(SearchHitModel::AuthorStatusRole).toInt()) {
            case SearchHitModel::AuthorLoading:
                paintSpinner(painter, QRect(line.left(), line.center().y() - kSpinnerSide / 2, kSpinnerSide,
                                            kSpinnerSide));
                return;
            case SearchHitModel::AuthorFailed:
                drawLine(painter, line, SearchNoteWidget::authorErrorText(), fonts.small, theme::color::red);
                return;
            default:
                break;
        }
        const int diameter = 2 * theme::size::smallAvatarRadius;
        const QRect circle(line.left(), line.center().y() - diameter / 2, diameter, diameter);
        paintAvatar(painter, circle, index.data(SearchHitModel::AuthorPictureRole).value<QPixmap>());

        const QString day = index.data(SearchHitModel::DayRole).toString();
        const int dayWidth = QFontMetrics(fonts.small).horizontalAdvance(day);
        // The day takes its width first, flush with the right edge; the name and email get what is
        // left.
        drawLine(painter, QRect(line.right() - dayWidth + 1, line.top(), dayWidth, line.height()), day,
                 fonts.small, theme::color::grey600, Qt::AlignRight | Qt::AlignVCenter);
        const int nameHeight = QFontMetrics(fonts.name).height();
        const int emailHeight = QFontMetrics(fonts.small).height();
        const int left = circle.right() + 1 + kSide;
        // Stops at least kSide pixels before the day, so long names and addresses are elided
        // rather than painted over it.
        const int width = line.right() - dayWidth - kSide - left;
        // Name and email are centred as one block, which lines them up with the avatar when the
        // row is taller than the text.
        const int top = line.center().y() - (nameHeight + emailHeight) / 2;
        drawLine(painter, QRect(left, top, width, nameHeight),
                 index.data(SearchHitModel::AuthorNameRole).toString(), fonts.name, theme::color::text);
        drawLine(painter, QRect(left, top + nameHeight, width, emailHeight),
                 index.data(SearchHitModel::AuthorEmailRole).toString(), fonts.small, theme::color::grey600);
    }

    // The picture cropped to the circle, or the person symbol while there is none.
    static void paintAvatar(QPainter* painter, const QRect& circle, const QPixmap& picture) {
        QPainterPath round;
        round.addEllipse(QRectF(circle));
        // Filled before the picture is drawn, so transparent parts of an avatar show grey.
        painter->fillPath(round, theme::color::grey300);
        if (picture.isNull()) {
            const int side = circle.width() / 2;
            // QRect::center() rounds down for even sizes, which the + 1 makes up for. In a circle
            // of 32 from 0 the centre is 15 and the symbol is 16 wide, so it starts at 15 - 8 + 1
            // = 8 with 8 pixels on either side.
            painter->drawPixmap(circle.center().x() - side / 2 + 1, circle.center().y() - side / 2 + 1,
                                icons::person(side, theme::color::avatarText, false));
            return;
        }
        // The shorter side is fitted to the circle and the longer one overflows evenly. A 200 by
        // 100 picture in a circle of 32 becomes 64 by 32 and is drawn 16 pixels left of the
        // circle, its ends clipped away.
        const QPixmap scaled =
            picture.scaled(circle.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // The clip has to be undone before returning, or the day, name and email drawn next would
        // be cut to the circle.
        painter->save();
        painter->setClipPath(round);
        painter->drawPixmap(circle.left() + (circle.width() - scaled.width()) / 2,
                            circle.top() + (circle.height() - scaled.height()) / 2, scaled);
        painter->restore();
    }

    // The loading indicator's spokes, standing still.
    static void paintSpinner(QPainter* painter, const QRect& box) {
        // For the 16 pixel box the radius is 8, a spoke is 1.6 wide, and it runs from 8 down to
        // 3.6 pixels from the centre.
        const double radius = box.width() / 2.0;
        const double spokeWidth = radius / 5.0;
        const double inner = radius * 0.45;
        const QColor base = CustomLoadingIndicator::defaultColor();
        painter->save();
        // The QRectF centre is exact, while that of a QRect is rounded to a whole pixel and would
        // put the spokes off centre.
        painter->translate(QRectF(box).center());
        for (int i = 0; i < CustomLoadingIndicator::kSpokes; ++i) {
            QColor c = base;
            // Fades evenly from full opacity at the first spoke to 15 % of it at the last.
            c.setAlphaF(base.alphaF() * (1.0 - 0.85 * i / double(CustomLoadingIndicator::kSpokes - 1)));
            QPainterPath spoke;
            spoke.addRoundedRect(QRectF(-spokeWidth / 2, -radius, spokeWidth, radius - inner), spokeWidth / 2,
                                 spokeWidth / 2);
            painter->fillPath(spoke, c);
            // Turns anticlockwise, so each fainter spoke lies behind the one before it, as in a
            // wheel moving clockwise.
            painter->rotate(-360.0 / CustomLoadingIndicator::kSpokes);
        }
        painter->restore();
    }
};

// A tab's list, its rows inset from the panel's sides.
class HitList : public QListView {
public:
    // setViewportMargins is protected in the scroll area, so a subclass is needed to call it.
    explicit HitList(QWidget* parent) : QListView(parent) { setViewportMargins(kSide, 4, kSide, 4); }
};

}  // namespace

// One tab's hits, or its empty text: a list view painting the rows it shows, whatever the number of hits.
class SearchResultPage : public QStackedWidget {
public:
    SearchResultPage(const QString& name, const QString& listName, const QString& emptyText,
                     QStyledItemDelegate* delegate, std::function<void(const QString& noteId)> open,
                     QWidget* parent)
        : QStackedWidget(parent) {
        setObjectName(name);
        auto* empty = theme::styledLabel(emptyText, name + QStringLiteral("Empty"), 14, false,
                                         theme::color::grey600, this);
        empty->setAlignment(Qt::AlignCenter);
        model_ = new SearchHitModel(this);
        list_ = new HitList(this);
        list_->setObjectName(listName);
        list_->setFrameShape(QFrame::NoFrame);
        // The view then measures one row and applies it to all, instead of asking for each of
        // thousands. This holds as long as both delegates' sizeHint ignores the index.
        list_->setUniformItemSizes(true);
        list_->setSelectionMode(QAbstractItemView::NoSelection);
        list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A click on a row leaves the focus in the search field, so typing and Enter keep working.
        list_->setFocusPolicy(Qt::NoFocus);
        list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->viewport()->setCursor(Qt::PointingHandCursor);
        // A view does not own its delegate; the list becomes its parent and frees it.
        delegate->setParent(list_);
        list_->setItemDelegate(delegate);
        list_->setModel(model_);
        connect(list_, &QListView::clicked, this, [open = std::move(open)](const QModelIndex& index) {
            // The id is taken out of the model as a string of its own before open runs, so it does
            // not depend on the index afterwards.
            open(index.data(SearchHitModel::NoteIdRole).toString());
        });
        // The order matters: showNotes picks index 0 for the empty text and index 1 for the list.
        addWidget(empty);
        addWidget(list_);
    }

    void showNotes(QList<NoteModel> notes, bool replace) {
        if (replace) {
            model_->reset(std::move(notes));
            // New hits start at the top; appended ones leave the user's scroll position alone.
            list_->scrollToTop();
        } else {
            model_->append(std::move(notes));
        }
        // Decided from the rows now held, not from the piece just given. A tab whose first piece
        // was empty shows its empty text until a later piece brings a hit.
        setCurrentIndex(model_->rowCount() == 0 ? 0 : 1);
    }

    const SearchHitModel& hits() const { return *model_; }
    QListView* list() const { return list_; }

private:
    SearchHitModel* model_;
    QListView* list_;
};

SearchNoteWidget::SearchNoteWidget(const QString& query, Actions actions, const QList<NoteModel>& results,
                                   QString currentUserId, QWidget* parent)
    : QFrame(parent), actions_(std::move(actions)), currentUserId_(std::move(currentUserId)) {
    setObjectName(QStringLiteral("searchNoteWidget"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#searchNoteWidget { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(theme::css(theme::color::white), theme::css(theme::color::grey300)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setPlaceholderText(QStringLiteral("Search notes..."));
    field_->addAction(icons::search(theme::color::grey600), QLineEdit::LeadingPosition);
    QAction* clear = field_->addAction(icons::clear(theme::color::grey600), QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("searchClearAction"));
    // Set before textChanged is connected, so restoring the query does not start a search for it.
    field_->setText(query);
    // Every change of the text searches, the clearing one included.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { actions_.search(text); });
    // Clearing works through the field, whose textChanged then searches for the empty text.
    connect(clear, &QAction::triggered, field_, &QLineEdit::clear);
    header->addWidget(field_, 1);
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("searchCloseButton"));
    close_->setToolTip(QStringLiteral("Close"));
    close_->setIcon(icons::clear(theme::color::text));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, [this] { actions_.close(); });
    header->addWidget(close_);
    column->addLayout(header);

    // Opening a hit closes the panel, which then goes: nothing of this widget is touched after the two.
    const auto open = [open = actions_.open, close = actions_.close](const QString& noteId) {
        open(noteId);
        close();
    };
    mine_ = new SearchResultPage(QStringLiteral("myNotesPage"), QStringLiteral("myNotesList"),
                                 QStringLiteral("No My Notes Found"), new MyNoteDelegate(this), open, this);
    shared_ = new SearchResultPage(QStringLiteral("sharedNotesPage"), QStringLiteral("sharedNotesList"),
                                   QStringLiteral("No Shared Notes Found"), new SharedNoteDelegate(this),
                                   open, this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("searchTabs"));
    tabs_->addTab(mine_, QStringLiteral("✅  My Notes"));
    tabs_->addTab(shared_, QStringLiteral("✅  Shared Notes"));
    column->addWidget(tabs_, 1);
    // Comes last because it fills the two pages. With `kept` left at 0 it replaces their empty
    // content, and the hits count as complete until the screen says otherwise.
    setResults(results);
}

void SearchNoteWidget::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        actions_.close();
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QFrame::keyPressEvent(event);
        return;
    }
    // Accepted even when nothing opens, so Enter does not travel on to the widgets behind the
    // panel.
    event->accept();
    // The cast relies on the tabs holding nothing but SearchResultPage widgets, which are added in
    // the constructor.
    const auto* page = static_cast<const SearchResultPage*>(tabs_->currentWidget());
    // While hits still arrive, the one shown may not stay the only one.
    if (!complete_ || page->hits().count() != 1) return;
    // As a tap on the hit: the panel closes and goes, so nothing of it is touched after the two.
    const auto open = actions_.open;
    // Held in locals, as `open` is, so that it can still be called if opening the hit has already
    // removed the panel.
    const auto close = actions_.close;
    open(page->hits().noteAt(0).id.value_or(QString()));
    close();
}

void SearchNoteWidget::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // Typing goes into the search, never into the note behind the panel.
    field_->setFocus(Qt::OtherFocusReason);
}

void SearchNoteWidget::setResults(const QList<NoteModel>& results, qsizetype kept, bool complete) {
    complete_ = complete;
    // Hits kept from what this panel was given are not split again; anything else starts afresh.
    if (kept != given_ || kept > results.size()) kept = 0;
    // Set only after the comparison above, which needs the count of the previous call. After 50
    // hits, a list of 120 with `kept` 50 appends hits 50 to 119; with `kept` 40 it would replace
    // everything.
    given_ = results.size();
    // Read without detaching: the state's list is shared, and a deep copy of ten thousand hits is felt.
    // Each list is sized once: one that grows is copied each time.
    const qsizetype own = std::count_if(results.begin() + kept, results.end(), [this](const NoteModel& note) {
        return note.creator == currentUserId_;
    });
    QList<NoteModel> mine, others;
    mine.reserve(own);
    // What is new and not the user's own: 120 hits, 50 kept and 30 own leave 40.
    others.reserve(results.size() - kept - own);
    for (qsizetype i = kept; i < results.size(); ++i) {
        const NoteModel& note = results[i];
        (note.creator == currentUserId_ ? mine : others).append(note);
    }
    // Both pages are called even with an empty part: on a replacement this clears a tab without
    // hits, and on an append it changes nothing.
    mine_->showNotes(std::move(mine), kept == 0);
    shared_->showNotes(std::move(others), kept == 0);
}

QListView* SearchNoteWidget::myNotesList() const {
    return mine_->list();
}

QListView* SearchNoteWidget::sharedNotesList() const {
    return shared_->list();
}

QString SearchNoteWidget::sharedMarkTip() {
    return QStringLiteral("Shared Note");
}

QString SearchNoteWidget::authorErrorText() {
    return QStringLiteral("Error loading user data");
}

QRect SearchNoteWidget::placement(double slide, QSize window) {
    // A window of 1000 by 800 at slide 0 gives a left edge of 140 + 25 = 165, a top of 20 and a
    // size of 600 by 560. A slide of 200 moves the left edge to 365 and leaves the size as it is.
    return QRect(qRound(slide + kLeftShare * window.width() + kLeftGap), kTop,
                 qRound(kWidthShare * window.width()), qRound(kHeightShare * window.height()));
}

void SearchNoteWidget::place(double slide) {
    // The size comes from the top-level window, but the position counts in the parent's
    // coordinates. The panel does not follow a resize by itself, so the caller places it again.
    setGeometry(placement(slide, window()->size()));
}

QString SearchNoteWidget::extractPlainText(const QJsonValue& content) {
    if (!content.isArray()) return {};
    QString text;
    for (const QJsonValue& operation : content.toArray()) {
        // One entry that is no operation map makes the whole content unreadable.
        if (!operation.isObject()) return {};
        const QJsonValue insert = operation.toObject().value(QStringLiteral("insert"));
        // An insert that is missing or not a string, such as an embedded object, adds nothing but
        // does not spoil the rest.
        if (insert.isString()) text += insert.toString();
    }
    static const QRegularExpression lineFeeds(QStringLiteral("\n+"));
    // Trimming comes after the replacement, so line feeds at either end leave no blank. "Title",
    // two line feeds, "Body" and a final line feed become "Title Body".
    return text.replace(lineFeeds, QStringLiteral(" ")).trimmed();
}

QString SearchNoteWidget::snippetOf(const QString& plainText) {
    // A text of exactly 80 stays whole, while one of 81 becomes 80 plus the three dots, 83 in all.
    // The length counts UTF-16 units, as QString does.
    if (plainText.size() <= kSnippetChars) return plainText;
    return plainText.left(kSnippetChars) + QStringLiteral("...");
}

void SearchNoteWidget::mousePressEvent(QMouseEvent* event) {
    // The default handler would ignore the press, and Qt would then offer it to the parent.
    event->accept();
}

}  // namespace app
