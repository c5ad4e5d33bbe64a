#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

namespace app {

// One card of the my-posts page: a heading (with a status pill beside it when there is one), a body of
// at most `bodyLines` lines, and a bottom row with the relative time and a button.
struct MyPostsCard {
    QString key;  // what the card's button opens (a post id, a merge request id)
    QString heading;
    bool boldHeading = true;
    QString body;
    int bodyLines = 2;
    QString pill;
    QColor pillColor;
    QDateTime time;
    QString button;  // empty: the card has none
};

// The cards of one grid.
class MyPostsCardModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit MyPostsCardModel(QObject* parent = nullptr);

    void setCards(QList<MyPostsCard> cards);
    const QList<MyPostsCard>& cards() const { return cards_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: the heading.
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<MyPostsCard> cards_;
};

// Where the parts of a card lie inside its rectangle; shared by painting and the pointer.
struct MyPostsCardLayout {
    explicit MyPostsCardLayout(const QRect& card, const MyPostsCard& content);

    QRect heading;
    QRect pill;
    QRect body;
    QRect time;
    QRect button;
};

// A grid of painted cards at most 400 wide, `ratio` times as wide as high, 10 apart, as tall as its rows:
// the page scrolls it with everything above it. A press on a card's button gives the card.
class MyPostsGrid : public QListView {
    Q_OBJECT

public:
    static constexpr int kMaxCardWidth = 400;
    static constexpr int kGap = 10;

    explicit MyPostsGrid(double ratio, QWidget* parent = nullptr);

    MyPostsCardModel* cards() const { return model_; }
    QSize cardSize() const { return cardSize_; }
    // The card rectangle of the row, in viewport coordinates.
    QRect cardRect(int row) const;
    // The button's rectangle on the row's card, in viewport coordinates; empty without a button.
    QRect buttonRect(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void buttonPressed(const MyPostsCard& card);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutCards();

    double ratio_;
    MyPostsCardModel* model_;
    QSize cardSize_;
};

}  // namespace app
