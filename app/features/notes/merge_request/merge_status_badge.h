#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

namespace app {

// A request's status as stored, in white on a small pill: blue for "open", green for "merged", red for
// "rejected", grey for anything else.
class MergeStatusBadge : public QLabel {
    Q_OBJECT
public:
    explicit MergeStatusBadge(const QString& status, QWidget* parent = nullptr);

    static QColor colorOf(const QString& status);
};

}  // namespace app
