/*
 * Runs a modal dialog in two steps, first a project name and then a choice of collaborators, and
 * hands the trimmed name and the chosen ids to the creation callback before it accepts. The
 * candidates come from the signed-in user's followed profiles, held in follows_ and replaced
 * whenever the provider reports a new value. A new value or a change of the search text rebuilds
 * the rows of the item model, which the delegate paints from their roles. The choice itself lives
 * in chosen_, apart from the rows, so it outlasts every rebuild, and the ticks are written back
 * from it afterwards.
 */
#include "app/features/calendar/views/project_creation_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/common/remote_picture.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/views/calendar_avatar.h"
#include "app/features/calendar/views/calendar_glyphs.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The #main, #cancel and #back rules match the object names given in the constructor, so renaming
// either side alone drops the button's style. The text is read with fromLatin1, so keep it to
// Latin-1 characters.
const char* const kStyle = R"(
QDialog { background: white; }
QLabel { color: black; }
QLabel#candidateEmail { color: #757575; font-size: 12px; }
QPushButton#main { color: white; background: #03A9F4; border-radius: 4px; padding: 6px 16px; }
QPushButton#cancel, QPushButton#back { color: #2196F3; background: transparent; border: none; padding: 6px 12px; }
)";

// In a row from y = 0 to 51 the centre is 25, so the avatar covers y = 7 to 42. A larger radius
// needs a taller row.
constexpr int kAvatarRadius = 18;
constexpr int kRowHeight = 52;
// refreshList fills the id, e-mail and picture, refreshTicks the tick; the name travels as the
// item's display text. Starting at Qt::UserRole keeps these clear of Qt's own roles.
enum Role { IdRole = Qt::UserRole, EmailRole, TickedRole, PictureRole };

// A candidate row painted: avatar, the name above the e-mail, and the tick at the right.
class CandidateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kRowHeight);
    }

    // Everything is derived from the row's rectangle and the item's roles; the delegate keeps no
    // state. The save and restore pair keeps pen, brush, font and clip from leaking into the next
    // row painted with the same painter.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        if (option.state & QStyle::State_MouseOver) p->fillRect(r, QColor(0xF5, 0xF5, 0xF5));
        const QRect avatar(r.left() + 8, r.center().y() - kAvatarRadius, 2 * kAvatarRadius,
                           2 * kAvatarRadius);
        const QPixmap picture = index.data(PictureRole).value<QPixmap>();
        QPainterPath circle;
        circle.addEllipse(avatar);
        if (!picture.isNull()) {
            p->setClipPath(circle);
            p->drawPixmap(avatar, picture.scaled(avatar.size(), Qt::KeepAspectRatioByExpanding,
                                                 Qt::SmoothTransformation));
            // The name, e-mail and tick lie outside the circle and would be cut away if the clip
            // stayed on.
            p->setClipping(false);
        } else {
            p->fillPath(circle, QColor(0xE0, 0xE0, 0xE0));
            p->setPen(Qt::black);
            // Until a picture arrives, the first letter of the name stands in; an empty name
            // leaves a plain grey circle.
            p->drawText(avatar, Qt::AlignCenter, index.data(Qt::DisplayRole).toString().left(1).toUpper());
        }
        const int textLeft = avatar.right() + 12;
        const QRect box(r.right() - 28, r.center().y() - 9, 18, 18);
        // The text gets what is left between avatar and tick box. For a row 400 wide from x = 0,
        // the avatar ends at 43, the text starts at 55, the box starts at 371, and 308 pixels
        // remain; longer text is elided.
        const int textWidth = box.left() - 8 - textLeft;
        QFont nameFont = option.font;
        p->setFont(nameFont);
        p->setPen(Qt::black);
        const QFontMetrics nameMetrics(nameFont);
        p->drawText(
            QRect(textLeft, r.top() + 6, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
        QFont emailFont = option.font;
        emailFont.setPixelSize(12);
        p->setFont(emailFont);
        p->setPen(QColor(0x75, 0x75, 0x75));
        const QFontMetrics emailMetrics(emailFont);
        // Measured up from the bottom edge, while the name is measured down from the top, so the
        // two lines keep their margins whatever the font heights are.
        p->drawText(QRect(textLeft, r.bottom() - 6 - emailMetrics.height(), textWidth, emailMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    emailMetrics.elidedText(index.data(EmailRole).toString(), Qt::ElideRight, textWidth));
        const bool ticked = index.data(TickedRole).toBool();
        p->setPen(QPen(ticked ? QColor(0x21, 0x96, 0xF3) : QColor(0x75, 0x75, 0x75), 2));
        p->setBrush(ticked ? QColor(0x21, 0x96, 0xF3) : QColor(Qt::transparent));
        p->drawRoundedRect(box, 2, 2);
        if (ticked) {
            p->setPen(QPen(Qt::white, 2));
            p->drawPolyline(QPolygon({box.topLeft() + QPoint(4, 9), box.topLeft() + QPoint(8, 13),
                                      box.topLeft() + QPoint(14, 5)}));
        }
        p->restore();
    }
};

}  // namespace

ProjectCreationDialog::ProjectCreationDialog(CreateAction onCreate, QWidget* parent)
    : QDialog(parent),
      onCreate_(std::move(onCreate)),
      title_(new QLabel(this)),
      close_(new QPushButton(this)),
      steps_(new QStackedWidget(this)),
      name_(new QLineEdit(this)),
      search_(new QLineEdit(this)),
      list_(new QListView(this)),
      model_(new QStandardItemModel(this)),
      loading_(new CustomLoadingIndicator(24, std::nullopt, this)),
      error_(new QLabel(this)),
      summary_(new QLabel(this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)),
      back_(new QPushButton(QStringLiteral("이전"), this)),
      main_(new QPushButton(this)) {
    setModal(true);
    setStyleSheet(QString::fromLatin1(kStyle));
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(18);
    title_->setFont(titleFont);
    close_->setIcon(calendar_glyphs::close(Qt::black));
    close_->setFlat(true);
    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(close_);

    // The name step.
    auto* first = new QWidget(this);
    auto* firstLayout = new QVBoxLayout(first);
    name_->setPlaceholderText(QStringLiteral("프로젝트 이름"));
    firstLayout->addWidget(name_);
    firstLayout->addStretch();
    // The collaborator step.
    auto* second = new QWidget(this);
    auto* secondLayout = new QVBoxLayout(second);
    search_->setPlaceholderText(QStringLiteral("사용자 검색"));
    // Plain text keeps any markup-like characters in an error message from being rendered as rich
    // text.
    error_->setTextFormat(Qt::PlainText);
    error_->setAlignment(Qt::AlignCenter);
    summary_->setAlignment(Qt::AlignCenter);
    secondLayout->addWidget(search_);
    // The list, the loading indicator and the error share this space with equal stretch;
    // refreshList shows exactly one of them at a time.
    secondLayout->addWidget(list_, 1);
    secondLayout->addWidget(loading_, 1);
    secondLayout->addWidget(error_, 1);
    secondLayout->addWidget(summary_);
    steps_->addWidget(first);
    steps_->addWidget(second);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_->setObjectName(QStringLiteral("cancel"));
    back_->setObjectName(QStringLiteral("back"));
    main_->setObjectName(QStringLiteral("main"));
    buttons->addWidget(cancel_);
    buttons->addWidget(back_);
    buttons->addWidget(main_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(steps_, 1);
    layout->addLayout(buttons);

    // No button answers Enter for the dialog: Enter in the name goes to the next step, and Enter in the
    // search searches, never closing the dialog with the project unmade.
    for (QPushButton* button : {close_, cancel_, back_, main_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(back_, &QPushButton::clicked, this, [this] { showStep(0); });
    // One button serves both steps, so its action is picked from step_ at the moment of the click.
    connect(main_, &QPushButton::clicked, this, [this] { step_ == 0 ? _goToNextStep() : _createProject(); });
    connect(name_, &QLineEdit::returnPressed, this, &ProjectCreationDialog::_goToNextStep);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        refreshList();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        query_ = search_->text();
        refreshList();
    });
    list_->setModel(model_);
    list_->setItemDelegate(new CandidateDelegate(list_));
    list_->setMouseTracking(true);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view's own selection is off because chosen_ holds the choice; a click anywhere on a row
    // toggles it, not just on the box.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { _toggleCollaborator(index.data(IdRole).toString()); });

    // The candidates: the people the signed-in user follows.
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (user) {
        const auto provider = followUserStreamProvider(user->id);
        // Reading the current value before listening lets the first refreshList below use whatever
        // is already there. The listener captures this, so the subscription must not outlive the
        // dialog.
        follows_ = norv::container().read(provider);
        followSubscription_ = norv::container().listen(
            provider, [this](const norv::AsyncValue<QList<UserProfileModel>>& value) {
                follows_ = value;
                refreshList();
            });
    } else {
        // Nobody signed in: the dialog shows nothing.
        steps_->hide();
        main_->hide();
    }
    // Title, main button text and window size are first set by showStep, and the visible list
    // state by refreshList, so both must run once after everything is built and connected.
    showStep(0);
    refreshList();
}

QString ProjectCreationDialog::titleText() const {
    return title_->text();
}

// Switches page, texts, back button and fixed size together. It leaves the name, the search text
// and the choice alone, so going back and forth loses nothing.
void ProjectCreationDialog::showStep(int step) {
    step_ = step;
    steps_->setCurrentIndex(step);
    title_->setText(step == 0 ? QStringLiteral("새 프로젝트 생성") : QStringLiteral("협업자 선택"));
    main_->setText(step == 0 ? QStringLiteral("다음") : QStringLiteral("생성"));
    back_->setVisible(step == 1);
    setFixedSize(kWidth, step == 0 ? kNameStepHeight : kCollaboratorStepHeight);
    if (step == 0) name_->setFocus();
}

void ProjectCreationDialog::_goToNextStep() {
    // A name of spaces only counts as empty and keeps the dialog on the first step, for the button
    // and for Enter alike.
    if (name_->text().trimmed().isEmpty()) return;
    showStep(1);
}

// chosen_ keeps the order of ticking: ticking A, then B, then A twice more leaves B, A. Only the
// ticks are refreshed, since the set of rows has not changed.
void ProjectCreationDialog::_toggleCollaborator(const QString& id) {
    if (chosen_.contains(id))
        chosen_.removeAll(id);
    else
        chosen_.append(id);
    refreshTicks();
}

void ProjectCreationDialog::_createProject() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) return;
    // The callback runs before the dialog accepts, and may be left empty. An empty chosen_ is
    // allowed and stands for a project without collaborators.
    if (onCreate_) onCreate_(name, chosen_);
    accept();
}

QStringList ProjectCreationDialog::listedNames() const {
    QStringList names;
    for (int i = 0; i < model_->rowCount(); ++i) names << model_->item(i)->text();
    return names;
}

void ProjectCreationDialog::refreshTicks() {
    // The count comes from chosen_, not from the rows: with three people chosen and a search that
    // shows one of them, it still says three.
    summary_->setText(chosen_.isEmpty() ? QStringLiteral("개인 또는 협업 프로젝트를 생성할 수 있습니다")
                                        : QStringLiteral("선택된 협업자: %1명").arg(chosen_.size()));
    for (int i = 0; i < model_->rowCount(); ++i) {
        QStandardItem* item = model_->item(i);
        item->setData(chosen_.contains(item->data(IdRole).toString()), TickedRole);
    }
}

void ProjectCreationDialog::refreshList() {
    // Loading means neither a value nor an error. If both are present the value wins: the list is
    // shown and the error stays hidden.
    const bool loadingNow = !follows_.hasValue() && !follows_.hasError();
    loading_->setVisible(loadingNow);
    error_->setVisible(follows_.hasError() && !follows_.hasValue());
    if (follows_.hasError())
        error_->setText(QStringLiteral("Error: ") + norv::describeError(follows_.error()));
    list_->setVisible(follows_.hasValue());
    // Clearing deletes the old items along with their ticks and pictures, so no pointer to an item
    // may be kept across a call.
    model_->clear();
    if (follows_.hasValue()) {
        const QString query = query_.toLower();
        for (const UserProfileModel& profile : *follows_.valueOrNull()) {
            if (!matchesPeopleQuery(profile, query)) continue;
            auto* item = new QStandardItem(profile.userName);
            item->setData(profile.id, IdRole);
            item->setData(profile.email, EmailRole);
            // Each picture is fetched once and kept for the dialog's life.
            if (const std::optional<QString> url = dialogAvatarUrl(profile))
                fetchAvatarOnce(this, pictures_, profile.id, *url, [this](const QString& id) {
                    for (int i = 0; i < model_->rowCount(); ++i)
                        if (model_->item(i)->data(IdRole).toString() == id)
                            model_->item(i)->setData(pictures_.value(id), PictureRole);
                });
            // Rows rebuilt after a picture was fetched take it from here; the callback's loop
            // cannot reach this item, which is not in the model yet.
            if (!pictures_.value(profile.id).isNull())
                item->setData(pictures_.value(profile.id), PictureRole);
            model_->appendRow(item);
        }
    }
    // Must follow the loop, since new rows carry no tick until it is copied from chosen_.
    refreshTicks();
}

}  // namespace app
