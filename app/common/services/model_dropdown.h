#pragma once

#include <QColor>
#include <QComboBox>
#include <QString>
#include <QStringList>
#include <functional>

namespace app {

// The model picker of the chat views: the offered model names, the chosen one shown, no underline. Three
// looks: the chat screen's dark menu with rounded corners whose chosen name is white and the others grey,
// and the plain small-text look on a light grey menu (dark text) or, for dark screens, on a grey menu
// (white text).
class ModelDropdown : public QComboBox {
    Q_OBJECT
public:
    enum class Look { CommandScreen, Light, Dark };

    ModelDropdown(const QStringList& names, const QString& selected, Look look,
                  std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

    Look look() const { return look_; }
    // The colours of the open menu.
    QColor menuColor() const;
    QColor itemTextColor(int index) const;

private:
    void showChosen();

    Look look_;
    std::function<void(const QString&)> onChanged_;
};

}  // namespace app
