#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <optional>

#include "app/common/widgets/dark_dialog.h"

class QLineEdit;

namespace app {

// Where the author names a new merge request: a title and a description, both taken exactly as typed
// (empty ones too). "저장" closes it with both; "취소" and a press outside it close it with nothing.
class CreateMergeRequestDialog : public DarkDialog {
    Q_OBJECT
public:
    explicit CreateMergeRequestDialog(QWidget* over);

    QLineEdit* titleField() const { return title_; }
    GrowingTextField* descriptionField() const { return description_; }
    // {"title", "description"} once saved; none otherwise.
    const std::optional<QMap<QString, QString>>& result() const { return result_; }

    // Shows the dialog over the window of `over` and gives its result once it has closed.
    static QCoro::Task<std::optional<QMap<QString, QString>>> ask(QWidget* over);

private:
    QLineEdit* title_;
    GrowingTextField* description_;
    std::optional<QMap<QString, QString>> result_;
};

}  // namespace app
