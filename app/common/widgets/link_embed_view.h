#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>

namespace app {

// The inline view of one link embed: its title, underlined in the kind's colour, under a pointing hand. A
// press and release on it is a tap.
class LinkEmbedView : public QLabel {
    Q_OBJECT

public:
    LinkEmbedView(const QString& title, const QColor& color, std::function<void()> onTap, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    bool pressed_ = false;
};

}  // namespace app
