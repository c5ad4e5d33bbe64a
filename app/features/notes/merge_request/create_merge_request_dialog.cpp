/*
 * Asks for the title and description of a merge request and hands them back as a map. ask creates
 * the dialog, shows it, waits for it to close and disposes of it, so a caller never handles the
 * dialog itself.
 */
#include "app/features/notes/merge_request/create_merge_request_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "app/common/widgets/growing_text_field.h"
#include "platform/async/await.h"

namespace app {

CreateMergeRequestDialog::CreateMergeRequestDialog(QWidget* over)
    : DarkDialog(over, QStringLiteral("Merge 요청 생성")) {
    setObjectName(QStringLiteral("createMergeRequestDialog"));
    setFixedWidth(500);
    title_ = addField(QString(), QStringLiteral("제목을 입력하세요"));
    title_->setObjectName(QStringLiteral("mergeRequestTitle"));
    description_ = addTextArea(QString(), QStringLiteral("설명을 입력하세요"), 1, 3);
    description_->setObjectName(QStringLiteral("mergeRequestDescription"));
    addCancelButton();
    QPushButton* save = addButton(QStringLiteral("저장"));
    connect(save, &QPushButton::clicked, this, [this] {
        // The result is stored before accept closes the dialog, because ask reads it right after
        // the close. Cancelling leaves it unset, which differs from saving two empty texts.
        result_ = QMap<QString, QString>{{QStringLiteral("title"), title_->text()},
                                         {QStringLiteral("description"), description_->text()}};
        accept();
    });
}

QCoro::Task<std::optional<QMap<QString, QString>>> CreateMergeRequestDialog::ask(QWidget* over) {
    QPointer<CreateMergeRequestDialog> dialog = new CreateMergeRequestDialog(over);
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->present();
    // None: the dialog is being destroyed (with the window over which it showed), and nothing of it may be
    // read.
    if (!(co_await answering) || !dialog) co_return std::nullopt;
    // Copied, since result() returns a reference into the dialog, which is about to be deleted.
    const std::optional<QMap<QString, QString>> result = dialog->result();
    dialog->deleteLater();
    co_return result;
}

}  // namespace app
