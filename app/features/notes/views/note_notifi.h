#pragma once

#include <QList>
#include <QScrollArea>
#include <QStringList>

class QLabel;

namespace app {

// The help page of the editor's shortcuts that the note screen's help button shows: a title and one line
// per shortcut, scrollable.
class NoteNotifi : public QScrollArea {
    Q_OBJECT

public:
    explicit NoteNotifi(QWidget* parent = nullptr);

    // The shortcut lines, in order, exactly as shown.
    static const QStringList& lines();

    QLabel* title() const { return title_; }
    const QList<QLabel*>& lineLabels() const { return lineLabels_; }

private:
    QLabel* title_;
    QList<QLabel*> lineLabels_;
};

}  // namespace app
