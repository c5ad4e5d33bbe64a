/*
 * Shows the form that starts a new space and carries its answers on to the sources step. The
 * constructor builds the fields and ties the two boxes to category_ and visibility_, while picking
 * members is left to memberSection_. _continue() then checks the title, has buildSpaceInfo() pack
 * the fields, opens a SpaceFileDialog and waits for it. Without a result the form stays open for
 * another try; with one it fills result_, accepts, and shows the text of errorReport() on the
 * parent.
 */
#include "app/features/command/views/spaces/space_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/command/views/spaces/space_file_dialog.h"
#include "app/features/command/views/spaces/space_member_search.h"
#include "platform/async/await.h"
#include "platform/backend/backend_client.h"

namespace app {

namespace {

struct VisibilityChoice {
    const char* value;
    const char* label;
};
// The first entry has to match the starting value of visibility_, "private". The box selects its
// first item before any signal is connected, so a different order would show one choice while the
// field holds another.
constexpr VisibilityChoice kVisibilities[] = {{"private", "🔒 비공개 (나만 볼 수 있음)"},
                                              {"members_only", "👥 멤버만 (초대받은 사용자만)"},
                                              {"public", "🌐 공개 (누구나 볼 수 있음)"}};

QLabel* fieldLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #E0E0E0; font-weight: bold; margin-top: 8px;"));
    return label;
}

// Gives an empty string when nobody is signed in, so callers need no check for a missing session.
QString signedInUserId() {
    const auto session = norv::backend::BackendClient::instance().auth().currentSession();
    return session ? session->userId() : QString();
}

}  // namespace

SpaceDialog::SpaceDialog(std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent,
                         SpaceCreationRun::Services services)
    : QDialog(parent), notes_(std::move(notes)), services_(std::move(services)) {
    setObjectName(QStringLiteral("spaceDialog"));
    setModal(true);
    setStyleSheet(
        QStringLiteral("QDialog#spaceDialog { background: #303030; } QLabel { color: white; }"
                       "QLineEdit, QPlainTextEdit, QComboBox { background: #424242; color: white; border: "
                       "none; border-radius: 6px;"
                       " padding: 6px; }"
                       "QPushButton#continueButton { background: #2196F3; color: white; border-radius: 8px; "
                       "padding: 8px 20px; }"
                       "QListWidget#memberChips { background: transparent; border: none; color: white; }") +
        theme::darkDropdownListStyleSheet(theme::color::grey800));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* heading = new QLabel(QStringLiteral("공간 만들기"));
    QFont headingFont = heading->font();
    headingFont.setPixelSize(22);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    layout->addWidget(heading);

    layout->addWidget(fieldLabel(QStringLiteral("제목")));
    title_ = new QLineEdit;
    title_->setPlaceholderText(QStringLiteral("ex) 팀 공간..."));
    layout->addWidget(title_);
    layout->addWidget(fieldLabel(QStringLiteral("설명 (optional)")));
    description_ = new QPlainTextEdit;
    description_->setPlaceholderText(QStringLiteral("ex) 디자인 협업 프로젝트 작업 등..."));
    description_->setFixedHeight(110);
    layout->addWidget(description_);
    layout->addWidget(fieldLabel(QStringLiteral("카테고리")));
    categoryBox_ = new QComboBox;
    categoryBox_->addItems(spaceCategories());
    // This runs before the boxes are connected, so filling and preselecting them here can't write
    // back into category_.
    categoryBox_->setCurrentText(category_);
    layout->addWidget(categoryBox_);
    layout->addWidget(fieldLabel(QStringLiteral("가시성")));
    visibilityBox_ = new QComboBox;
    for (const VisibilityChoice& choice : kVisibilities)
        visibilityBox_->addItem(QString::fromUtf8(choice.label), QString::fromLatin1(choice.value));
    layout->addWidget(visibilityBox_);

    // The user id is passed as a function, so it is looked up when called and not fixed when the
    // form is built.
    memberSection_ = new SpaceMemberSearch(
        {QStringLiteral("사용자 이름 또는 이메일로 검색"), [] { return signedInUserId(); }, false});
    layout->addWidget(memberSection_);

    auto* notice = new QLabel(QStringLiteral(
        "이 공간에 당신의 지식(Knowledge)를 업데이트하세요.\ndocx, pdf, xlsx, hwp등의 확장자를 지원합니다"));
    notice->setStyleSheet(QStringLiteral("color: #BDBDBD; margin-top: 12px;"));
    layout->addWidget(notice);
    layout->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("취소"));
    continue_ = new QPushButton(QStringLiteral("계속"));
    continue_->setObjectName(QStringLiteral("continueButton"));
    buttons->addWidget(cancel_);
    buttons->addWidget(continue_);
    outer->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The task returned by _continue() is dropped on purpose: a QCoro task starts at once and runs
    // on without its handle.
    connect(continue_, &QPushButton::clicked, this, [this] { _continue(); });
    connect(categoryBox_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { category_ = text; });
    connect(visibilityBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setVisibility(visibilityBox_->itemData(index).toString()); });
    connect(memberSection_, &SpaceMemberSearch::searchFinished, this, &SpaceDialog::searchFinished);

    if (parent) {
        // Takes 65% of the width and 70% of the height of the parent's window, with a floor for
        // the height: a window of 1000 by 200 gives 650 by 200, not 140.
        const QSize window = parent->window()->size();
        resize(int(window.width() * 0.65), std::max(200, int(window.height() * 0.7)));
    } else {
        resize(720, 640);
    }
    refreshMembers();
}

SpaceDialog::~SpaceDialog() = default;

// Works both for the box's own signal and for calls from code. A call with another known value
// moves the box, whose signal enters here again; by then the index already matches, so the second
// pass stops there. A value the box doesn't have leaves the box alone but is still stored in
// visibility_.
void SpaceDialog::setVisibility(const QString& visibility) {
    visibility_ = visibility;
    const int index = visibilityBox_->findData(visibility);
    if (index >= 0 && index != visibilityBox_->currentIndex()) visibilityBox_->setCurrentIndex(index);
    // Leaving "members_only" drops the picked members, so coming back to it starts with an empty
    // choice.
    if (visibility != QLatin1String("members_only")) memberSection_->clearAll();
    refreshMembers();
}

QCoro::Task<void> SpaceDialog::_searchUsers(QString query) {
    return memberSection_->search(std::move(query));
}

void SpaceDialog::_toggleUserSelection(const UserProfileModel& profile) {
    memberSection_->toggle(profile);
}

void SpaceDialog::_removeMember(const UserProfileModel& profile) {
    memberSection_->remove(profile);
}

void SpaceDialog::refreshMembers() {
    memberSection_->setVisible(visibility_ == QLatin1String("members_only"));
}

SpaceInfo SpaceDialog::buildSpaceInfo() const {
    SpaceInfo info;
    info.title = title_->text().trimmed();
    info.description = description_->toPlainText().trimmed();
    // Keeps the time in the id rising even when two calls fall in the same millisecond or the
    // clock is set back. With lastMillis_ at 5000, a clock of 5000 or 4990 gives 5001, and a clock
    // of 7000 gives 7000. This is why the field is mutable in a const method.
    lastMillis_ = std::max(lastMillis_ + 1, QDateTime::currentMSecsSinceEpoch());
    info.storageId = QStringLiteral("user_%1_%2").arg(signedInUserId()).arg(lastMillis_);
    info.visibility = visibility_;
    info.category = category_;
    // Members are listed for a members-only space alone; for the other choices memberIds stays
    // empty.
    if (visibility_ == QLatin1String("members_only"))
        for (const UserProfileModel& member : selectedMembers()) info.memberIds.append(member.id);
    return info;
}

// Joins up to two parts with " / ", first the failed sources and then the members not added. The
// members come back as ids, so their names are looked up in the given profiles.
QString SpaceDialog::errorReport(const SpaceCreationResult& result, const QList<UserProfileModel>& members) {
    QStringList parts;
    if (!result.failedSources.isEmpty())
        parts.append(QStringLiteral("처리하지 못한 콘텐츠: ") +
                     result.failedSources.join(QStringLiteral(", ")));
    if (!result.membersNotAdded.isEmpty()) {
        QStringList names;
        for (const QString& id : result.membersNotAdded) {
            // The id itself is shown when no profile matches it.
            QString name = id;
            for (const UserProfileModel& member : members)
                if (member.id == id) name = member.userName;
            names.append(name);
        }
        parts.append(QStringLiteral("추가하지 못한 멤버: ") + names.join(QStringLiteral(", ")));
    }
    if (parts.isEmpty()) return {};
    return QStringLiteral("공간이 만들어졌지만 일부가 빠졌습니다. ") + parts.join(QStringLiteral(" / "));
}

QCoro::Task<void> SpaceDialog::_continue() {
    if (title_->text().trimmed().isEmpty()) {
        showSnackBar(this, QStringLiteral("제목을 입력해주세요."), true);
        co_return;
    }
    // The form can be destroyed while the sources dialog is open. This pointer turns null then,
    // and it is checked before a member is used after the wait.
    QPointer<SpaceDialog> self(this);
    const SpaceInfo info = buildSpaceInfo();
    printLine(QStringLiteral("Members: [") + info.memberIds.join(QStringLiteral(", ")) + u']');
    printLine(QStringLiteral("Category: ") + info.category);
    // A child of this form and held by a QPointer, because with WA_DeleteOnClose it may be gone
    // when the wait ends.
    QPointer<SpaceFileDialog> sources = new SpaceFileDialog(info, notes_, this, services_);
    sources->setAttribute(Qt::WA_DeleteOnClose);
    // Set up before open() and the signal below, since code run by either of them could already
    // close the dialog.
    auto answering = norv::dialogAnswer(sources.data());
    sources->open();
    Q_EMIT sourcesDialogOpened(sources);
    co_await answering;
    // Touches local variables only, so it may run before the check of self. A dialog that is
    // already deleted counts as one closed without a result.
    std::optional<SpaceCreationResult> result = sources ? sources->result() : std::nullopt;
    if (!self) co_return;
    printLine(QStringLiteral("SpaceFileDialog 반환 결과: ") +
              (result ? QStringLiteral("{files: %1, fileIds: %2}")
                            .arg(result->files.size())
                            .arg(result->fileIds.size())
                      : QStringLiteral("null")));
    if (!result) {
        printLine(QStringLiteral("SpaceFileDialog에서 반환된 결과가 null입니다."));
        co_return;
    }
    // Stored before accept(), so that a handler of the finished signal already finds the result.
    result_ = SpaceDialogResult{result->spaceInfo, result->files, result->fileIds, {}};
    const QString report = errorReport(*result, selectedMembers());
    // The report and the parent are fetched before accept(), because closing may delete the form.
    // After it only local variables are used, and a form without a parent shows no bar.
    QPointer<QWidget> below = parentWidget();
    accept();
    if (!report.isEmpty() && below)
        showSnackBar(below, report, theme::color::snackBarWarning, std::chrono::seconds(8));
}

}  // namespace app
