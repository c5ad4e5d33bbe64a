#include "app/features/notes/merge_request/merge_request_list_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/user_picture.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/notes/merge_request/merge_page_parts.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/notes/merge_request/merge_screen.h"
#include "app/features/notes/merge_request/merge_status_badge.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "app/features/users/view_models/user_view_model.h"
#include "app/router.h"
#include "platform/routing/router.h"
#include "platform/state/view_watch.h"

namespace app {

namespace {

constexpr int kMergeDayHeight = 40;
constexpr int kMergeCardHeight = 96;
const QString kMergeDayPattern = QStringLiteral("MMM d, yyyy");

bool profileReady(const norv::AsyncValue<UserProfileModel>& state) {
    return !state.isLoading() && !state.hasError() && state.hasValue();
}

// The author's picture in a circle of `side`, or a person on grey when there is none.
QPixmap roundAvatar(const std::optional<QPixmap>& picture, int side) {
    const qreal ratio = 2;
    QPixmap round(int(side * ratio), int(side * ratio));
    round.setDevicePixelRatio(ratio);
    round.fill(Qt::transparent);
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    if (picture && !picture->isNull()) {
        painter.drawPixmap(QRectF(0, 0, side, side), *picture, QRectF(picture->rect()));
    } else {
        painter.fillPath(circle, theme::color::grey400);
        painter.drawPixmap(QRectF(side * 0.15, side * 0.15, side * 0.7, side * 0.7),
                           icons::person(int(side * 0.7 * ratio), theme::color::white, false),
                           QRectF(0, 0, side * 0.7 * ratio, side * 0.7 * ratio));
    }
    return round;
}

// The status glyph of a card: a merge (open), a check in a circle (merged), a cross in a circle (else).
QIcon statusIcon(const QString& status, const QColor& color) {
    if (status == QLatin1String("open")) return merge_icons::merge(color);
    if (status == QLatin1String("merged")) return icons::checkCircle(color);
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.drawLine(QPointF(9, 9), QPointF(15, 15));
        p.drawLine(QPointF(15, 9), QPointF(9, 15));
    });
}

// A funnel: what narrows the list.
QIcon filterIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        QPainterPath funnel;
        funnel.moveTo(4, 5);
        funnel.lineTo(20, 5);
        funnel.lineTo(14, 12);
        funnel.lineTo(14, 19);
        funnel.lineTo(10, 17);
        funnel.lineTo(10, 12);
        funnel.closeSubpath();
        p.drawPath(funnel);
    });
}

QFont mergeListFont(int pixels, bool bold) {
    QFont font = theme::defaultFont();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

class MergeListDelegate : public QStyledItemDelegate {
public:
    explicit MergeListDelegate(MergeRequestListScreen* screen)
        : QStyledItemDelegate(screen), screen_(screen) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const MergeListRow& row = screen_->model()->rows().at(index.row());
        return {option.rect.width(), row.day ? kMergeDayHeight : kMergeCardHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const MergeListRow& row = screen_->model()->rows().at(index.row());
        const QRect r = option.rect.adjusted(16, 0, -16, 0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (row.day) {
            const QString text = QStringLiteral("Commits on ") + *row.day;
            const QFont font = mergeListFont(13, true);
            const int width = QFontMetrics(font).horizontalAdvance(text) + 24;
            const QRect label(r.center().x() - width / 2, r.top(), width, r.height());
            painter->setPen(QPen(theme::color::grey300, 1));
            painter->drawLine(QPoint(r.left(), r.center().y()), QPoint(label.left(), r.center().y()));
            painter->drawLine(QPoint(label.right(), r.center().y()), QPoint(r.right(), r.center().y()));
            painter->setFont(font);
            painter->setPen(theme::color::grey700);
            painter->drawText(label, Qt::AlignCenter, text);
            painter->restore();
            return;
        }
        const MergeRequestModel& request = *row.request;
        const QRect card = r.adjusted(0, 4, 0, -4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::color::grey100);
        painter->drawRoundedRect(card, 8, 8);
        const QColor color = request.status == QLatin1String("open")     ? MergeStatusBadge::colorOf("open")
                             : request.status == QLatin1String("merged") ? MergeStatusBadge::colorOf("merged")
                                                                         : theme::color::red;
        const QRect icon(card.left() + 12, card.top() + 10, 18, 18);
        statusIcon(request.status, color).paint(painter, icon);
        const QString pillText = request.status.toUpper();
        const QFont pillFont = mergeListFont(11, true);
        const int pillWidth = QFontMetrics(pillFont).horizontalAdvance(pillText) + 16;
        const QRect pill(card.right() - 12 - pillWidth, card.top() + 9, pillWidth, 20);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawRoundedRect(pill, 10, 10);
        painter->setPen(theme::color::white);
        painter->setFont(pillFont);
        painter->drawText(pill, Qt::AlignCenter, pillText);
        // Titles, descriptions and names are plain text.
        const QFont titleFont = mergeListFont(14, true);
        painter->setFont(titleFont);
        painter->setPen(theme::color::text);
        const QRect title(icon.right() + 8, card.top() + 8, pill.left() - icon.right() - 16, 22);
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(titleFont).elidedText(request.title, Qt::ElideRight, title.width()));
        const QFont body = mergeListFont(12, false);
        painter->setFont(body);
        painter->setPen(theme::color::grey600);
        const QRect description(card.left() + 12, title.bottom() + 2, card.width() - 24, 34);
        QString shown = request.description;
        shown.replace(u'\n', u' ');
        painter->drawText(description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          QFontMetrics(body).elidedText(shown, Qt::ElideRight, description.width() * 2 - 20));
        const QRect author(card.left() + 12, description.bottom() + 2, card.width() - 24, 18);
        const QString line = screen_->authorLine(request.creatorId);
        if (line.isEmpty()) {
            painter->setPen(QPen(theme::color::grey400, 2));
            painter->drawArc(QRect(author.left(), author.top() + 2, 14, 14), 0, 270 * 16);
        } else if (line == QLatin1String("Error loading user")) {
            painter->setPen(theme::color::red);
            painter->drawText(author, Qt::AlignLeft | Qt::AlignVCenter, line);
        } else {
            painter->drawPixmap(QPointF(author.left(), author.top() + 1),
                                roundAvatar(screen_->avatarOf(request.creatorId), 16));
            painter->setPen(theme::color::grey700);
            painter->drawText(
                author.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                line + QStringLiteral(" authored ") +
                    MergeRequestListScreen::_getTimeAgo(request.createdAt, QDateTime::currentDateTime()));
        }
        painter->restore();
    }

private:
    MergeRequestListScreen* screen_;
};

class MergeListView : public QListView {
public:
    MergeListView(std::function<void(int)> onTap, QWidget* parent)
        : QListView(parent), onTap_(std::move(onTap)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QListView::mouseReleaseEvent(event);
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index.isValid()) onTap_(index.row());
    }

private:
    std::function<void(int)> onTap_;
};

}  // namespace

void MergeListModel::setRows(QList<MergeListRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void MergeListModel::refresh() {
    if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1));
}

int MergeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant MergeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const MergeListRow& row = rows_[index.row()];
    if (role == Qt::DisplayRole) return row.day ? *row.day : row.request->title;
    return {};
}

QString MergeRequestListScreen::dayKey(const QDateTime& time) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(time, kMergeDayPattern);
}

QList<QPair<QString, QList<MergeRequestModel>>> MergeRequestListScreen::_groupByDate(
    const QList<MergeRequestModel>& requests) {
    QList<QPair<QString, QList<MergeRequestModel>>> groups;
    QHash<QString, qsizetype> at;
    for (const MergeRequestModel& request : requests) {
        const QString key = dayKey(request.createdAt);
        auto found = at.constFind(key);
        if (found == at.constEnd()) {
            found = at.insert(key, groups.size());
            groups.append({key, {}});
        }
        groups[found.value()].second.append(request);
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        return english.toDate(a.first, kMergeDayPattern) > english.toDate(b.first, kMergeDayPattern);
    });
    return groups;
}

QString MergeRequestListScreen::_getTimeAgo(const QDateTime& createdAt, const QDateTime& now) {
    const qint64 seconds = createdAt.secsTo(now);
    const auto ago = [](qint64 n, const char* unit) {
        return QString::number(n) + u' ' + QLatin1String(unit) + (n > 1 ? QStringLiteral("s") : QString()) +
               QStringLiteral(" ago");
    };
    if (seconds >= 86400) return ago(seconds / 86400, "day");
    if (seconds >= 3600) return ago(seconds / 3600, "hour");
    if (seconds >= 60) return ago(seconds / 60, "minute");
    return QStringLiteral("just now");
}

MergeRequestListScreen::MergeRequestListScreen(QString noteId, bool isHistory, QWidget* parent)
    : QWidget(parent), closePage(popMergePage), noteId_(std::move(noteId)), isHistory_(isHistory) {
    setObjectName(QStringLiteral("mergeRequestListScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#mergeRequestListScreen { background: white; }"));
    openReview = [history = isHistory_](const MergeRequestModel& request) {
        return norv::container()
            .read(routerProvider)
            ->push(QStringLiteral("/notes/merge/") + request.id,
                   QVariantMap{{QStringLiteral("isHistory"), history},
                               {QStringLiteral("status"), request.status}});
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    back_ = mergeTitleBar(column, isHistory_ ? QStringLiteral("History") : QStringLiteral("머지 요청 목록"));
    connect(back_, &QToolButton::clicked, this, [this] { closePage(QVariant()); });

    auto* stack = new QWidget;
    pages_ = new QStackedLayout(stack);
    loading_ = new CustomLoadingIndicator(24);
    pages_->addWidget(loading_);
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    text_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(text_);
    content_ = new QWidget;
    auto* contentColumn = new QVBoxLayout(content_);
    auto* filter = new QHBoxLayout;
    auto* filterGlyph = new QLabel;
    filterGlyph->setPixmap(filterIcon(theme::color::grey700).pixmap(16, 16));
    filter->addWidget(filterGlyph);
    auto* filterLabel = new QLabel(QStringLiteral(" Filter by user"));
    filter->addWidget(filterLabel);
    pill_ = new QPushButton;
    pill_->setObjectName(QStringLiteral("authorPill"));
    pill_->setStyleSheet(
        QStringLiteral("border: 1px solid #BDBDBD; border-radius: 12px; padding: 3px 12px;"));
    connect(pill_, &QPushButton::clicked, this, [this] { setPickerOpen(!isPickerOpen()); });
    filter->addWidget(pill_);
    filter->addStretch();
    contentColumn->addLayout(filter);
    list_ = new MergeListView([this](int row) { auto opening = openRow(row); }, content_);
    list_->setObjectName(QStringLiteral("mergeRequestList"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    model_ = new MergeListModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new MergeListDelegate(this));
    contentColumn->addWidget(list_, 1);
    pages_->addWidget(content_);
    column->addWidget(stack, 1);

    // The picker floats over the list above a dim layer that closes it.
    auto* dim = new QPushButton(content_);
    dim->setObjectName(QStringLiteral("pickerDim"));
    dim->setStyleSheet(QStringLiteral("#pickerDim { background: rgba(0, 0, 0, 40); border: none; }"));
    // A press on the dim layer closes the picker and keeps the selection.
    connect(dim, &QPushButton::clicked, this, [this] { setPickerOpen(false); });
    dim_ = dim;
    dim_->hide();
    picker_ = new QWidget(content_);
    picker_->setObjectName(QStringLiteral("authorPicker"));
    picker_->setAttribute(Qt::WA_StyledBackground);
    picker_->setStyleSheet(QStringLiteral(
        "#authorPicker { background: white; border: 1px solid #E0E0E0; border-radius: 8px; }"));
    auto* pickerColumn = new QVBoxLayout(picker_);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Find a user..."));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        searchText_ = text.toLower();
        rebuildPicker();
    });
    pickerColumn->addWidget(search_);
    authorsList_ = new QListWidget;
    connect(authorsList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QString id = item->data(Qt::UserRole).toString();
        selectAuthor(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    pickerColumn->addWidget(authorsList_);
    picker_->hide();

    norv::watch(this, mergeRequestsProvider(noteId_),
                [this](const norv::AsyncValue<QList<MergeRequestModel>>& state) { showRequests(state); });
}

MergeRequestListScreen::~MergeRequestListScreen() = default;

bool MergeRequestListScreen::isPickerOpen() const {
    return !picker_->isHidden();
}

bool MergeRequestListScreen::isLoading() const {
    return pages_->currentWidget() == loading_;
}

QString MergeRequestListScreen::bodyText() const {
    return pages_->currentWidget() == text_ ? text_->text() : QString();
}

QStringList MergeRequestListScreen::shownAuthors() const {
    QStringList shown;
    for (int i = 0; i < authorsList_->count(); ++i)
        if (!authorsList_->item(i)->isHidden() &&
            !authorsList_->item(i)->data(Qt::UserRole).toString().isEmpty())
            shown << authorsList_->item(i)->text();
    return shown;
}

QString MergeRequestListScreen::authorLine(const QString& userId) const {
    const norv::AsyncValue<UserProfileModel> state = profiles_.value(userId);
    if (state.hasError() && !state.isLoading()) return QStringLiteral("Error loading user");
    return profileReady(state) ? state.value().userName : QString();
}

void MergeRequestListScreen::showRequests(const norv::AsyncValue<QList<MergeRequestModel>>& state) {
    if (state.hasError() && !state.isLoading()) {
        text_->setText(QStringLiteral("Error: ") + state.errorMessage());
        pages_->setCurrentWidget(text_);
        return;
    }
    if (state.isLoading() || !state.hasValue()) {
        pages_->setCurrentWidget(loading_);
        return;
    }
    requests_ = state.value();
    rebuild();
}

void MergeRequestListScreen::rebuild() {
    if (!requests_) return;
    QList<MergeRequestModel> shown;
    authors_.clear();
    for (const MergeRequestModel& request : *requests_) {
        if (!isHistory_ && request.status != QLatin1String("open")) continue;
        if (!authors_.contains(request.creatorId)) authors_.append(request.creatorId);
        if (!selected_ || request.creatorId == *selected_) shown.append(request);
    }
    for (const QString& author : authors_) watchAuthor(author);
    if (shown.isEmpty()) {
        setPickerOpen(false);
        text_->setText(isHistory_ ? QStringLiteral("히스토리가 없습니다.")
                                  : QStringLiteral("머지 요청이 없습니다."));
        pages_->setCurrentWidget(text_);
        return;
    }
    QList<MergeListRow> rows;
    for (const auto& [day, requests] : _groupByDate(shown)) {
        rows.append({day, std::nullopt});
        for (const MergeRequestModel& request : requests) rows.append({std::nullopt, request});
    }
    model_->setRows(rows);
    pill_->setText(_getUserName(selected_) +
                   (isPickerOpen() ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
    rebuildPicker();
    pages_->setCurrentWidget(content_);
}

void MergeRequestListScreen::rebuildPicker() {
    authorsList_->clear();
    for (const QString& author : authors_) {
        const norv::AsyncValue<UserProfileModel> state = profiles_.value(author);
        if (!profileReady(state)) continue;
        const UserProfileModel& profile = state.value();
        auto* item =
            new QListWidgetItem(profile.userName + QStringLiteral(" · ") + profile.email, authorsList_);
        item->setData(Qt::UserRole, author);
        item->setIcon(QIcon(roundAvatar(avatarOf(author), 24)));
        if (selected_ == author) {
            item->setBackground(QColor(0xE1, 0xF5, 0xFE));
            // A check mark, shown only: a tap on the row selects, as on any other.
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        const bool matches = searchText_.isEmpty() || profile.userName.toLower().contains(searchText_) ||
                             profile.email.toLower().contains(searchText_);
        item->setHidden(!matches);
    }
    auto* all = new QListWidgetItem(QStringLiteral("View commits for all users"), authorsList_);
    all->setData(Qt::UserRole, QString());
}

std::optional<QPixmap> MergeRequestListScreen::avatarOf(const QString& userId) const {
    const auto found = avatars_.constFind(userId);
    if (found == avatars_.cend()) return std::nullopt;
    return *found;
}

void MergeRequestListScreen::watchAuthor(const QString& userId) {
    if (profiles_.contains(userId)) return;
    profiles_.insert(userId, norv::AsyncValue<UserProfileModel>::loading());
    norv::watch(this, usersProvider(userId), [this, userId](const norv::AsyncValue<UserProfileModel>& state) {
        profiles_[userId] = state;
        if (profileReady(state)) {
            UserPicture*& picture = pictures_[userId];
            if (!picture)
                picture = new UserPicture(this, [this, userId](std::optional<QPixmap> pixmap) {
                    if (pixmap)
                        avatars_.insert(userId, *pixmap);
                    else
                        avatars_.remove(userId);
                    model_->refresh();
                    if (requests_ && pages_->currentWidget() == content_) rebuildPicker();
                });
            if (!profilePictureUrl(state.value())) avatars_.remove(userId);
            picture->loadProfile(state.value());
        }
        model_->refresh();
        if (requests_ && pages_->currentWidget() == content_) {
            pill_->setText(_getUserName(selected_) +
                           (isPickerOpen() ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
            rebuildPicker();
        }
    });
}

QString MergeRequestListScreen::_getUserName(const std::optional<QString>& userId) const {
    if (!userId) return QStringLiteral("All users");
    const norv::AsyncValue<UserProfileModel> state = profiles_.value(*userId);
    return profileReady(state) ? state.value().userName : QStringLiteral("User");
}

void MergeRequestListScreen::setPickerOpen(bool open) {
    if (open) {
        searchText_.clear();
        search_->clear();
    }
    dim_->setVisible(open);
    picker_->setVisible(open);
    if (open) {
        dim_->setGeometry(content_->rect().adjusted(0, 40, 0, 0));
        picker_->setGeometry(16, 40, 320, std::min(450, content_->height() - 48));
        dim_->raise();
        picker_->raise();
        search_->setFocus();
    }
    pill_->setText(_getUserName(selected_) + (open ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
}

void MergeRequestListScreen::selectAuthor(const std::optional<QString>& userId) {
    selected_ = userId;
    setPickerOpen(false);
    rebuild();
}

void MergeRequestListScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isPickerOpen()) setPickerOpen(true);
}

QCoro::Task<void> MergeRequestListScreen::openRow(int row) {
    if (row < 0 || row >= model_->rows().size() || !model_->rows().at(row).request) co_return;
    const QPointer<MergeRequestListScreen> self(this);
    auto reviewing = openReview(*model_->rows().at(row).request);
    const QVariant result = co_await reviewing;
    if (!self) co_return;
    if (result.toMap().value(QStringLiteral("approved")).toBool()) closePage(result);
}

}  // namespace app
