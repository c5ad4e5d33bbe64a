#include "app/features/notes/views/note_screen/menus/recovery_dialog.h"

#include <QPointer>
#include <QPushButton>

#include "platform/async/await.h"

namespace app {

RecoveryDialog::RecoveryDialog(QWidget* over, const QString& noteTitle, const QDateTime& savedAt,
                               bool savedAfter, const std::optional<QDateTime>& noteSavedAt)
    : DarkDialog(over, QStringLiteral("임시 저장된 내용 발견")) {
    setObjectName(QStringLiteral("recoveryDialog"));
    // The question may be put aside by clicking what the user came for: a note's row opens that note (which
    // offers its draft again), a click into the editor places the caret.
    layer()->setPassingPressesOn(true);
    addText(QStringLiteral("노트: ") + noteTitle);
    // Date and time to the second, 24-hour, zero-padded.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    addText(QStringLiteral("마지막 임시 저장: ") + savedAt.toString(format));
    if (savedAfter) {
        // Saved elsewhere, the note's save time is not known here.
        addText(QStringLiteral("마지막 노트 저장: ") +
                (noteSavedAt ? noteSavedAt->toString(format) : QStringLiteral("알 수 없음")));
        addText(
            QStringLiteral("임시 저장 이후에 노트가 저장되었습니다.\n복구하면 임시 저장된 내용이 노트의 현재 "
                           "내용 아래에 추가됩니다."));
    } else {
        addText(QStringLiteral("저장되지 않은 변경사항이 있습니다.\n복구하시겠습니까?"));
    }
    connect(addButton(QStringLiteral("무시")), &QPushButton::clicked, this, [this] { done(kIgnored); });
    connect(addButton(QStringLiteral("복구")), &QPushButton::clicked, this, [this] { done(kRestored); });
}

QCoro::Task<std::optional<bool>> RecoveryDialog::ask(QWidget* over, QString noteTitle, QDateTime savedAt,
                                                     bool savedAfter, std::optional<QDateTime> noteSavedAt) {
    auto* shown = new RecoveryDialog(over, noteTitle, savedAt, savedAfter, noteSavedAt);
    // Held as a QObject, like the answer's: it is read when the dialog's destruction resumes this.
    const QPointer<QObject> dialog = shown;
    shown->present();
    auto answering = norv::dialogAnswer(shown);
    const std::optional<int> code = co_await answering;
    if (dialog) dialog->deleteLater();
    if (code == kRestored) co_return true;
    if (code == kIgnored) co_return false;
    co_return std::nullopt;
}

}  // namespace app
