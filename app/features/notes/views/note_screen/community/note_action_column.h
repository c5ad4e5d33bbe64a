#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace app {

// The speech bubble with two lines of the comment button and the comment dialog, on a 24-point square.
void drawCommentBubble(QPainter& p);

// What decides which floating buttons a note shows.
struct NoteActionConditions {
    bool shared = false;
    bool forked = false;     // the note is in fork mode
    bool isCreator = false;  // the signed-in user made the note
    int openRequests = 0;    // its merge requests with status "open" (0 while they load or failed)
};

// A round floating button of the note screen: an icon on a white face with a shadow line, and, when given
// a count, that number in white in a small red circle at its top-right corner.
class NoteActionButton : public QAbstractButton {
    Q_OBJECT

public:
    NoteActionButton(const QString& tag, const QString& tooltip, const QIcon& icon, int diameter,
                     QWidget* parent = nullptr);

    // 0 shows no badge.
    void setBadgeCount(int count);
    int badgeCount() const { return badge_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
    int badge_ = 0;
};

// The column of floating buttons over the open note, top to bottom: merge request, open requests (with the
// count), fork, comments, history, donate and command help, each shown under its condition.
class NoteActionColumn : public QWidget {
    Q_OBJECT

public:
    static constexpr int kGap = 10;

    explicit NoteActionColumn(QWidget* parent = nullptr);

    // The tags of the buttons shown under `conditions`, top to bottom.
    static QStringList visibleTags(const NoteActionConditions& conditions);
    // Every tag, top to bottom.
    static const QStringList& allTags();

    void setConditions(const NoteActionConditions& conditions);
    NoteActionButton* button(const QString& tag) const { return buttons_.value(tag); }
    // The shown buttons' tags, top to bottom.
    QStringList shownTags() const;

Q_SIGNALS:
    void pressed(const QString& tag);

private:
    QHash<QString, NoteActionButton*> buttons_;
};

}  // namespace app
