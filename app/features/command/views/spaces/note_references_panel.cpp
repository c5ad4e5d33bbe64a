/*
 * Lists referenced notes as painted cards and opens a preview for the one clicked. The model
 * prepares each note's texts once, when it is built, and keeps one shared entry per creator for
 * the name, picture and loading state, which change later. A profile change or an arriving picture
 * updates that entry and signals the rows of that creator, and the view repaints them through the
 * delegate. The delegate holds no state: it reads everything by role and works out the card's
 * layout afresh in sizeHint and in paint, which have to agree.
 */
#include "app/features/command/views/spaces/note_references_panel.h"

#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/note_viewer_readers.h"
#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/features/command/views/spaces/note_preview_dialog.h"
#include "app/features/command/views/spaces/note_viewer_parts.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

// Used at the left, at the right and below a card, but not above it, so neighbouring cards stand
// one gap apart.
constexpr int kNoteCardGap = 8;
constexpr int kNoteCardPadding = 12;
constexpr int kNotePreviewLines = 3;
// The avatar's diameter of 24 is also the height of the bottom row.
constexpr int kNoteAvatarRadius = 12;

QFont noteCardFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// sizeHint and paint repeat the same measures: fonts of 14 and 12, 6 above the preview, 8 above
// the bottom row. A change to one has to be made in the other, or cards get cut off or leave empty
// space.
class NoteCardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics title(noteCardFont(option.font, 14, true));
        const QFontMetrics small(noteCardFont(option.font, 12, false));
        const QString preview = index.data(NoteReferenceModel::PreviewRole).toString();
        // The width left inside gaps and padding, the same as inner in paint: a row of 300 gives
        // 300 - 16 - 24 = 260. The floor of 40 keeps the line breaking workable when the row has
        // little or no width yet.
        const int textWidth = std::max(40, option.rect.width() - 2 * kNoteCardGap - 2 * kNoteCardPadding);
        const qsizetype lines = cardLines(preview, small, textWidth, kNotePreviewLines).size();
        // With a title height of 17, a line spacing of 15 and three preview lines this is 24 + 17
        // + 51 + 8 + 24 = 124, and the gap makes the row 132. Without a preview the 51 falls away,
        // including the 6 above it.
        const int height = 2 * kNoteCardPadding + title.height() +
                           (lines ? 6 + small.lineSpacing() * int(lines) : 0) + 8 + 2 * kNoteAvatarRadius;
        return {option.rect.width(), height + kNoteCardGap};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Pen, brush, font and render hint are changed below; the matching restore at the end
        // keeps them from leaking into the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(kNoteCardGap, 0, -kNoteCardGap, -kNoteCardGap);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x2A, 0x2A, 0x2A));
        painter->drawRoundedRect(card, 8, 8);
        const QRect inner =
            card.adjusted(kNoteCardPadding, kNoteCardPadding, -kNoteCardPadding, -kNoteCardPadding);

        // Top row: the title, and the heart with the likes count at the right.
        const QFont titleFont = noteCardFont(option.font, 14, true);
        const QFont smallFont = noteCardFont(option.font, 12, false);
        const QFontMetrics title(titleFont);
        const QFontMetrics small(smallFont);
        const QString likes = index.data(NoteReferenceModel::LikesRole).toString();
        // The 18 is the heart's 14 plus 4 of space before the number.
        const int likesWidth = small.horizontalAdvance(likes) + 18;
        // The title gives way to the likes: with an inner width of 260 and a likes width of 25,
        // 227 remain after the 8 between them, and a longer title is elided.
        const QRect titleRect(inner.left(), inner.top(), inner.width() - likesWidth - 8, title.height());
        painter->setFont(titleFont);
        painter->setPen(theme::color::lightBlue);
        painter->drawText(
            titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            title.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
        // QRect::right() is left + width - 1, hence the + 1 that makes the box end exactly at the
        // inner edge. The same correction is used for the date below.
        const QRect likesRect(inner.right() - likesWidth + 1, inner.top(), likesWidth, title.height());
        // Moving up by 7, half of 14, centres the heart on the title line.
        viewerHeart(theme::color::red)
            .paint(painter, QRect(likesRect.left(), likesRect.center().y() - 7, 14, 14));
        painter->setFont(smallFont);
        painter->setPen(theme::color::grey400);
        painter->drawText(likesRect.adjusted(18, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, likes);

        // The content preview, three lines at most.
        int y = titleRect.bottom() + 1;
        // Broken with the same font, width and limit as in sizeHint, so the number of lines
        // matches the height reserved there.
        const QStringList lines = cardLines(index.data(NoteReferenceModel::PreviewRole).toString(), small,
                                            inner.width(), kNotePreviewLines);
        if (!lines.isEmpty()) {
            const QRect text(inner.left(), y + 6, inner.width(), small.lineSpacing() * int(lines.size()));
            painter->setPen(theme::color::grey300);
            // The lines are already cut to the width, so joining them with line breaks is enough
            // and no word wrap is asked for.
            painter->drawText(text, Qt::AlignLeft | Qt::AlignTop, lines.join(u'\n'));
            // y moves on only when there is a preview; otherwise the bottom row follows the title
            // directly, as sizeHint assumes.
            y = text.bottom() + 1;
        }

        // Bottom row: the author, and the creation date at the right.
        const QRect bottom(inner.left(), y + 8, inner.width(), 2 * kNoteAvatarRadius);
        const QString date = index.data(NoteReferenceModel::DateRole).toString();
        const int dateWidth = small.horizontalAdvance(date);
        painter->setPen(theme::color::grey500);
        painter->drawText(QRect(bottom.right() - dateWidth + 1, bottom.top(), dateWidth, bottom.height()),
                          Qt::AlignRight | Qt::AlignVCenter, date);
        const QRect avatar(bottom.left(), bottom.top(), 2 * kNoteAvatarRadius, 2 * kNoteAvatarRadius);
        // Starts 8 after the avatar and stops 9 short of the date: with a width of 260 and a date
        // of 60 the name has 159, from 32 to 191, and the date begins at 200.
        const QRect name(avatar.right() + 9, bottom.top(), bottom.width() - avatar.width() - dateWidth - 17,
                         bottom.height());
        switch (index.data(NoteReferenceModel::AuthorStateRole).toInt()) {
            case NoteReferenceModel::AuthorLoading:
                painter->setPen(QPen(theme::color::grey500, 2.5, Qt::SolidLine, Qt::RoundCap));
                painter->setBrush(Qt::NoBrush);
                // Angles are in sixteenths of a degree, counter-clockwise from three o'clock, so
                // this draws three quarters of a ring starting at the top. The inset of 3 keeps
                // the thick pen inside the avatar's square.
                painter->drawArc(avatar.adjusted(3, 3, -3, -3), 90 * 16, 270 * 16);
                break;
            case NoteReferenceModel::AuthorFailed:
                painter->setPen(theme::color::red);
                // The message takes the place of avatar and name, and its box ends 8 before the
                // date so that the two do not overlap.
                painter->drawText(bottom.adjusted(0, 0, -dateWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                  QStringLiteral("Error loading user"));
                break;
            default: {
                const QPixmap picture = index.data(NoteReferenceModel::AvatarRole).value<QPixmap>();
                QPainterPath circle;
                circle.addEllipse(QRectF(avatar));
                painter->setPen(Qt::NoPen);
                painter->setBrush(theme::color::grey600);
                // The grey disc is painted first and lies behind the person icon when there is no
                // picture.
                painter->drawPath(circle);
                if (!picture.isNull()) {
                    // The inner save and restore limit the round clip to the picture; without them
                    // the name drawn next would be clipped away.
                    painter->save();
                    painter->setClipPath(circle);
                    painter->drawPixmap(avatar, picture.scaled(avatar.size(), Qt::KeepAspectRatioByExpanding,
                                                               Qt::SmoothTransformation));
                    painter->restore();
                } else {
                    // An inset of 4 on each side leaves 16 of the 24, the size the icon is asked
                    // for.
                    painter->drawPixmap(avatar.adjusted(4, 4, -4, -4),
                                        icons::person(16, theme::color::grey300, false));
                }
                painter->setPen(theme::color::white);
                painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                                  small.elidedText(index.data(NoteReferenceModel::AuthorNameRole).toString(),
                                                   Qt::ElideRight, name.width()));
                break;
            }
        }
        painter->restore();
    }
};

}  // namespace

// cards_ is filled in the order of notes_, so one row number serves both. Creators are handled
// once each: three notes by two people give three cards but two watches and two pictures.
NoteReferenceModel::NoteReferenceModel(QList<NoteReference> notes, QObject* parent)
    : QAbstractListModel(parent), notes_(std::move(notes)) {
    for (const NoteReference& note : notes_) {
        cards_.append(NoteReferencesPanel::_buildNoteCard(note));
        if (authors_.contains(note.creatorId)) continue;
        Author& author = authors_[note.creatorId];
        // A copy of its own for the callbacks, which run long after the loop variable is gone.
        const QString creatorId = note.creatorId;
        author.picture = new UserPicture(this, [this, creatorId](std::optional<QPixmap> picture) {
            // Looks the entry up by id instead of holding the reference from above, because
            // authors_ may still grow as the loop goes on. No picture is stored as a null pixmap,
            // which paint replaces with the person icon.
            authors_[creatorId].avatar = picture.value_or(QPixmap());
            authorChanged(creatorId);
        });
        norv::watch(this, usersProvider(creatorId),
                    [this, creatorId](const norv::AsyncValue<UserProfileModel>&) { showAuthor(creatorId); });
        // Takes in the state the profile already has; the watch handles later changes.
        showAuthor(creatorId);
    }
}

NoteReferenceModel::~NoteReferenceModel() = default;

// Copies the creator's present profile state into the shared entry, then signals the rows. A state
// with neither error nor value counts as failed.
void NoteReferenceModel::showAuthor(const QString& creatorId) {
    Author& author = authors_[creatorId];
    const norv::AsyncValue<UserProfileModel> state = norv::container().read(usersProvider(creatorId));
    if (state.isLoading()) {
        author.state = AuthorLoading;
    } else if (state.hasError() || !state.hasValue()) {
        author.state = AuthorFailed;
    } else {
        author.state = AuthorShown;
        author.name = state.value().userName;
        if (const std::optional<QString> url = avatarUrlOf(state.value())) {
            // The pixmap arrives through the callback set in the constructor, which signals the
            // rows again.
            author.picture->load(*url);
        } else {
            // Without a picture address both the loader and the stored pixmap are cleared, so a
            // picture from an earlier profile does not linger.
            author.picture->clear();
            author.avatar = QPixmap();
        }
    }
    authorChanged(creatorId);
}

// Goes through all rows because one creator may have written several of the notes; each match is
// signalled on its own, as the rows need not be adjacent.
void NoteReferenceModel::authorChanged(const QString& creatorId) {
    for (int row = 0; row < notes_.size(); ++row)
        if (notes_.at(row).creatorId == creatorId) emit dataChanged(index(row), index(row));
}

int NoteReferenceModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows exist only under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : int(notes_.size());
}

QVariant NoteReferenceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= notes_.size()) return {};
    const NoteCard& card = cards_.at(index.row());
    // value() returns a copy and, unlike operator[], adds no entry for an unknown id, as this
    // const method requires.
    const Author author = authors_.value(notes_.at(index.row()).creatorId);
    switch (role) {
        case Qt::DisplayRole:
            return card.title;
        case LikesRole:
            return card.likes;
        case PreviewRole:
            return card.preview;
        case DateRole:
            return card.date;
        case AuthorStateRole:
            // Handed over as a plain int, which paint reads back with toInt and compares with the
            // same enumerators.
            return int(author.state);
        case AuthorNameRole:
            return author.name;
        case AvatarRole:
            return author.avatar;
        default:
            return {};
    }
}

// Turns a reference into finished display text once, so painting does no formatting of numbers,
// dates or content.
NoteCard NoteReferencesPanel::_buildNoteCard(const NoteReference& reference) {
    return {reference.title, QString::number(reference.likesCount), _extractContentPreview(reference.content),
            reference.createdAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"))};
}

QString NoteReferencesPanel::_extractContentPreview(const QJsonArray& operations) {
    return noteContentPreview(operations);
}

// The callback and the title go to the base frame; the panel adds the list to the frame's content
// layout and keeps access_ for the previews.
NoteReferencesPanel::NoteReferencesPanel(QList<NoteReference> notes, std::function<void()> onClose,
                                         std::shared_ptr<SpaceNotesAccess> access, QWidget* parent)
    : ReferencePanelFrame(QStringLiteral("참조된 노트"), std::move(onClose), parent),
      list_(new QListView),
      model_(new NoteReferenceModel(std::move(notes), this)),
      access_(std::move(access)) {
    list_->setObjectName(QStringLiteral("noteReferenceList"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate or model, so the list is made the delegate's
    // parent and the panel the model's.
    list_->setItemDelegate(new NoteCardDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Cards are tall, so scrolling by pixels avoids jumping a whole card at a time.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    // Set on the viewport, the widget that actually lies under the mouse inside the list.
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    content()->addWidget(list_);
    // Clicks are reported even though selection is off. The preview opens over the panel's window
    // and shares access_, so it can read the note and the notes linked from it.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) NotePreviewDialog::openOver(model_->reference(index.row()), access_, this);
    });
}

}  // namespace app
