#pragma once

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace app {

// A statistic tile of a shared note's header: an icon and a value in blue, a tap runs the action. With a
// note id, the "LIKES" tile shows whether the signed-in user likes the note (asked each time the tile is
// built) and the "QUOTED" tile shows how many links point at the note. The label itself is not shown.
class NoteStatItem : public QWidget {
    Q_OBJECT

public:
    NoteStatItem(QString value, QString label, QIcon icon, std::function<void()> onTap = {},
                 std::optional<QString> noteId = std::nullopt, QWidget* parent = nullptr);
    ~NoteStatItem() override;

    static constexpr char kLikes[] = "LIKES";
    static constexpr char kQuoted[] = "QUOTED";
    // What a "QUOTED" tile shows while its count loads.
    static constexpr char kPending[] = "...";

    // A new value from the caller; a "LIKES" tile asks again whether the user likes the note.
    void setValue(const QString& value);

    QString valueText() const;
    // Whether the "LIKES" tile shows the filled thumb (the signed-in user likes the note).
    bool showsLiked() const { return liked_; }
    // Whether the "LIKES" tile still waits for the answer to whether the user likes the note.
    bool isCheckingLike() const { return checking_; }
    QLabel* iconLabel() const { return icon_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool isLikes() const;
    QCoro::Task<void> checkLike();
    void showIcon(const QIcon& icon);

    QString value_;
    QString label_;
    QIcon givenIcon_;
    std::function<void()> onTap_;
    std::optional<QString> noteId_;
    bool liked_ = false;
    bool checking_ = false;
    quint64 likeChecks_ = 0;
    QLabel* icon_;
    QLabel* valueLabel_;
};

}  // namespace app
