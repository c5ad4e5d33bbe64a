#pragma once

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QRect>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <memory>
#include <optional>
#include <utility>

#include "app/features/board/models/board_model.h"

namespace app {

class BoardCardData;

// How a new list of posts differs from the shown one: a post inserted or removed (or a run of them), one
// post moved, and the rows whose post changed; anything else is a new list.
struct BoardListChanges {
    enum class Kind { InPlace, Inserted, Removed, MovedDown, MovedUp, Reset };
    Kind kind = Kind::InPlace;
    qsizetype head = 0;        // the rows both lists begin with
    qsizetype oldMiddle = 0;   // the rows between those and the rows both end with, in the shown list
    qsizetype newMiddle = 0;   // the same in the new one
    QList<qsizetype> changed;  // the new rows, on both sides of what moved, whose cards changed; ascending
};

// Tells the changes from `before` to `after`, comparing every post: for thousands that takes a frame.
BoardListChanges boardListChanges(const QList<BoardModel>& before, const QList<BoardModel>& after);

// The posts of one grid.
class BoardListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit BoardListModel(QObject* parent = nullptr);
    ~BoardListModel() override;

    // Takes the new list as its changes from the last one (see BoardListChanges). A long list is compared
    // with the shown one on the pool and shown once that ends, so that a write to one post of thousands
    // costs the GUI thread what it changed; lists given meanwhile are taken in order, of those waiting only
    // the newest. A first list, an emptied one and short ones are taken at once, unless one is waiting.
    void setPosts(QList<BoardModel> posts);
    const QList<BoardModel>& posts() const { return posts_; }
    // Whether a list given is not shown yet.
    bool isComparing() const { return comparing_; }
    // The row of the post with the id; -1 when there is none.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the title.
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    // A list given was shown.
    void postsShown();

private:
    void show(QList<BoardModel> posts, const BoardListChanges& changes);
    QCoro::Task<void> compareWaiting();

    QList<BoardModel> posts_;
    // Row by post id, made when first asked for after the rows moved.
    mutable std::optional<QHash<QString, int>> rows_;
    std::optional<QList<BoardModel>> waiting_;  // the newest list given while one was compared
    bool comparing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Where the parts of a card lie inside its rectangle; shared by painting and the pointer.
struct BoardCardLayout {
    explicit BoardCardLayout(const QRect& card);

    QRect card;
    QRect avatar;
    QRect header;
    QRect author;
    QRect title;
    QRect preview;
    QRect likeButton;
    QRect comments;
    QRect share;
    QRect close;
    // The text sizes, as fractions of the card's width.
    int titleSize;
    int nameSize;
    int smallSize;
};

// One line of a card's text, cut to its box with an ellipsis and laid out once for its font.
struct BoardCardLine {
    QString source;  // the text before it was cut
    int width = -1;  // the box width it was cut for
    QStaticText shown;
};

// `text` as a card shows it: its line breaks made spaces, cut with an ellipsis to `width` as
// QFontMetrics::elidedText cuts it.
QString elidedCardText(const QString& text, const QFont& font, int width);

// Laid-out lines that many cards show alike, by text, font and box width.
class BoardCardLines {
public:
    std::optional<QStaticText> find(const QString& text, const QFont* font, int width) const;
    void keep(const QString& text, const QFont* font, int width, const QStaticText& shown);
    void clear() { lines_.clear(); }

private:
    struct Key {
        QString text;
        const QFont* font;  // one of the delegate's fonts
        int width;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0) {
            return qHashMulti(seed, key.text, quintptr(key.font), key.width);
        }
    };
    QHash<Key, QStaticText> lines_;
};

// Paints `BoardCard`s: avatar, gallery and time, author, title, preview, like and comment counts. What a
// card shows of its post is measured and shaped once per post and card width, and its age once a second:
// painting shapes no text again and reads the local clock once a frame.
class BoardCardDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    BoardCardDelegate(BoardCardData* data, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void setCardSize(QSize size);
    void setHovered(const QPersistentModelIndex& index) { hovered_ = index; }
    // Called before the cards of a frame are painted: the second their ages are told against.
    void startFrame();

private:
    // The lines of one post's card.
    struct Texts {
        QJsonArray content;  // what the preview was taken from
        BoardCardLine gallery;
        int galleryWidth = 0;
        BoardCardLine time;
        qint64 timeSecond = -1;  // the second the age was told at
        BoardCardLine author;
        BoardCardLine title;
        BoardCardLine preview;
        BoardCardLine likes;
        BoardCardLine comments;
    };
    // The fonts and fixed labels of the card size.
    struct Look {
        QFont name, small, title, preview;
        BoardCardLine like, comment, share;
        int likeLabelWidth = 0;
        int commentLabelWidth = 0;
        QPixmap person;
        // The card's outline, filled, as painted at a device pixel ratio (none yet while null): its corners
        // are copied from it.
        QPixmap frame;
        // The heart, the filled heart, the bubble and the share sign as painted at a device pixel ratio, and
        // where inside the picture their box lay.
        QPixmap icons[4];
        QRectF iconBoxes[4];
        int shareLabelWidth = 0;
    };
    enum class Icon { Heart, FilledHeart, Bubble, Share };

    Texts& textsOf(const BoardModel& post) const;
    void drawFrame(QPainter* painter, const QRect& card) const;
    void drawIcon(QPainter* painter, Icon icon, const QRectF& box) const;

    BoardCardData* data_;
    QSize cardSize_{350, 212};
    QPersistentModelIndex hovered_;
    mutable Look look_;
    QDateTime frameNow_;
    qint64 frameSecond_ = 0;
    mutable QHash<QString, Texts> texts_;
    mutable QHash<QString, Texts> older_;
    mutable Texts unstored_;  // for a post without an id
    mutable BoardCardLines alike_;
    mutable QHash<QString, int> galleryWidths_;  // by gallery name: the width its name takes on a card
};

// One grid of post cards (home, popular or a gallery): cards at most 400 wide in a window wider than 1200,
// else at most 350, width to height 1.65, 10 apart. A tap on a card opens it, on its heart toggles the
// like, on the close icon (own posts, under the pointer) deletes it.
class BoardGrid : public QListView {
    Q_OBJECT

public:
    BoardGrid(BoardCardData* data, QWidget* parent = nullptr);

    BoardListModel* posts() const { return model_; }
    // The card rectangle of the row, in viewport coordinates.
    QRect cardRect(int row) const;
    QSize cardSize() const { return cardSize_; }
    // The rows whose cards are on screen now, from the first up to (not including) the second.
    std::pair<int, int> shownRows() const;

signals:
    void postOpened(const BoardModel& post);
    void likeToggled(const BoardModel& post);
    void deleteRequested(const BoardModel& post);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutCards();
    // Whether the close icon stands on the row's card now.
    bool closeShown(const QModelIndex& index) const;

    BoardCardData* data_;
    BoardListModel* model_;
    BoardCardDelegate* delegate_;
    QSize cardSize_;
    QPersistentModelIndex hovered_;
};

}  // namespace app
