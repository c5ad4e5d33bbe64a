#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <optional>

#include "app/common/widgets/dark_dialog.h"

class QWidget;

namespace app {

// Offers back a temporary copy of a note: "무시" answers false, "복구" true, a press outside answers
// nothing (and goes on to what it was made on). Of a draft the note was saved after (`savedAfter`, at
// `noteSavedAt` when known) it says so, and that "복구" puts the draft under the note's text.
class RecoveryDialog : public DarkDialog {
    Q_OBJECT

public:
    RecoveryDialog(QWidget* over, const QString& noteTitle, const QDateTime& savedAt, bool savedAfter = false,
                   const std::optional<QDateTime>& noteSavedAt = std::nullopt);

    // Shows the dialog over `over` and waits for the answer.
    static QCoro::Task<std::optional<bool>> ask(QWidget* over, QString noteTitle, QDateTime savedAt,
                                                bool savedAfter = false,
                                                std::optional<QDateTime> noteSavedAt = std::nullopt);

    static constexpr int kIgnored = 2;
    static constexpr int kRestored = 3;
};

}  // namespace app
