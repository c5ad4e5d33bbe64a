#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;
class QToolButton;

namespace app {

// One open-source component the program is built with.
struct LicensedComponent {
    QString name;
    QString license;  // SPDX identifier
    QString notice;   // copyright line and licence terms in short
};

// The page of software licences: the program's name and version, then every component with its licence.
// Pushed on the shell's page stack; its back button returns to the page below.
class LicensesPage : public QWidget {
    Q_OBJECT

public:
    explicit LicensesPage(QWidget* parent = nullptr);

    static const QList<LicensedComponent>& components();

    QToolButton* backButton() const { return back_; }
    QScrollArea* scrollArea() const { return scroll_; }

private:
    QToolButton* back_;
    QScrollArea* scroll_;
};

}  // namespace app
