/*
 * Lets the user add a to-do to a project, with an optional assignee and an optional linked
 * appointment. The dialog only gathers answers: it reads the profiles of the project's members in
 * the background and keeps the chosen id in assignee_. _showAddTodoDialog() awaits the dialog and
 * copies its answers, then writes either the to-do alone or first an appointment and then the
 * to-do with its id, removing the appointment again when the second write fails. Both coroutines
 * can outlive the widgets they work on, so they hold them through QPointer and check them after
 * waiting.
 */
#include "app/features/calendar/views/add_todo_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/backend_time.h"
#include "app/common/console.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/calendar/repo/appointment_repository.h"
#include "app/features/calendar/repo/project_repository.h"
#include "app/features/calendar/views/calendar_avatar.h"
#include "app/features/calendar/views/calendar_dialog_views.h"
#include "app/features/calendar/views/calendar_screen_state.h"
#include "app/features/users/repo/user_repository.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"

namespace app {

namespace {

const char* const kStyle = R"(
QDialog { background: white; }
QLabel { color: black; }
QLabel#todoError { color: #F44336; font-size: 12px; }
QPushButton#add { color: white; background: #2196F3; border-radius: 4px; padding: 6px 16px; }
QPushButton#cancel { color: #2196F3; background: transparent; border: none; padding: 6px 16px; }
)";

// Half the side of an avatar in pixels. The drawn icons and the icon size of the combo box both
// come from it (2 * 12 = 24), so they stay equal when it changes.
constexpr int kAvatarRadius = 12;

// A candidate's round avatar: the picture once it has come, else the initial on grey.
QIcon avatarIcon(const QString& initial, const QPixmap& picture = {}) {
    const int side = 2 * kAvatarRadius;
    QPixmap out(side, side);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    if (!picture.isNull()) {
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        // The clip must be set before the picture is drawn; it keeps the corners outside the
        // circle transparent.
        p.setClipPath(circle);
        p.drawPixmap(
            QRect(0, 0, side, side),
            picture.scaled(QSize(side, side), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        return QIcon(out);
    }
    p.setBrush(QColor(0xBD, 0xBD, 0xBD));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(0, 0, side, side));
    // drawText() uses the pen, which was switched off above to draw the disc without an outline.
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, initial);
    return QIcon(out);
}

}  // namespace

AddTodoDialog::AddTodoDialog(ProjectModel project, QString userId, QWidget* parent)
    : QDialog(parent),
      project_(std::move(project)),
      userId_(std::move(userId)),
      text_(new QLineEdit(this)),
      error_(new QLabel(QStringLiteral("할 일을 입력해주세요"), this)),
      appointment_(new QCheckBox(QStringLiteral("일정으로 등록하기"), this)),
      cancel_(new QPushButton(QStringLiteral("취소"), this)),
      add_(new QPushButton(QStringLiteral("추가"), this)) {
    setWindowTitle(QStringLiteral("New To-do"));
    setModal(true);
    setStyleSheet(QString::fromLatin1(kStyle));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("New To-do"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    layout->addWidget(title);
    text_->setPlaceholderText(QStringLiteral("할 일을 입력하세요"));
    layout->addWidget(text_);
    error_->setObjectName(QStringLiteral("todoError"));
    error_->setTextFormat(Qt::PlainText);
    error_->hide();
    layout->addWidget(error_);
    // Any edit hides the error, even one that leaves the text blank; the add button checks again.
    connect(text_, &QLineEdit::textChanged, this, [this] { error_->hide(); });

    // The assignee widgets exist only for a project with collaborators. Otherwise their pointers
    // stay null, and neither refreshAssignee() nor loadCandidates() may run.
    if (!project_.collaborators.isEmpty()) {
        assign_ = new QCheckBox(QStringLiteral("담당자 지정하기"), this);
        assignees_ = new QComboBox(this);
        assignees_->setPlaceholderText(QStringLiteral("담당자 선택"));
        assignees_->setIconSize(QSize(2 * kAvatarRadius, 2 * kAvatarRadius));
        loading_ = new CustomLoadingIndicator(24, std::nullopt, this);
        layout->addWidget(assign_);
        layout->addWidget(assignees_);
        layout->addWidget(loading_);
        connect(assign_, &QCheckBox::toggled, this, [this](bool on) {
            // Unticking forgets the choice, so assigneeId() gives none; ticking again starts from
            // the placeholder.
            if (!on) {
                assignee_.reset();
                assignees_->setCurrentIndex(-1);
            }
            refreshAssignee();
        });
        // This signal comes only from a choice by the user, so the setCurrentIndex(-1) calls in
        // this class do not reach assignee_.
        connect(assignees_, &QComboBox::activated, this, [this](int index) {
            const QVariant id = assignees_->itemData(index);
            if (id.isValid()) assignee_ = id.toString();
        });
        refreshAssignee();
        // Not awaited: the constructor can return while the reads go on, and the list is filled
        // later.
        loadCandidates();
    }
    layout->addWidget(appointment_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_->setObjectName(QStringLiteral("cancel"));
    add_->setObjectName(QStringLiteral("add"));
    buttons->addWidget(cancel_);
    buttons->addWidget(add_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(add_, &QPushButton::clicked, this, [this] {
        // Text of spaces only counts as blank and keeps the dialog open. Other text is handed on
        // by text() as typed, untrimmed.
        if (text_->text().trimmed().isEmpty()) {
            error_->show();
            return;
        }
        accept();
    });
}

QString AddTodoDialog::text() const {
    return text_->text();
}

bool AddTodoDialog::makesAppointment() const {
    return appointment_->isChecked();
}

// While the box is ticked, shows either the list or the loading indicator; while it is not,
// neither. An empty list counts as still loading, so this must be called again after the items are
// added.
void AddTodoDialog::refreshAssignee() {
    const bool on = assign_->isChecked();
    const bool loaded = assignees_->count() > 0;
    assignees_->setVisible(on && loaded);
    loading_->setVisible(on && !loaded);
}

// Reads the profiles of the creator and the collaborators, and fills the list only when all of
// them came: one missing row or one exception leaves it empty. Members are used before the first
// wait and then only after `self` has been checked, as the dialog may be deleted in between.
QCoro::Task<void> AddTodoDialog::loadCandidates() {
    const QPointer<AddTodoDialog> self(this);
    const std::shared_ptr<UserRepository> users = norv::container().read(userRepo);
    // The creator goes first and is skipped among the collaborators: creator a with collaborators
    // a and b gives a, b.
    QStringList ids{project_.creatorId};
    for (const QString& id : project_.collaborators)
        if (id != project_.creatorId) ids.append(id);
    // All requested together: each task starts as it is made.
    std::vector<QCoro::Task<std::optional<QJsonObject>>> reads;
    for (const QString& id : ids) reads.push_back(users->findProfile(id));
    QList<UserProfileModel> profiles;
    bool failed = false;
    // Awaited in the order of `ids`, so the list keeps that order whichever read ends first. The
    // loop goes on after a failure, so that the other reads are awaited and their errors logged
    // too.
    for (auto& read : reads) {
        try {
            const std::optional<QJsonObject> row = co_await read;
            if (!row) {
                failed = true;
                continue;
            }
            profiles.append(UserProfileModel::fromJson(*row));
        } catch (const std::exception& error) {
            printLine(QStringLiteral("Error loading assignees: ") + QString::fromUtf8(error.what()));
            failed = true;
        }
    }
    // A failed read leaves the loading indicator in the list's place.
    if (!self || failed) co_return;
    candidates_ = profiles;
    for (const UserProfileModel& profile : profiles) {
        QString label = profile.userName;
        if (profile.id == userId_) label += QStringLiteral(" (나)");
        assignees_->addItem(avatarIcon(profile.userName.left(1).toUpper()), label, profile.id);
        // The picture replaces the initial once it has come (fetched only over http(s)).
        if (const std::optional<QString> url = panelAvatarUrl(profile))
            fetchAvatarOnce(this, pictures_, profile.id, *url, [this](const QString& id) {
                // The row is found by id, as the callback is given the user and not a position in
                // the list.
                const int row = assignees_->findData(id);
                if (row >= 0) assignees_->setItemIcon(row, avatarIcon(QString(), pictures_.value(id)));
            });
    }
    // Filling a combo box can select its first item. Index -1 brings back the placeholder, in
    // keeping with an assignee_ that the user has not set yet.
    assignees_->setCurrentIndex(-1);
    refreshAssignee();
    emit candidatesLoaded();
}

namespace {

// Turns the answer of the new-appointment dialog into a row to store. The creator is the signed-in
// user even when the appointment is for an assignee; the partners are the item's resource ids. The
// row's own id is left unset until the insert gives one.
AppointmentModel appointmentOf(const norv::calendar::CalendarItem& item, const QString& userId) {
    AppointmentModel m;
    m.creatorId = userId;
    m.partnerIds = item.resourceIds;
    m.title = item.subject;
    m.location = item.location.value_or(QString());
    m.detailContent = item.notes.value_or(QString());
    m.color = item.color;
    m.createdAt = localNow();
    m.startTime = item.startTime;
    m.endTime = item.endTime;
    return m;
}

}  // namespace

// Without a signed-in user it ends before a dialog opens. Cancelling either dialog writes nothing:
// leaving the appointment dialog drops the to-do as well.
QCoro::Task<void> _showAddTodoDialog(QWidget* context, ProjectModel project) {
    const std::optional<AuthUser> user = norv::container().read(autRepo)->user();
    if (!user) co_return;
    QPointer<QWidget> screen(context);
    QPointer<AddTodoDialog> dialog = new AddTodoDialog(project, user->id, context);
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    const std::optional<int> result = co_await answering;
    if (!dialog) co_return;
    // The deletion waits for the event loop, so the dialog can still be read below. Everything
    // needed from it must be taken before the next co_await.
    dialog->deleteLater();
    // An empty result compares unequal to Accepted and so counts as a cancel.
    if (result != QDialog::Accepted) co_return;
    const QString text = dialog->text();
    const std::optional<QString> assignee = dialog->assigneeId();
    const std::shared_ptr<ProjectActions> actions = norv::container().read(projectProvider);
    if (!dialog->makesAppointment()) {
        auto adding = actions->addTodo(project.id, text, assignee);
        co_await adding;
        norv::container().invalidate(projectsStreamProvider);
        co_return;
    }

    // The row the appointment goes to: the assignee's, or the user's own.
    const QString rowUser = assignee.value_or(user->id);
    QString rowName = QStringLiteral("나");
    // Another user's row takes the candidate's user name, or "담당자" when that name is empty or the
    // id is not among the candidates.
    if (rowUser != user->id) {
        rowName = QStringLiteral("담당자");
        for (const UserProfileModel& profile : dialog->candidates())
            if (profile.id == rowUser && !profile.userName.isEmpty()) rowName = profile.userName;
    }
    const norv::calendar::CalendarResource row{rowUser, rowName, QColor(0x21, 0x96, 0xF3), std::nullopt};
    // When the provider has no value at this moment, the dialog gets an empty list instead of
    // waiting for one.
    const QList<UserProfileModel> followed = norv::container()
                                                 .read(followUserStreamProvider(user->id))
                                                 .valueOrNull()
                                                 .value_or(QList<UserProfileModel>());
    if (!screen) co_return;
    CalendarDialogViews views(screen);
    auto asking = views.newAppointment(localNow(), CalendarScreenState::userColors(), row, followed, text);
    const std::optional<CalendarDialogs::Saved> saved = co_await asking;
    if (saved) {
        const std::shared_ptr<AppointmentRepository> appointments = norv::container().read(appointmentRepo);
        AppointmentModel appointment = appointmentOf(saved->item, user->id);
        // Holds the exception because co_await is not allowed inside a catch handler; the clean-up
        // has to run after it.
        std::exception_ptr failure;
        try {
            auto inserting = appointments->insertAppointment(appointment);
            // The id is assigned only once the insert has succeeded, which tells the clean-up
            // below whether there is a row to remove.
            appointment.id = co_await inserting;
            // The repository passes a failed to-do write on, so that the appointment does not stay alone.
            auto adding = norv::container()
                              .read(projectRepository)
                              ->addTodo(project.id, text, appointment.id, assignee);
            co_await adding;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Neither the appointment nor the to-do stays stored: the user is told.
            if (appointment.id) {
                try {
                    auto removing = appointments->deleteAppointment(appointment);
                    co_await removing;
                } catch (const std::exception& error) {
                    // Only logged, so that the failure that led here is still reported below.
                    printLine(QStringLiteral("Failed to remove the appointment of a to-do not added: ") +
                              norv::describeError(error));
                }
            }
            printFailure(QStringLiteral("Error saving appointment: "), failure);
            if (screen) showSnackBar(screen, QStringLiteral("일정 저장에 실패했습니다."), true);
        }
    }
    // Reached after a save, a cancelled appointment dialog and a handled failure alike.
    norv::container().invalidate(projectsStreamProvider);
}

}  // namespace app
