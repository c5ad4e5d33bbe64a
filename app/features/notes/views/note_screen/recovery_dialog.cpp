#include "app/features/notes/views/note_screen/recovery_dialog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <coroutine>
#include <memory>

namespace app {

RecoveryDialog::RecoveryDialog(QWidget* over, const QString& noteTitle, const QDateTime& savedAt)
    : SidebarDialog(over, QStringLiteral("임시 저장된 내용 발견")) {
    setObjectName(QStringLiteral("recoveryDialog"));
    addText(QStringLiteral("노트: ") + noteTitle);
    // Date and time to the second, 24-hour, zero-padded.
    addText(QStringLiteral("마지막 임시 저장: ") + savedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    addText(QStringLiteral("저장되지 않은 변경사항이 있습니다.\n복구하시겠습니까?"));
    connect(addButton(QStringLiteral("무시")), &QPushButton::clicked, this, [this] { done(kIgnored); });
    connect(addButton(QStringLiteral("복구")), &QPushButton::clicked, this, [this] { done(kRestored); });
}

namespace {

// Resumes the awaiting coroutine with the code the dialog finished with, or none when it went first.
struct RecoveryAnswer {
    // Held as a QObject: it is read while the dialog is being destroyed, when only that part is left.
    QPointer<QObject> dialog;
    std::optional<int> code;

    bool await_ready() const noexcept { return dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) {
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [this, handle, resumed](std::optional<int> result) {
            if (*resumed) return;
            *resumed = true;
            code = result;
            handle.resume();
        };
        auto* shown = static_cast<RecoveryDialog*>(dialog.data());
        QObject::connect(shown, &QDialog::finished, shown, [resume](int result) { resume(result); });
        QObject::connect(shown, &QObject::destroyed, QCoreApplication::instance(),
                         [resume] { resume(std::nullopt); });
    }
    std::optional<int> await_resume() const noexcept { return code; }
};

}  // namespace

QCoro::Task<std::optional<bool>> RecoveryDialog::ask(QWidget* over, QString noteTitle, QDateTime savedAt) {
    auto* shown = new RecoveryDialog(over, noteTitle, savedAt);
    // Held as a QObject, like the answer's: it is read when the dialog's destruction resumes this.
    const QPointer<QObject> dialog = shown;
    shown->present();
    // Named: a temporary awaiter holding a guarded pointer is destroyed twice by this compiler.
    RecoveryAnswer answering{dialog, std::nullopt};
    const std::optional<int> code = co_await answering;
    if (dialog) dialog->deleteLater();
    if (code == kRestored) co_return true;
    if (code == kIgnored) co_return false;
    co_return std::nullopt;
}

}  // namespace app
