#pragma once

#include <QString>
#include <QWidget>

namespace app {

// A plain page naming a screen that is not built yet.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(const QString& name, QWidget* parent = nullptr);

    QString name() const { return name_; }

private:
    QString name_;
};

}  // namespace app
