#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace app {

// The title bar of a review page, added to `column`: a back button and the title. Gives the back button;
// `row`, when given, receives the bar's row so that more can be added after the title.
QToolButton* mergeTitleBar(QVBoxLayout* column, const QString& title, QHBoxLayout** row = nullptr);

// A thin grey vertical rule between the two panes.
QWidget* mergeVerticalRule();

class MergePane;
class MergeDiffPane;

// The two panes of a review page side by side, added to `column` below what it holds, both loading: the
// previous note on the left, the diff under `diffIcon` and `diffTitle` on the right.
void addMergePanes(QVBoxLayout* column, const QIcon& diffIcon, const QString& diffTitle, MergePane** previous,
                   MergeDiffPane** diff);

// A grey label over a user's profile block (the review header's), or the loading indicator, or a text.
class MergeProfileSlot : public QWidget {
    Q_OBJECT
public:
    explicit MergeProfileSlot(const QString& label, QWidget* parent = nullptr);

    void showLoading();
    void showText(const QString& text);
    // Follows the user's profile; a failed read shows "Error: " and the error when `errorAsText`, else the
    // loading indicator.
    void watchUser(const QString& userId, bool errorAsText);

    bool isLoading() const;
    // The user name shown, or empty.
    QString shownName() const;
    QString shownText() const;

private:
    QString userId_;
    QObject* watch_ = nullptr;
    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* text_;
    QWidget* profile_ = nullptr;
    QString name_;
};

}  // namespace app
