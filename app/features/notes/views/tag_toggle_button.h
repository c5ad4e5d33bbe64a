#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace app {

// The note graph's tag filter: a "Tags" button that opens a dark panel with a search field and one chip per
// tag. A tap on a chip selects that tag, or clears the filter when it is the selected one; the panel stays
// open. The expanded flag and the search text survive new tags.
class TagToggleButton : public QWidget {
    Q_OBJECT

public:
    using Select = std::function<void(std::optional<QString> tag)>;

    // `tagColors` maps each tag to its colour; an invalid colour (or none) draws it blue-grey.
    TagToggleButton(QMap<QString, QColor> tagColors, std::optional<QString> selectedTag, Select onSelect,
                    QWidget* parent = nullptr);
    ~TagToggleButton() override;

    // The caller's new tags and selection; what the user opened or typed stays.
    void setTags(QMap<QString, QColor> tagColors, std::optional<QString> selectedTag);

    bool isExpanded() const { return expanded_; }
    const QString& searchText() const { return searchText_; }

    QPushButton* toggleButton() const { return toggle_; }
    QFrame* panel() const { return panel_; }
    QLineEdit* searchField() const { return search_; }
    QAction* clearAction() const { return clear_; }
    QScrollArea* tagList() const { return list_; }
    // The chips shown, in order, and the tag of each.
    const QList<QPushButton*>& chips() const { return chips_; }
    QStringList chipTags() const;

    // The tags the list shows for `search`: ascending, those whose lower case contains the search's.
    static QStringList visibleTags(const QMap<QString, QColor>& tagColors, const QString& search);
    // The colour a tag is drawn in.
    static QColor colorOf(const QMap<QString, QColor>& tagColors, const QString& tag);

    static constexpr int kPanelWidth = 260;
    static constexpr int kPanelMaxHeight = 320;
    static constexpr int kPanelGap = 10;

private:
    void toggle();
    void showChips();
    void refreshToggle();

    QMap<QString, QColor> tagColors_;
    std::optional<QString> selectedTag_;
    Select onSelect_;
    bool expanded_ = false;
    QString searchText_;

    QPushButton* toggle_;
    QFrame* panel_;
    QLineEdit* search_;
    QAction* clear_;
    QScrollArea* list_;
    QWidget* chipBox_;
    QVBoxLayout* chipLayout_;
    QList<QPushButton*> chips_;
};

}  // namespace app
