#pragma once

#include <QWidget>

class QToolButton;

namespace app {

// The page of the signed-in user's own posts, comments and merge requests, pushed from the settings
// screen on the shell's page stack. For now it holds its title and the way back.
class MyPostsScreen : public QWidget {
    Q_OBJECT

public:
    explicit MyPostsScreen(QWidget* parent = nullptr);

    QToolButton* backButton() const { return back_; }

private:
    QToolButton* back_;
};

}  // namespace app
