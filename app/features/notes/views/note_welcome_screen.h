#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>

#include "platform/async/timer.h"

class QLabel;

namespace app {

class FadeSlideLine;

// The note screen's main pane while nothing is open: three handwritten lines, the last a link that runs
// the create action. Each line fades in while sliding up into place, the three starting one after another
// once the pane is first shown.
class NoteWelcomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit NoteWelcomeScreen(std::function<void()> onCreate, QWidget* parent = nullptr);
    ~NoteWelcomeScreen() override;

    static constexpr int kLines = 3;
    // When each line starts after the first show, and how long its fade-and-slide takes.
    static constexpr std::array<std::chrono::milliseconds, kLines> kStarts{
        std::chrono::milliseconds(500), std::chrono::milliseconds(700), std::chrono::milliseconds(900)};
    static constexpr std::chrono::milliseconds kDuration{800};
    // The part of its own height a line starts below its place.
    static constexpr double kSlide = 0.3;

    // The handwriting family the lines are written in: the bundled one once it is loaded.
    static QString fontFamily();

    QLabel* line(int index) const;
    // How far line `index` is through its animation, from 0 (hidden, below its place) to 1 (in place).
    double progress(int index) const;
    // How far below its place line `index` is drawn now, in pixels.
    int offset(int index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::function<void()> onCreate_;
    std::array<FadeSlideLine*, kLines> lines_{};
    bool started_ = false;
    // Declared last so they stop first: a start that has not come yet never reaches a released line.
    std::array<norv::Timer, kLines> starts_;
};

}  // namespace app
