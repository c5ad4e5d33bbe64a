#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "app/features/pdfviewer/models/pdf_processing_state.h"

class QLabel;
class QPushButton;
class QVariantAnimation;
class QWidget;

namespace app {

class CustomLoadingIndicator;
class PdfProgressBar;
class ScaleEffect;

// The modal dialog the note screen shows while a picked PDF goes through the pipeline: it follows the
// one processing state of pdfViewModelProvider and hands control back through `onComplete` and `onError`,
// each called once, after the dialog has been drawn with that outcome. Escape does not close it.
class PdfProcessingProgressDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 400;
    static constexpr int kAnimationMs = 300;

    PdfProcessingProgressDialog(QString fileName, std::function<void()> onComplete,
                                std::function<void()> onError, QWidget* parent = nullptr);
    ~PdfProcessingProgressDialog() override;

    // The status line of each status ("준비 중...", ...).
    static QString statusText(PdfProcessingStatus status);
    // The integer part of progress × 100, then "%".
    static QString percentText(double progress);

    // Scale of the card while it scales in (0.8 to 1.0).
    double scale() const;
    PdfProgressBar* progressBar() const { return bar_; }

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showState(const PdfProcessingState& state);
    void reportOutcome();

    std::function<void()> onComplete_;
    std::function<void()> onError_;
    PdfProcessingState state_;
    bool completeReported_ = false;
    bool errorReported_ = false;
    bool reportPending_ = false;

    QWidget* card_ = nullptr;
    ScaleEffect* scaleEffect_ = nullptr;
    QVariantAnimation* scaleAnimation_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    PdfProgressBar* bar_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* boxStatusLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    CustomLoadingIndicator* spinner_ = nullptr;
    QWidget* errorBox_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QPushButton* retryButton_ = nullptr;
    QPushButton* mainButton_ = nullptr;
};

// A bar 8 high with rounded ends over a light grey track; the filled part moves to a new fraction over
// 300 ms.
class PdfProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit PdfProgressBar(QWidget* parent = nullptr);

    void setProgress(double progress);
    void setColor(const QColor& color);
    // The fraction drawn now (moving towards the last one set).
    double shownFraction() const { return shown_; }
    QColor color() const { return color_; }
    // Width of the filled part as drawn now.
    double fillWidth() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double shown_ = 0.0;
    QColor color_;
    QVariantAnimation* animation_;
};

}  // namespace app
