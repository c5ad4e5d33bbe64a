#pragma once

#include <QColor>
#include <QIcon>
#include <QMenu>
#include <QString>

namespace app {

// The avatar's pop-up menu: "로그아웃" (value 1) and "계정 관리" (value 0). Choosing an entry emits
// chosen(value) and closes the menu; dismissing it emits nothing.
class AccountMenu : public QMenu {
    Q_OBJECT

public:
    static constexpr int kLogout = 1;
    static constexpr int kAccountSettings = 0;

    explicit AccountMenu(QWidget* parent = nullptr);

    // The entry widget showing `text`, or null.
    QWidget* entry(const QString& text) const;

signals:
    void chosen(int value);

private:
    void addEntry(const QIcon& icon, const QString& text, const QColor& color, int value);
};

}  // namespace app
