#pragma once

#include <QPoint>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace app {

// One PDF of the sidebar tree: icon, file name and a "more" mark. A tap opens the document only once its
// processing has completed; pressing the mark asks for the context menu.
class PdfListItem : public QWidget {
    Q_OBJECT

public:
    using Open = std::function<void()>;
    using Menu = std::function<void(QPoint screenPosition)>;

    PdfListItem(QVariantMap pdf, bool selected, Open onOpen, Menu onMenu, QWidget* parent = nullptr);

    // The row's `file_name`, or "Unknown PDF" without one.
    static QString fileNameOf(const QVariantMap& pdf);
    // The row's `status`, "unknown" without one.
    static QString statusOf(const QVariantMap& pdf);
    static bool canOpen(const QVariantMap& pdf) { return statusOf(pdf) == QStringLiteral("completed"); }

    // Where the menu opens, for a press at `pointer` (screen coordinates).
    static QPoint menuPosition(QPoint pointer) { return pointer - QPoint(kMenuShiftX, kMenuShiftY); }
    static constexpr int kMenuShiftX = 160;
    static constexpr int kMenuShiftY = 10;

    bool isSelected() const { return selected_; }
    QLabel* nameLabel() const { return name_; }
    QToolButton* moreButton() const { return more_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariantMap pdf_;
    bool selected_;
    Open onOpen_;
    Menu onMenu_;
    QLabel* name_;
    QToolButton* more_;
};

}  // namespace app
