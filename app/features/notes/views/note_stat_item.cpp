/*
 * Shows an icon beside a value, and lets the label and note id decide where the two come from. A
 * quoted tile with a note id takes its text from a watched provider. Other tiles go through
 * setValue, which shows the caller's icon or, for a likes tile, starts checkLike. That coroutine
 * can be overtaken by a newer ask or outlive the tile, so likeChecks_ numbers the asks and an
 * answer is used only while its number is still the latest.
 */
#include "app/features/notes/views/note_stat_item.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/notes/repo/note_repository.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {
constexpr int kStatValueSize = 16;
constexpr QColor kStatColor = theme::color::blue;
}  // namespace

NoteStatItem::NoteStatItem(QString value, QString label, QIcon icon, std::function<void()> onTap,
                           std::optional<QString> noteId, QWidget* parent)
    : QWidget(parent),
      value_(std::move(value)),
      label_(std::move(label)),
      givenIcon_(std::move(icon)),
      onTap_(std::move(onTap)),
      noteId_(std::move(noteId)),
      icon_(new QLabel),
      valueLabel_(new QLabel) {
    setObjectName(QStringLiteral("noteStatItem"));
    if (onTap_) setCursor(Qt::PointingHandCursor);
    icon_->setObjectName(QStringLiteral("statIcon"));
    valueLabel_->setObjectName(QStringLiteral("statValue"));
    valueLabel_->setTextFormat(Qt::PlainText);
    theme::setTextStyle(valueLabel_, kStatValueSize, true, kStatColor);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(icon_);
    layout->addWidget(valueLabel_);
    layout->addStretch();

    // Returns before setValue, so the value passed to the constructor is not shown here. A count
    // that fails to load reads "0", the same as a note nobody quotes.
    if (noteId_ && label_ == QLatin1StringView(kQuoted)) {
        showIcon(givenIcon_);
        norv::watch(this, noteQuotesProvider(*noteId_), [this](const norv::AsyncValue<qint64>& count) {
            valueLabel_->setText(count.when([](qint64 quotes) { return QString::number(quotes); },
                                            [] { return QString::fromLatin1(kPending); },
                                            [](const QString&) { return QStringLiteral("0"); }));
        });
        return;
    }
    setValue(value_);
}

NoteStatItem::~NoteStatItem() = default;

bool NoteStatItem::isLikes() const {
    return noteId_ && label_ == QLatin1StringView(kLikes);
}

void NoteStatItem::setValue(const QString& value) {
    value_ = value;
    valueLabel_->setText(value_);
    if (!isLikes()) {
        showIcon(givenIcon_);
        return;
    }
    checkLike();
}

QString NoteStatItem::valueText() const {
    return valueLabel_->text();
}

void NoteStatItem::showIcon(const QIcon& icon) {
    icon_->setPixmap(icon.pixmap(theme::size::rowIcon, theme::size::rowIcon));
}

QCoro::Task<void> NoteStatItem::checkLike() {
    // The outlined thumb while asking and whenever the answer is not a yes.
    liked_ = false;
    showIcon(icons::thumbUp(kStatColor, false));
    const quint64 check = ++likeChecks_;  // an answer to an earlier ask is dropped
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    // With nobody signed in there is no answer to wait for, and the outlined thumb stays.
    checking_ = user.has_value();
    if (!user) co_return;
    // Both locals live across the await: the guard turns null if the tile is deleted meanwhile,
    // and the shared pointer keeps the repository alive until it answers.
    const QPointer<NoteStatItem> self(this);
    const std::shared_ptr<NoteRepository> repository = norv::container().read(noteRepository);
    bool liked = false;
    try {
        auto asking = repository->hasUserLikedNote(*noteId_, user->id);
        liked = co_await asking;
    } catch (...) {
        qWarning().noquote() << "The like check failed:" << norv::describeError(std::current_exception());
    }
    // `self` is tested first because likeChecks_ is a member and cannot be read once the tile is
    // gone. If setValue runs twice in a row, asks 1 and 2 are out and likeChecks_ is 2, so answer
    // 1 stops here even when it arrives last.
    if (!self || check != likeChecks_) co_return;
    checking_ = false;
    liked_ = liked;
    showIcon(icons::thumbUp(kStatColor, liked));
}

void NoteStatItem::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A release outside the tile does nothing, so a press can be dragged off to cancel it.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (onTap_) onTap_();
}

}  // namespace app
