#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;

namespace app {

class AvatarCircle;
class CustomLoadingIndicator;
class MyPostsGrid;
class RemotePicture;
struct MyPostsCard;

// The tab bar of the my-posts page: "Board", "Comment" and "Merge Request". It keeps one height whether
// the block above it is scrolled away or not; the page pins it under its top bar once that happens.
class PersistentTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kExtent = 48;

    explicit PersistentTabBar(QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    const QStringList& labels() const { return labels_; }
    // The tab's part of the bar.
    QRect tabRect(int index) const;

    QSize sizeHint() const override;

signals:
    void currentChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QStringList labels_;
    int current_ = 0;
};

// The page of the signed-in user's own posts, comments and merge requests, pushed from the settings
// screen on the shell's page stack: the profile with three counts above the three tabs' grids.
class MyPostsScreen : public QWidget {
    Q_OBJECT

public:
    explicit MyPostsScreen(QWidget* parent = nullptr);
    ~MyPostsScreen() override;

    // How long ago `time` was, against the local clock's now.
    static QString _formatDateTime(const QDateTime& time);
    // The first text of a post's operations that holds more than blanks, as it stands; "" without one.
    static QString _getTextContent(const QJsonArray& operations);

    QToolButton* backButton() const { return back_; }
    PersistentTabBar* tabBar() const { return tabBar_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The posts, comments and merge requests grids.
    MyPostsGrid* grid(int tab) const;
    // Whether the page shows its loading indicator in place of the profile.
    bool isLoadingProfile() const;
    // The three counts as shown ("-", "?" or the number).
    QStringList shownCounts() const;
    // The centred text the merge requests tab shows in place of its grid; empty when it shows none.
    QString mergeRequestsNotice() const;
    // Whether the tab shows its loading indicator.
    bool isTabLoading(int tab) const;

signals:
    // A card's button found its post and opened the detail dialog, or found none.
    void postLookupFinished(bool opened);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildProfile();
    QWidget* buildTabPage(int tab);
    void showTab(int tab);
    void placeTabBar();
    QCoro::Task<void> openPost(QString postId);

    QString userId_;
    QToolButton* back_;
    QWidget* loadingProfile_;
    QScrollArea* scroll_;
    QWidget* profile_;
    AvatarCircle* avatar_;
    RemotePicture* avatarPicture_;
    QLabel* userName_;
    QLabel* email_;
    QList<QLabel*> counts_;
    QWidget* tabSlot_;
    PersistentTabBar* tabBar_;
    QList<QWidget*> pages_;
    QList<MyPostsGrid*> grids_;
    QList<QWidget*> loading_;
    QLabel* mergeNotice_;
};

}  // namespace app
