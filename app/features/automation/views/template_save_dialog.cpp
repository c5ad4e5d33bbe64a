/*
 * Builds a modal form for a title, a description and sharing options, then stores the given nodes
 * as a template through templateOperationsProvider. The description editor pushes its text into
 * description_, while title and sharing are read from their widgets when a save starts.
 * saveTemplate() checks the title and the signed-in user, then suspends until the save ends;
 * saving_ keeps the dialog from being dismissed meanwhile. On success result_ is filled before the
 * dialog is accepted; on failure the dialog stays open with its input.
 */
#include "app/features/automation/views/template_save_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/view_models/template_notifiers.h"
#include "app/features/automation/views/count_text.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/automation/views/markdown_description_editor.h"
#include "app/features/automation/views/sharing_choice.h"
#include "platform/state/errors.h"

namespace app {

TemplateSaveDialog::TemplateSaveDialog(QList<ScriptNodePtr> nodes, QWidget* parent)
    : QDialog(parent), nodes_(std::move(nodes)) {
    setWindowTitle(QStringLiteral("Save Template to Cloud"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Save Template to Cloud"), this);
    heading->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    outer->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(800, 500);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(12);

    column->addWidget(new QLabel(QStringLiteral("Template Title *"), content));
    title_ = new QLineEdit(content);
    title_->setPlaceholderText(QStringLiteral("Enter a descriptive title for your template"));
    // The limit and text.size() use the same unit, so the counter stops at 100/100. Blanks count
    // too: three spaces show 3/100, although saveTemplate() trims them and finds the title empty.
    title_->setMaxLength(100);
    column->addWidget(title_);
    auto* under = new QHBoxLayout();
    titleError_ = new QLabel(content);
    titleError_->setStyleSheet(QStringLiteral("color: #d32f2f; font-size: 11px;"));
    auto* counter = new QLabel(QStringLiteral("0/100"), content);
    counter->setStyleSheet(QStringLiteral("color: #757575; font-size: 11px;"));
    connect(title_, &QLineEdit::textChanged, counter,
            [counter](const QString& text) { counter->setText(QStringLiteral("%1/100").arg(text.size())); });
    under->addWidget(titleError_, 1);
    under->addWidget(counter);
    column->addLayout(under);

    column->addWidget(new QLabel(QStringLiteral("Description (Markdown Supported)"), content));
    editor_ = new MarkdownDescriptionEditor([this](const QString& text) { description_ = text; }, content);
    column->addWidget(editor_);

    sharing_ = new SharingBox(
        QStringLiteral("Make this template public"), QStringLiteral("Others can find and use this template"),
        {QStringLiteral("View Only"), QStringLiteral("Can use template"), QStringLiteral("view_only")},
        {QStringLiteral("Fork & Edit"), QStringLiteral("Can copy & modify"), QStringLiteral("fork_edit")},
        QStringLiteral("view_only"), content);
    column->addWidget(sharing_);

    auto* contents = new QFrame(content);
    // The name lets the style below match this frame alone; a rule without a selector would also
    // draw the border around the labels inside it.
    contents->setObjectName(QStringLiteral("contentsBox"));
    contents->setStyleSheet(
        QStringLiteral("#contentsBox { border: 1px solid #e0e0e0; border-radius: 8px; }"));
    auto* contentsLayout = new QVBoxLayout(contents);
    auto* contentsHeading = new QLabel(QStringLiteral("Template Contents"), contents);
    contentsHeading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    contentsLayout->addWidget(contentsHeading);
    // Both counts read nodes_, because the constructor's parameter was already moved from in the
    // initializer list.
    nodesLine_ = new QLabel(
        QStringLiteral("\u2022 ") + countText(nodes_.size(), QStringLiteral("node"), QStringLiteral("nodes")),
        contents);
    connectionsLine_ = new QLabel(
        QStringLiteral("\u2022 ") +
            countText(connectionCount(nodes_), QStringLiteral("connection"), QStringLiteral("connections")),
        contents);
    contentsLayout->addWidget(nodesLine_);
    contentsLayout->addWidget(connectionsLine_);
    column->addWidget(contents);
    column->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    save_ =
        new QPushButton(library_icons::save(theme::color::grey700), QStringLiteral("Save Template"), this);
    actions->addWidget(cancel_);
    actions->addWidget(save_);
    outer->addLayout(actions);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The returned task is dropped: the coroutine starts at once and carries on by itself after
    // its first suspension.
    connect(save_, &QPushButton::clicked, this, [this] { saveTemplate(); });
}

// Links are counted from their source side: A leading to B and C, and B leading to C, give 2 + 1 =
// 3. The entries are dereferenced unchecked, so the list must hold no null node.
qsizetype TemplateSaveDialog::connectionCount(const QList<ScriptNodePtr>& nodes) {
    qsizetype count = 0;
    for (const ScriptNodePtr& node : nodes) count += node->nextNodeIds.size();
    return count;
}

// QDialog sends Escape and the window's close button through here as well, so this one test covers
// them along with Cancel. accept() does not pass through it.
void TemplateSaveDialog::reject() {
    if (saving_) return;
    QDialog::reject();
}

// Disabling the save button keeps a second click from starting another save while the first is
// suspended.
void TemplateSaveDialog::setSaving(bool saving) {
    saving_ = saving;
    save_->setEnabled(!saving);
    cancel_->setEnabled(!saving);
    setButtonBusy(save_, saving, QStringLiteral("Save Template"), QStringLiteral("Saving..."), 14,
                  theme::color::grey700);
}

QCoro::Task<void> TemplateSaveDialog::saveTemplate() {
    const QPointer<TemplateSaveDialog> self(this);
    const QString name = title_->text().trimmed();
    if (name.isEmpty()) {
        titleError_->setText(QStringLiteral("템플릿 이름을 입력해주세요"));
        co_return;
    }
    titleError_->clear();
    const std::optional<QString> user = currentUserId();
    if (!user) {
        showSnackBar(this, QStringLiteral("로그인이 필요합니다"), true);
        co_return;
    }
    // An untouched, empty or blank description is passed on as nullopt, not as an empty string.
    const QString description = description_.value_or(QString()).trimmed();
    setSaving(true);
    auto saving = norv::container()
                      .notifier(templateOperationsProvider)
                      .saveTemplate(*user, description.isEmpty() ? std::nullopt : std::optional(description),
                                    sharing_->isPublic(), name, nodes_, sharing_->shareLevel());
    const std::optional<AutomationTemplateModel> saved = co_await saving;
    // The dialog can be destroyed with its parent during the wait, so no member may be touched
    // before this test.
    if (!self) co_return;
    setSaving(false);
    // An empty optional means failure. The reason is read from the provider's state, with a
    // general message when that holds no error.
    if (!saved) {
        const TemplateOperationState state = norv::container().read(templateOperationsProvider);
        showSnackBar(this,
                     state.hasError() ? norv::describeError(state.error())
                                      : QStringLiteral("템플릿 저장에 실패했습니다"),
                     true);
        co_return;
    }
    // Must precede accept(), which ends exec() and emits accepted(), the points where a caller
    // would read result().
    result_ = saved;
    // The message goes to the parent because accept() hides this dialog and anything shown on it.
    QWidget* window = parentWidget();
    accept();
    showSnackBar(window, QStringLiteral("Template \"%1\" saved successfully!").arg(saved->name),
                 theme::color::green);
}

}  // namespace app
