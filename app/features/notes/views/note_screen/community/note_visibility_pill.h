#pragma once

#include <QWidget>

class QVariantAnimation;

namespace app {

// The owner's visibility control of a note: a rounded pill with a globe and "Public" on blue when the note
// is shared, a padlock and "Private" on grey when it is not. A change of state scales the new icon in and
// fades the label over into the new one (200 ms). A press asks for the toggle.
class NoteVisibilityPill : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMinWidth = 70;
    static constexpr int kHeight = 32;
    static constexpr int kAnimationMs = 200;

    explicit NoteVisibilityPill(bool shared, QWidget* parent = nullptr);

    bool isShared() const { return shared_; }
    // Shows the state; a change starts the transition.
    void setShared(bool shared);
    QString label() const;
    // 1 when no transition runs, from 0 up to 1 while it does.
    double progress() const { return progress_; }
    QVariantAnimation* animation() const { return animation_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool shared_;
    double progress_ = 1;
    QVariantAnimation* animation_;
};

}  // namespace app
