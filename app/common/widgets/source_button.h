#pragma once

#include <QColor>
#include <QDateTime>
#include <QGradientStops>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "app/common/services/chat_stream_types.h"
#include "platform/async/timer.h"

namespace app {

// What stands where an answer's sources go: while the answer is produced, three pulsing circles (or, for
// web answers, the circles with a shimmering line saying what the chat backend does and a details line);
// once it is complete, the pill "출처확인하기" that opens the sources. The owner calls rebuild() with new
// values as the answer progresses.
class SourceButton : public QWidget {
    Q_OBJECT

public:
    enum class Shown { Circles, Progress, Pill };
    // One pulsing disc: its scale (1 = 20 px) and opacity.
    struct Layer {
        double scale = 0;
        double opacity = 0;
    };

    static constexpr int kPeriodMs = 1500;
    static constexpr int kTickMs = 16;

    SourceButton(std::function<void()> onPressed, bool isLoading, bool isWebSearch = false,
                 std::optional<ProgressInfo> progressInfo = {}, std::optional<QColor> textColor = {},
                 QWidget* parent = nullptr);
    ~SourceButton() override;

    // New values from the owner. The animation restarts from 0 when loading begins and stops at 0 when it
    // ends; it is left alone while isLoading stays the same.
    void rebuild(bool isLoading, bool isWebSearch = false, std::optional<ProgressInfo> progressInfo = {},
                 std::optional<QColor> textColor = {});

    bool isLoading() const { return isLoading_; }
    Shown shown() const;
    bool isAnimating() const { return controller_.isActive(); }
    // Where the animation stands, 0 up to (not including) 1.
    double value() const;
    QString actionText() const { return actionText(progressInfo_); }
    // The details line as shown; empty when there is none.
    QString detailsText() const;
    QColor detailsColor() const;

    // Disc `index` (0, 1, 2) at animation value `v`.
    static Layer circleLayer(int index, double v);
    // The five colour stops of the shimmer at animation value `v`, clamped to 0..1.
    static std::array<std::pair<double, QColor>, 5> shimmerStops(double v);
    // The same, ready for a gradient: stops that clamping put on one spot reduced to the one that shows.
    static QGradientStops shimmerGradient(double v);
    static QString actionText(const std::optional<ProgressInfo>& progressInfo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startController();
    void stopController();
    void refresh();
    void tick();

    std::function<void()> onPressed_;
    bool isLoading_ = false;
    bool isWebSearch_ = false;
    std::optional<ProgressInfo> progressInfo_;
    std::optional<QColor> textColor_;

    norv::Timer controller_;
    QDateTime started_;

    QWidget* circles_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* circleSlot_ = nullptr;
    QWidget* progressCircles_ = nullptr;
    QWidget* shimmer_ = nullptr;
    QWidget* details_ = nullptr;
    QWidget* pill_ = nullptr;
};

}  // namespace app
