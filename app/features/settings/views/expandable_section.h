#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

// A section of the settings column: a header row (icon, title, optional subtitle, arrow) that opens and
// closes the body below it. Closed at first.
class ExpandableSection : public QFrame {
    Q_OBJECT

public:
    // `icon`: a short text symbol shown before the title; empty for none.
    ExpandableSection(const QString& icon, const QString& title, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setSubtitle(const QString& text);
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QPushButton* header() const { return header_; }
    // Where the section's content goes.
    QVBoxLayout* body() const { return bodyLayout_; }
    QWidget* bodyWidget() const { return body_; }

private:
    QPushButton* header_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* arrow_;
    QWidget* body_;
    QVBoxLayout* bodyLayout_;
    bool expanded_ = false;
};

}  // namespace app
