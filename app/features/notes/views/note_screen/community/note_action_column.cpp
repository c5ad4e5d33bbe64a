/*
 * Paints and arranges round buttons and decides which of them a note shows. The kActions table
 * drives the column: the constructor makes one button per entry, keyed by its tag, and a click
 * leaves the column as pressed() with that tag. setConditions() asks the static visibleTags()
 * which tags apply, then hides or shows the existing buttons and passes on the badge count.
 * Buttons are not created or destroyed after construction, so a pointer from button() stays good
 * as long as the column lives.
 */
#include "app/features/notes/views/note_screen/community/note_action_column.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace app {

namespace {

constexpr int kLargeDiameter = 48;
constexpr int kSmallDiameter = 40;
constexpr int kBadgeDiameter = 18;
constexpr QColor kGlyph = theme::color::grey800;
constexpr QColor kCoffee{0x79, 0x55, 0x48};

// The lines stop at the edge of the circles instead of their centres: 5 + 2.2 = 7.2 below the
// upper one and 19 - 2.2 = 16.8 above the lower one.
void drawPullRequestGlyph(QPainter& p) {
    p.drawEllipse(QPointF(6, 5), 2.2, 2.2);
    p.drawEllipse(QPointF(6, 19), 2.2, 2.2);
    p.drawEllipse(QPointF(18, 19), 2.2, 2.2);
    p.drawLine(QPointF(6, 7.2), QPointF(6, 16.8));
    p.drawLine(QPointF(18, 16.8), QPointF(18, 9));
    p.drawLine(QPointF(18, 9), QPointF(14, 5));
    p.drawLine(QPointF(14, 5), QPointF(16.5, 5));
    p.drawLine(QPointF(14, 5), QPointF(14, 7.5));
}

void drawMergeGlyph(QPainter& p) {
    p.drawEllipse(QPointF(7, 5), 2.2, 2.2);
    p.drawEllipse(QPointF(7, 19), 2.2, 2.2);
    p.drawEllipse(QPointF(18, 12), 2.2, 2.2);
    p.drawLine(QPointF(7, 7.2), QPointF(7, 16.8));
    QPainterPath bend;
    bend.moveTo(7, 7.2);
    bend.cubicTo(7, 11, 11, 12, 15.8, 12);
    p.drawPath(bend);
}

// Both arms end in the same point, 16.8, the top edge of the lower circle (19 - 2.2).
void drawForkGlyph(QPainter& p) {
    p.drawEllipse(QPointF(6, 5), 2.2, 2.2);
    p.drawEllipse(QPointF(18, 5), 2.2, 2.2);
    p.drawEllipse(QPointF(12, 19), 2.2, 2.2);
    QPainterPath arms;
    arms.moveTo(6, 7.2);
    arms.cubicTo(6, 12, 12, 11, 12, 16.8);
    arms.moveTo(18, 7.2);
    arms.cubicTo(18, 12, 12, 11, 12, 16.8);
    p.drawPath(arms);
}

void drawHistoryGlyph(QPainter& p) {
    QPainterPath arc;
    // Moves to the start of the arc first; arcTo alone would draw a line from the path's origin to
    // it. Angles run counter-clockwise from three o'clock, so the negative sweep goes clockwise
    // from 160 to -160 and leaves a gap of 40 degrees at the left for the arrow head.
    arc.arcMoveTo(QRectF(4, 4, 16, 16), 160);
    arc.arcTo(QRectF(4, 4, 16, 16), 160, -320);
    p.drawPath(arc);
    p.drawLine(QPointF(4.5, 9), QPointF(4.5, 13));
    p.drawLine(QPointF(4.5, 13), QPointF(1.5, 10.5));
    p.drawLine(QPointF(12, 8), QPointF(12, 12));
    p.drawLine(QPointF(12, 12), QPointF(15, 14));
}

// The tag does three jobs: it is the button's object name, its key in buttons_ and the argument of
// pressed(). visibleTags() spells the same strings out again, so a renamed tag has to change there
// and in actionIcon() too.
struct ActionEntry {
    const char* tag;
    const char* tooltip;
    bool small;
};

// Top to bottom.
constexpr ActionEntry kActions[] = {
    {"mergeRequestButton", "Create Merge Request", false},
    {"mergeButton", "Merge Requests", true},
    {"forkButton", "create Fork", false},
    {"commentButton", "Comments", false},
    {"historyButton", "History", false},
    {"donationButton", "Donate", false},
    {"commandHelpButton", "Command Help", false},
};

// The help icon is the fallback, not just the icon of commandHelpButton: a new tag without a
// branch here gets it as well.
QIcon actionIcon(const QString& tag) {
    if (tag == QLatin1StringView("mergeRequestButton")) return icons::drawn(kGlyph, drawPullRequestGlyph);
    if (tag == QLatin1StringView("mergeButton")) return icons::drawn(kGlyph, drawMergeGlyph);
    if (tag == QLatin1StringView("forkButton")) return icons::drawn(kGlyph, drawForkGlyph);
    if (tag == QLatin1StringView("commentButton")) return icons::drawn(kGlyph, drawCommentBubble);
    if (tag == QLatin1StringView("historyButton")) return icons::drawn(kGlyph, drawHistoryGlyph);
    if (tag == QLatin1StringView("donationButton")) return icons::coffeeCup(kCoffee);
    return icons::help(kGlyph);
}

}  // namespace

void drawCommentBubble(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 4, 18, 13), 3, 3);
    p.drawPath(bubble);
    p.drawLine(QPointF(7, 17), QPointF(7, 21));
    p.drawLine(QPointF(7, 21), QPointF(11, 17));
    p.drawLine(QPointF(7, 9), QPointF(17, 9));
    p.drawLine(QPointF(7, 12.5), QPointF(14, 12.5));
}

NoteActionButton::NoteActionButton(const QString& tag, const QString& tooltip, const QIcon& icon,
                                   int diameter, QWidget* parent)
    : QAbstractButton(parent), diameter_(diameter) {
    setObjectName(tag);
    setToolTip(tooltip);
    setIcon(icon);
    setCursor(Qt::PointingHandCursor);
    // sizeHint() reads diameter_, which the initializer list has set by now.
    setFixedSize(sizeHint());
}

void NoteActionButton::setBadgeCount(int count) {
    if (count == badge_) return;
    badge_ = count;
    update();
}

// The badge sticks out by 18 / 3 = 6, so a 48 button takes 54 × 54 and a 40 one 46 × 46.
QSize NoteActionButton::sizeHint() const {
    // Room for the badge over the top-right corner.
    return {diameter_ + kBadgeDiameter / 3, diameter_ + kBadgeDiameter / 3};
}

void NoteActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int top = kBadgeDiameter / 3;
    // The face sits at the left and bottom, leaving the strip above and to the right for the
    // badge. The half-pixel offset and the diameter less one keep the one-wide outline inside the
    // widget.
    const QRectF face(0.5, top + 0.5, diameter_ - 1, diameter_ - 1);
    p.setPen(QPen(theme::color::grey300, 1));
    p.setBrush(isDown() ? theme::color::grey200 : theme::color::white);
    p.drawEllipse(face);
    // The icon takes half the diameter: 24 on a large button, 20 on a small one.
    const int side = diameter_ / 2;
    icon().paint(&p, QRect(int(face.center().x()) - side / 2, int(face.center().y()) - side / 2, side, side));
    if (badge_ <= 0) return;
    // Drawn last and against the widget's right edge, so that it lies over the face.
    const QRectF badge(width() - kBadgeDiameter, 0, kBadgeDiameter, kBadgeDiameter);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color::red);
    p.drawEllipse(badge);
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(theme::color::white);
    p.drawText(badge, Qt::AlignCenter, QString::number(badge_));
}

NoteActionColumn::NoteActionColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noteActionColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    for (const ActionEntry& entry : kActions) {
        const QString tag = QString::fromLatin1(entry.tag);
        auto* button = new NoteActionButton(tag, QString::fromLatin1(entry.tooltip), actionIcon(tag),
                                            entry.small ? kSmallDiameter : kLargeDiameter, this);
        // Aligned right, the small button shares its right edge with the large ones.
        column->addWidget(button, 0, Qt::AlignRight);
        buttons_.insert(tag, button);
        connect(button, &QAbstractButton::clicked, this, [this, tag] { Q_EMIT pressed(tag); });
    }
    // Starts with nothing known about a note, which leaves only the command help button showing.
    setConditions({});
}

// Built from kActions on the first call and kept, so the returned reference stays valid.
const QStringList& NoteActionColumn::allTags() {
    static const QStringList tags = [] {
        QStringList all;
        for (const ActionEntry& entry : kActions) all.append(QString::fromLatin1(entry.tag));
        return all;
    }();
    return tags;
}

// The appends follow the order of kActions, which is what makes the result run top to bottom. A
// shared note of the user's own with two open requests and no fork gives mergeButton, forkButton,
// commentButton, historyButton, donationButton, commandHelpButton; an unshared one gives
// commandHelpButton alone.
QStringList NoteActionColumn::visibleTags(const NoteActionConditions& c) {
    QStringList shown;
    if (c.shared && c.forked) shown.append(QStringLiteral("mergeRequestButton"));
    if (c.isCreator && c.shared && c.openRequests > 0) shown.append(QStringLiteral("mergeButton"));
    if (c.shared) {
        shown.append(QStringLiteral("forkButton"));
        shown.append(QStringLiteral("commentButton"));
        shown.append(QStringLiteral("historyButton"));
        shown.append(QStringLiteral("donationButton"));
    }
    shown.append(QStringLiteral("commandHelpButton"));
    return shown;
}

void NoteActionColumn::setConditions(const NoteActionConditions& conditions) {
    const QStringList shown = visibleTags(conditions);
    // The hash has no useful order, but none is needed: the layout fixed the positions when the
    // buttons were added.
    for (auto it = buttons_.cbegin(); it != buttons_.cend(); ++it)
        it.value()->setVisible(shown.contains(it.key()));
    buttons_.value(QStringLiteral("mergeButton"))->setBadgeCount(conditions.openRequests);
    // Hidden buttons take no room in the layout, so the column is resized to those left.
    adjustSize();
}

QStringList NoteActionColumn::shownTags() const {
    QStringList shown;
    // Goes through allTags() because the hash would lose the order. isHidden() looks at the
    // button's own flag, so the answer holds even while the whole column is hidden; isVisible()
    // would then be false for all of them.
    for (const QString& tag : allTags())
        if (!buttons_.value(tag)->isHidden()) shown.append(tag);
    return shown;
}

}  // namespace app
