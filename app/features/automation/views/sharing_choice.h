#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QCheckBox;
class QRadioButton;

namespace app {

// Two choices side by side, each with a title and a subtitle; the first is selected at first unless told
// otherwise. Reports the chosen value.
class TwoChoices : public QFrame {
    Q_OBJECT

public:
    struct Choice {
        QString title;
        QString subtitle;
        QString value;
    };

    TwoChoices(const Choice& first, const Choice& second, const QString& selected, QWidget* parent = nullptr);

    QString value() const;
    // The button titled `title`, or null.
    QRadioButton* button(const QString& title) const;

signals:
    void chosen(const QString& value);

private:
    QRadioButton* first_;
    QRadioButton* second_;
    QString firstValue_;
    QString secondValue_;
};

// The "Sharing Settings" box of the save dialogs: a public check box and, while it is ticked, the access
// level.
class SharingBox : public QFrame {
    Q_OBJECT

public:
    SharingBox(const QString& publicLabel, const QString& publicSubtitle, const TwoChoices::Choice& first,
               const TwoChoices::Choice& second, const QString& shareLevel, QWidget* parent = nullptr);

    bool isPublic() const;
    QString shareLevel() const;
    QCheckBox* publicBox() const { return public_; }
    TwoChoices* levels() const { return levels_; }

private:
    QCheckBox* public_;
    QWidget* levelArea_;
    TwoChoices* levels_;
};

}  // namespace app
