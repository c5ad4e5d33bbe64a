#include "app/features/board/views/board_grid.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <ranges>

#include "app/common/backend_time.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/utils/common_ends.h"
#include "app/features/board/views/board_card_data.h"
#include "app/features/board/views/board_preview.h"
#include "app/features/board/views/time_utils.h"
#include "platform/async/background.h"

namespace app {

namespace {

constexpr int kCardGap = 10;
constexpr double kCardAspect = 1.65;

QFont cardFont(int pixels, bool bold) {
    QFont font = theme::defaultFont();
    font.setPixelSize(std::max(pixels, 6));
    font.setBold(bold);
    return font;
}

}  // namespace

QString elidedCardText(const QString& text, const QFont& font, int width) {
    // User text: plain, on one line.
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QChar::LineSeparator, QLatin1Char(' '))
        .replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    const QFontMetrics metrics(font);
    const int room = std::max(0, width);
    // Eliding shapes the whole text, and a post's body is long: a head of it wider than the box is cut the
    // same. Tried first is a head of as many characters as glyphs half the line's height wide fill the box
    // (most text is wider), then one for glyphs an eighth as wide; should that fit too (narrow marks), the
    // whole text is cut.
    for (const int perLine : {2, 8}) {
        const qsizetype most = qsizetype(room) * perLine / std::max(1, metrics.height()) + 16;
        if (flat.size() <= most) break;
        const qsizetype cut = flat.at(most).isLowSurrogate() ? most - 1 : most;
        const QString head = flat.left(cut);
        QString shown = metrics.elidedText(head, Qt::ElideRight, room);
        if (shown != head) return shown;
    }
    return metrics.elidedText(flat, Qt::ElideRight, room);
}

namespace {

// Keeps `line` as `text` on one line, cut with an ellipsis to `width`; laid out again only when either
// changed. Lines many cards show alike (a gallery, an author, an age, a count) are taken from `alike`, where
// they are laid out once for all cards.
void setCardLine(BoardCardLine& line, const QString& text, const QFont& font, int width,
                 BoardCardLines* alike = nullptr) {
    if (line.width == width && line.source == text) return;
    line.source = text;
    line.width = width;
    if (alike) {
        if (const auto kept = alike->find(text, &font, width)) {
            line.shown = *kept;
            return;
        }
    }
    line.shown = QStaticText(elidedCardText(text, font, width));
    line.shown.setTextFormat(Qt::PlainText);
    line.shown.setPerformanceHint(QStaticText::AggressiveCaching);
    line.shown.prepare(QTransform(), font);
    if (alike) alike->keep(text, &font, width, line.shown);
}

// A line kept by setCardLine, centred in `box` from top to bottom, at its left or right.
void drawCardLine(QPainter& painter, const QRect& box, const BoardCardLine& line, const QFont& font,
                  const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
    painter.setFont(font);
    painter.setPen(color);
    const QSizeF size = line.shown.size();
    const double x = (align & Qt::AlignRight) ? box.right() + 1 - size.width() : box.left();
    painter.drawStaticText(QPointF(x, box.top() + (box.height() - size.height()) / 2), line.shown);
}

void drawCardBubble(QPainter& painter, const QRectF& box) {
    painter.setPen(QPen(theme::color::grey700, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(0, 0, 0, -box.height() * 0.2), 3, 3);
}

void drawCardSpinner(QPainter& painter, const QRect& box) {
    painter.setPen(QPen(theme::color::grey400, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRect(box.topLeft(), QSize(10, 10)), 0, 270 * 16);
}

}  // namespace

std::optional<QStaticText> BoardCardLines::find(const QString& text, const QFont* font, int width) const {
    const auto kept = lines_.constFind(Key{text, font, width});
    if (kept == lines_.cend()) return std::nullopt;
    return *kept;
}

void BoardCardLines::keep(const QString& text, const QFont* font, int width, const QStaticText& shown) {
    // Ages and counts go on changing: the kept lines are let go of all together now and then.
    constexpr qsizetype kMost = 512;
    if (lines_.size() >= kMost) lines_.clear();
    lines_.insert(Key{text, font, width}, shown);
}

BoardListModel::BoardListModel(QObject* parent) : QAbstractListModel(parent) {}

namespace {

// Rows hold the same post when their ids match; a post not stored yet matches none.
bool samePost(const BoardModel& a, const BoardModel& b) {
    return a.id && b.id && *a.id == *b.id;
}

// Whether a card of `a` reads as one of `b`. Rows a stream kept share their data, which compares at once.
bool sameCard(const BoardModel& a, const BoardModel& b) {
    return a.id == b.id && a.title == b.title && a.boardName == b.boardName && a.content == b.content &&
           a.creatorId == b.creatorId && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt &&
           a.likeCount == b.likeCount && a.isAnonymous == b.isAnonymous && a.anonymousName == b.anonymousName;
}

// Whether the posts of `a` from `from` on are those of `b` from `to` on, `count` of them.
bool samePosts(const QList<BoardModel>& a, qsizetype from, const QList<BoardModel>& b, qsizetype to,
               qsizetype count) {
    for (qsizetype i = 0; i < count; ++i)
        if (!samePost(a[from + i], b[to + i])) return false;
    return true;
}

}  // namespace

namespace {

// Lists of fewer posts are compared, and let go of, on the GUI thread: handing them over costs more.
constexpr qsizetype kLeastComparedAway = 1024;

}  // namespace

BoardListChanges boardListChanges(const QList<BoardModel>& before, const QList<BoardModel>& after) {
    using Kind = BoardListChanges::Kind;
    const qsizetype oldCount = before.size();
    const qsizetype newCount = after.size();
    BoardListChanges changes;
    // The posts both lists begin and end with; between them, what was inserted, removed or moved.
    const auto [head, tail] = commonEnds(before, after, samePost);
    changes.head = head;
    changes.oldMiddle = oldCount - head - tail;
    changes.newMiddle = newCount - head - tail;
    const qsizetype oldMiddle = changes.oldMiddle;
    const qsizetype newMiddle = changes.newMiddle;
    const auto keep = [&](qsizetype from, qsizetype to, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            if (!sameCard(before[from + i], after[to + i])) changes.changed.append(to + i);
    };
    keep(0, 0, head);
    keep(oldCount - tail, newCount - tail, tail);

    if (oldMiddle == 0 && newMiddle == 0) {
        changes.kind = Kind::InPlace;
    } else if (oldMiddle == 0) {
        changes.kind = Kind::Inserted;
    } else if (newMiddle == 0) {
        changes.kind = Kind::Removed;
    } else if (oldMiddle == newMiddle && oldMiddle > 1 &&
               samePost(before[head], after[head + newMiddle - 1]) &&
               samePosts(before, head + 1, after, head, oldMiddle - 1)) {
        // One post moved down past the others.
        changes.kind = Kind::MovedDown;
        keep(head, head + newMiddle - 1, 1);
        keep(head + 1, head, oldMiddle - 1);
    } else if (oldMiddle == newMiddle && oldMiddle > 1 &&
               samePost(before[head + oldMiddle - 1], after[head]) &&
               samePosts(before, head, after, head + 1, oldMiddle - 1)) {
        // One post moved up past the others.
        changes.kind = Kind::MovedUp;
        keep(head + oldMiddle - 1, head, 1);
        keep(head, head + 1, oldMiddle - 1);
    } else {
        changes.kind = Kind::Reset;
        changes.changed.clear();
    }
    std::sort(changes.changed.begin(), changes.changed.end());
    return changes;
}

BoardListModel::~BoardListModel() {
    *alive_ = false;
}

void BoardListModel::setPosts(QList<BoardModel> posts) {
    if (!comparing_ &&
        (posts_.isEmpty() || posts.isEmpty() || std::max(posts_.size(), posts.size()) < kLeastComparedAway)) {
        const BoardListChanges changes = boardListChanges(posts_, posts);
        show(std::move(posts), changes);
        return;
    }
    waiting_ = std::move(posts);
    if (!comparing_) auto comparing = compareWaiting();
}

QCoro::Task<void> BoardListModel::compareWaiting() {
    comparing_ = true;
    const std::shared_ptr<bool> alive = alive_;
    while (waiting_) {
        QList<BoardModel> next = *std::exchange(waiting_, std::nullopt);
        std::optional<BoardListChanges> changes;
        try {
            auto comparing =
                norv::runInBackground([before = posts_, next] { return boardListChanges(before, next); });
            changes = co_await comparing;
        } catch (...) {
            // The pool dropped the work (the process is ending): the list is compared here instead.
        }
        if (!*alive) co_return;
        if (!changes) changes = boardListChanges(posts_, next);
        show(std::move(next), *changes);
    }
    comparing_ = false;
}

void BoardListModel::show(QList<BoardModel> posts, const BoardListChanges& changes) {
    using Kind = BoardListChanges::Kind;
    const qsizetype head = changes.head;
    // The shown list may hold the last reference to thousands of posts: they are let go of on the pool.
    const auto take = [&] {
        QList<BoardModel> shown = std::exchange(posts_, std::move(posts));
        if (shown.size() >= kLeastComparedAway) norv::releaseInBackground(std::move(shown));
    };
    // The posts stay in their rows only when nothing was inserted, removed or moved.
    if (changes.kind != Kind::InPlace) rows_.reset();
    switch (changes.kind) {
        case Kind::InPlace:
            take();
            break;
        case Kind::Inserted:
            beginInsertRows(QModelIndex(), int(head), int(head + changes.newMiddle - 1));
            take();
            endInsertRows();
            break;
        case Kind::Removed:
            beginRemoveRows(QModelIndex(), int(head), int(head + changes.oldMiddle - 1));
            take();
            endRemoveRows();
            break;
        case Kind::MovedDown:
            beginMoveRows(QModelIndex(), int(head), int(head), QModelIndex(), int(head + changes.oldMiddle));
            take();
            endMoveRows();
            break;
        case Kind::MovedUp:
            beginMoveRows(QModelIndex(), int(head + changes.oldMiddle - 1), int(head + changes.oldMiddle - 1),
                          QModelIndex(), int(head));
            take();
            endMoveRows();
            break;
        case Kind::Reset:
            beginResetModel();
            take();
            endResetModel();
            break;
    }
    // Each run of neighbouring changed rows is announced as one range.
    const QList<qsizetype>& changed = changes.changed;
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype last = i;
        while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1) ++last;
        emit dataChanged(index(int(changed[i])), index(int(changed[last])));
        i = last + 1;
    }
    emit postsShown();
}

int BoardListModel::rowOf(const QString& id) const {
    if (!rows_) {
        rows_.emplace();
        rows_->reserve(posts_.size());
        for (int row = 0; row < posts_.size(); ++row)
            if (posts_[row].id) rows_->insert(*posts_[row].id, row);
    }
    return rows_->value(id, -1);
}

int BoardListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(posts_.size());
}

QVariant BoardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= posts_.size()) return {};
    if (role == Qt::DisplayRole) return posts_[index.row()].title;
    return {};
}

BoardCardLayout::BoardCardLayout(const QRect& c) : card(c) {
    const int w = c.width();
    titleSize = int(w * 0.04);
    nameSize = int(w * 0.035);
    smallSize = int(w * 0.03);
    const int pad = std::max(8, w / 30);
    const int radius = int(w * 0.05);
    const QRect inner = c.adjusted(pad, pad, -pad, -pad);
    avatar = QRect(inner.topLeft(), QSize(2 * radius, 2 * radius));
    const int textLeft = avatar.right() + pad;
    header = QRect(textLeft, inner.top(), inner.right() - textLeft - 24, radius);
    author = QRect(textLeft, inner.top() + radius, inner.right() - textLeft, radius);
    int y = avatar.bottom() + pad;
    title = QRect(inner.left(), y, inner.width(), titleSize * 2);
    y = title.bottom() + pad / 2;
    preview = QRect(inner.left(), y, inner.width(), nameSize * 2);
    const int bar = std::max(24, smallSize * 3);
    const QRect bottom(inner.left(), inner.bottom() - bar, inner.width(), bar);
    likeButton = QRect(bottom.left(), bottom.top(), bottom.width() / 3, bar);
    comments = QRect(likeButton.right() + 1, bottom.top(), bottom.width() / 3, bar);
    share = QRect(comments.right() + 1, bottom.top(), bottom.right() - comments.right(), bar);
    close = QRect(c.right() - 28, c.top() + 4, 24, 24);
}

BoardCardDelegate::BoardCardDelegate(BoardCardData* data, QObject* parent)
    : QStyledItemDelegate(parent), data_(data) {
    setCardSize(cardSize_);
    startFrame();
}

void BoardCardDelegate::setCardSize(QSize size) {
    if (size == cardSize_ && !look_.person.isNull()) return;
    cardSize_ = size;
    const BoardCardLayout at(QRect(QPoint(0, 0), size));
    look_.name = cardFont(at.nameSize, true);
    look_.small = cardFont(at.smallSize, false);
    look_.title = cardFont(at.titleSize, true);
    look_.preview = cardFont(at.nameSize, false);
    // Beside the heart and the bubble, which are as high as their bar less 6, at most 18.
    const int likeIcon = std::min(at.likeButton.height() - 6, 18);
    const int commentIcon = std::min(at.comments.height() - 6, 18);
    setCardLine(look_.like, QStringLiteral("좋아요"), look_.small, at.likeButton.width() - likeIcon - 4);
    setCardLine(look_.comment, QStringLiteral("댓글"), look_.small, at.comments.width() - commentIcon - 4);
    const int shareIcon = std::min(at.share.height() - 6, 18);
    setCardLine(look_.share, QStringLiteral("공유하기"), look_.small, at.share.width() - shareIcon - 4);
    look_.likeLabelWidth = QFontMetrics(look_.small).horizontalAdvance(QStringLiteral("좋아요"));
    look_.commentLabelWidth = QFontMetrics(look_.small).horizontalAdvance(QStringLiteral("댓글"));
    look_.shareLabelWidth = int(std::ceil(look_.share.shown.size().width()));
    look_.person = icons::person(at.avatar.width() - 8, theme::color::white, false);
    texts_.clear();
    older_.clear();
    alike_.clear();
    galleryWidths_.clear();
}

void BoardCardDelegate::startFrame() {
    // Held in UTC: ages are told against it without a look at the local zone for it on every card.
    frameNow_ = localNow().toUTC();
    frameSecond_ = frameNow_.toSecsSinceEpoch();
}

BoardCardDelegate::Texts& BoardCardDelegate::textsOf(const BoardModel& post) const {
    // Cards of thousands of posts are scrolled through: the lines of the cards painted lately are kept in
    // two generations, and a full one makes the older go, so that letting go of them takes a frame little.
    constexpr qsizetype kGeneration = 256;
    if (!post.id) return unstored_;
    const auto kept = texts_.find(*post.id);
    if (kept != texts_.end()) return *kept;
    if (texts_.size() >= kGeneration) older_ = std::exchange(texts_, {});
    const auto older = older_.find(*post.id);
    if (older == older_.end()) return texts_[*post.id];
    Texts& moved = texts_[*post.id] = std::move(*older);
    older_.erase(older);
    return moved;
}

namespace {

constexpr double kCardRadius = 12;

void drawCardOutline(QPainter& painter, const QRect& card) {
    painter.setPen(QPen(theme::color::grey300, 1));
    painter.setBrush(theme::color::white);
    painter.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
}

// Whether what the painter paints at a whole offset lands on whole pixels of its device, as copied pictures
// do.
bool paintsWholePixels(QPainter* painter) {
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QTransform& transform = painter->transform();
    const auto whole = [](qreal value) { return value == std::floor(value); };
    return transform.type() <= QTransform::TxTranslate && whole(transform.dx()) && whole(transform.dy()) &&
           whole(ratio);
}

}  // namespace

void BoardCardDelegate::drawIcon(QPainter* painter, Icon icon, const QRectF& box) const {
    const auto draw = [icon](QPainter& on, const QRectF& at) {
        if (icon == Icon::Bubble)
            drawCardBubble(on, at);
        else if (icon == Icon::Share)
            icons::paintShare(on, at, theme::color::grey700);
        else
            icons::paintHeart(on, at, icon == Icon::FilledHeart ? theme::color::red : theme::color::grey700,
                              icon == Icon::FilledHeart);
    };
    if (!paintsWholePixels(painter)) {
        draw(*painter, box);
        return;
    }
    // Painted once at the same place inside a whole pixel (the pen reaches 2 beyond the box) and copied.
    constexpr int kMargin = 2;
    const QPoint origin(int(std::floor(box.left())) - kMargin, int(std::floor(box.top())) - kMargin);
    const QRectF inside = box.translated(-QPointF(origin));
    const qreal ratio = painter->device()->devicePixelRatioF();
    QPixmap& picture = look_.icons[int(icon)];
    if (picture.isNull() || picture.devicePixelRatio() != ratio || look_.iconBoxes[int(icon)] != inside) {
        const QSize size(int(std::ceil(inside.right())) + kMargin, int(std::ceil(inside.bottom())) + kMargin);
        picture = QPixmap(size * int(ratio));
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on(&picture);
        on.setRenderHint(QPainter::Antialiasing);
        draw(on, inside);
        on.end();
        look_.iconBoxes[int(icon)] = inside;
    }
    painter->drawPixmap(origin, picture);
}

void BoardCardDelegate::drawFrame(QPainter* painter, const QRect& card) const {
    // Filling a rounded outline with antialiasing takes a card longer than all its text: only its corners
    // are curved, so they are copied from the outline painted once, and its straight edges and inside,
    // whole pixels at a whole pixel ratio and offset, are filled as rectangles.
    constexpr int kCorner = 16;
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (!paintsWholePixels(painter) || card.width() < 2 * kCorner || card.height() < 2 * kCorner) {
        drawCardOutline(*painter, card);
        return;
    }
    if (look_.frame.isNull() || look_.frame.devicePixelRatio() != ratio ||
        look_.frame.deviceIndependentSize() != QSizeF(card.size())) {
        QPixmap frame(card.size() * int(ratio));
        frame.setDevicePixelRatio(ratio);
        frame.fill(Qt::transparent);
        QPainter outline(&frame);
        outline.setRenderHint(QPainter::Antialiasing);
        drawCardOutline(outline, QRect(QPoint(0, 0), card.size()));
        outline.end();
        look_.frame = std::move(frame);
    }
    const int w = card.width(), h = card.height();
    const int x = card.left(), y = card.top();
    painter->fillRect(QRect(x + 1, y + kCorner, w - 2, h - 2 * kCorner), theme::color::white);
    painter->fillRect(QRect(x + kCorner, y + 1, w - 2 * kCorner, kCorner - 1), theme::color::white);
    painter->fillRect(QRect(x + kCorner, y + h - kCorner, w - 2 * kCorner, kCorner - 1), theme::color::white);
    painter->fillRect(QRect(x + kCorner, y, w - 2 * kCorner, 1), theme::color::grey300);
    painter->fillRect(QRect(x + kCorner, y + h - 1, w - 2 * kCorner, 1), theme::color::grey300);
    painter->fillRect(QRect(x, y + kCorner, 1, h - 2 * kCorner), theme::color::grey300);
    painter->fillRect(QRect(x + w - 1, y + kCorner, 1, h - 2 * kCorner), theme::color::grey300);
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(w - kCorner, 0), QPoint(0, h - kCorner), QPoint(w - kCorner, h - kCorner)})
        painter->drawPixmap(QRect(card.topLeft() + corner, QSize(kCorner, kCorner)), look_.frame,
                            QRectF(QPointF(corner) * ratio, QSizeF(kCorner, kCorner) * ratio));
}

QSize BoardCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return cardSize_;
}

void BoardCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const auto* model = qobject_cast<const BoardListModel*>(index.model());
    if (!model || data_->userId().isEmpty()) return;
    const BoardModel& post = model->posts().at(index.row());
    const BoardCardData::Card card = data_->card(post);
    const BoardCardLayout at(QRect(option.rect.topLeft(), cardSize_));
    Texts& texts = textsOf(post);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    drawFrame(painter, at.card);

    if (card.authorLoading) {
        drawCardSpinner(*painter, QRect(at.card.center() - QPoint(12, 12), QSize(24, 24)));
        painter->restore();
        return;
    }
    // Avatar: a person icon for anonymous posts and authors without a picture.
    if (!post.isAnonymous && card.avatar) {
        QPainterPath round;
        round.addEllipse(QRectF(at.avatar));
        painter->setClipPath(round);
        painter->drawPixmap(at.avatar, *card.avatar);
        painter->setClipping(false);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color::grey300);
        painter->drawEllipse(at.avatar);
        painter->drawPixmap(at.avatar.adjusted(4, 4, -4, -4), look_.person);
    }
    if (texts.gallery.source != post.boardName || texts.gallery.width < 0) {
        auto width = galleryWidths_.constFind(post.boardName);
        if (width == galleryWidths_.cend()) {
            // Galleries are few; other names that posts carry are let go of should there be many.
            if (galleryWidths_.size() >= 64) galleryWidths_.clear();
            width = galleryWidths_.insert(
                post.boardName,
                std::min(QFontMetrics(look_.name).horizontalAdvance(post.boardName), at.header.width() / 2));
        }
        texts.galleryWidth = *width;
        setCardLine(texts.gallery, post.boardName, look_.name, texts.galleryWidth, &alike_);
    }
    const int nameWidth = texts.galleryWidth;
    drawCardLine(*painter, QRect(at.header.left(), at.header.top(), nameWidth, at.header.height()),
                 texts.gallery, look_.name, theme::color::text);
    if (texts.timeSecond != frameSecond_) {
        texts.timeSecond = frameSecond_;
        setCardLine(texts.time, TimeUtils::getDetailedTime(post.createdAt, post.updatedAt, frameNow_),
                    look_.small, at.header.width() - nameWidth - 6, &alike_);
    }
    drawCardLine(*painter, at.header.adjusted(nameWidth + 6, 0, 0, 0), texts.time, look_.small,
                 theme::color::grey600);
    const QString authorName = post.isAnonymous ? post.anonymousName.value_or(QStringLiteral("익명"))
                                                : (card.author ? card.author->userName : QString());
    setCardLine(texts.author, authorName, look_.small, at.author.width(), &alike_);
    drawCardLine(*painter, at.author, texts.author, look_.small, theme::color::grey700);
    setCardLine(texts.title, post.title, look_.title, at.title.width());
    drawCardLine(*painter, at.title, texts.title, look_.title, theme::color::text);
    if (texts.preview.width < 0 || texts.content != post.content) {
        texts.content = post.content;
        setCardLine(texts.preview, boardPreviewText(post.content), look_.preview, at.preview.width());
    }
    drawCardLine(*painter, at.preview, texts.preview, look_.preview, theme::color::grey700);

    const QFont& small = look_.small;
    // Like button: heart, "좋아요" and the count when there is one.
    if (!data_->liked()) {
        drawCardSpinner(*painter, at.likeButton);
    } else {
        const bool liked = data_->liked()->value(post.id.value_or(QString()));
        const int icon = std::min(at.likeButton.height() - 6, 18);
        drawIcon(painter, liked ? Icon::FilledHeart : Icon::Heart,
                 QRectF(at.likeButton.left(), at.likeButton.center().y() - icon / 2.0, icon, icon));
        drawCardLine(*painter, at.likeButton.adjusted(icon + 4, 0, 0, 0), look_.like, small,
                     theme::color::text);
        const QRect count = at.likeButton.adjusted(icon + 8 + look_.likeLabelWidth, 0, 0, 0);
        if (card.likesLoading) {
            // The count is on its way.
            drawCardSpinner(*painter, QRect(count.left(), count.center().y() - 5, 10, 10));
        } else if (card.likes && *card.likes >= 1) {
            setCardLine(texts.likes, QString::number(*card.likes), small, count.width(), &alike_);
            drawCardLine(*painter, count, texts.likes, small, theme::color::grey500);
        }
    }
    if (card.commentsLoading || !card.comments) {
        drawCardSpinner(*painter, at.comments);
    } else {
        const int icon = std::min(at.comments.height() - 6, 18);
        drawIcon(painter, Icon::Bubble,
                 QRectF(at.comments.left(), at.comments.center().y() - icon / 2.0, icon, icon));
        drawCardLine(*painter, at.comments.adjusted(icon + 4, 0, 0, 0), look_.comment, small,
                     theme::color::text);
        if (*card.comments >= 1) {
            const QRect count = at.comments.adjusted(icon + 8 + look_.commentLabelWidth, 0, 0, 0);
            setCardLine(texts.comments, QString::number(*card.comments), small, count.width(), &alike_);
            drawCardLine(*painter, count, texts.comments, small, theme::color::grey500);
        }
    }
    drawCardLine(*painter, at.share, look_.share, small, theme::color::text, Qt::AlignRight);
    const int shareIcon = std::min(at.share.height() - 6, 18);
    drawIcon(painter, Icon::Share,
             QRectF(at.share.right() + 1 - look_.shareLabelWidth - 4 - shareIcon,
                    at.share.center().y() - shareIcon / 2.0, shareIcon, shareIcon));
    if (hovered_ == index && data_->owns(post)) {
        painter->setPen(QPen(theme::color::grey700, 2));
        const QRect x = at.close.adjusted(7, 7, -7, -7);
        painter->drawLine(x.topLeft(), x.bottomRight());
        painter->drawLine(x.topRight(), x.bottomLeft());
    }
    painter->restore();
}

BoardGrid::BoardGrid(BoardCardData* data, QWidget* parent)
    : QListView(parent),
      data_(data),
      model_(new BoardListModel(this)),
      delegate_(new BoardCardDelegate(data, this)) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setModel(model_);
    setItemDelegate(delegate_);
    // What the cards show beside their posts is read at painting: the cards concerned are painted again.
    connect(data_, &BoardCardData::changed, viewport(), qOverload<>(&QWidget::update));
    connect(data_, &BoardCardData::postsChanged, this, [this](const QSet<QString>& ids) {
        // A hidden grid paints all its cards when shown; a shown one only the cards on screen, found
        // among the few rows there instead of through an index of every post.
        if (!isVisible()) return;
        const auto [first, last] = shownRows();
        for (int row = first; row < last; ++row)
            if (const std::optional<QString>& id = model_->posts().at(row).id; id && ids.contains(*id))
                viewport()->update(cardRect(row));
    });
    layoutCards();
}

void BoardGrid::layoutCards() {
    const int available = std::max(1, viewport()->width() - kCardGap);
    const int widest = window() && window()->width() > 1200 ? 400 : 350;
    const int columns = std::max(1, int(std::ceil(double(available + kCardGap) / double(widest + kCardGap))));
    const int width = std::min(widest, (available - (columns - 1) * kCardGap) / columns);
    cardSize_ = QSize(std::max(width, 100), int(std::max(width, 100) / kCardAspect));
    delegate_->setCardSize(cardSize_);
    setGridSize(cardSize_ + QSize(kCardGap, kCardGap));
}

std::pair<int, int> BoardGrid::shownRows() const {
    // The cards lie row after row down the grid: the first shown is the first whose bottom is on screen.
    const auto rows = std::views::iota(0, model_->rowCount());
    const int first =
        *std::ranges::partition_point(rows, [this](int row) { return cardRect(row).bottom() < 0; });
    const int height = viewport()->height();
    int end = first;
    while (end < model_->rowCount() && cardRect(end).top() < height) ++end;
    return {first, end};
}

QRect BoardGrid::cardRect(int row) const {
    const QRect item = visualRect(model_->index(row));
    return QRect(item.topLeft(), cardSize_);
}

void BoardGrid::paintEvent(QPaintEvent* event) {
    delegate_->startFrame();
    QListView::paintEvent(event);
}

void BoardGrid::resizeEvent(QResizeEvent* event) {
    layoutCards();
    QListView::resizeEvent(event);
}

bool BoardGrid::closeShown(const QModelIndex& index) const {
    return index.isValid() && index == hovered_ && data_->owns(model_->posts().at(index.row()));
}

void BoardGrid::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex under = indexAt(event->position().toPoint());
    if (QPersistentModelIndex(under) != hovered_) {
        const QModelIndex old = hovered_;
        hovered_ = under;
        delegate_->setHovered(hovered_);
        if (old.isValid()) update(old);
        if (under.isValid()) update(under);
    }
    QListView::mouseMoveEvent(event);
}

void BoardGrid::leaveEvent(QEvent* event) {
    const QModelIndex old = hovered_;
    hovered_ = QPersistentModelIndex();
    delegate_->setHovered(hovered_);
    if (old.isValid()) update(old);
    QListView::leaveEvent(event);
}

void BoardGrid::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || data_->userId().isEmpty()) return;
    const BoardModel post = model_->posts().at(index.row());
    const BoardCardLayout layout(cardRect(index.row()));
    if (closeShown(index) && layout.close.contains(at)) {
        emit deleteRequested(post);
        return;
    }
    if (layout.likeButton.contains(at) && data_->liked()) {
        emit likeToggled(post);
        return;
    }
    if (layout.card.contains(at)) emit postOpened(post);
}

}  // namespace app
