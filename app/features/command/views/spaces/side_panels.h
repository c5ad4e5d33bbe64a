#pragma once

#include <QHash>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/features/command/models/space_file_info.h"
#include "app/features/command/models/space_model.h"
#include "app/features/command/views/spaces/web_source_panel.h"
#include "platform/state/async_value.h"

class QListView;

namespace app {

class StoredSourceDelegate;
class StoredSourceModel;

// The chat's side panel of its chosen spaces: the web-source section ("추가된 목록", 150 px), and below
// it, per chosen space in order, a title bar and the space's stored sources, each opened from here.
class SpaceFilesPanel : public WebSourcePanel {
    Q_OBJECT
public:
    SpaceFilesPanel(QStringList spaceIds, bool collapsed, std::function<void()> onToggle,
                    QWidget* parent = nullptr);
    ~SpaceFilesPanel() override;

    const QStringList& spaceIds() const { return spaceIds_; }
    QListView* spacesView() const { return spacesView_; }
    StoredSourceModel* spaceRows() const { return rows_; }
    // Opens the stored source in row `row` of the space list.
    QCoro::Task<void> openSource(int row);

private:
    struct Section {
        norv::AsyncValue<SpaceModel> space;
        norv::AsyncValue<QList<SpaceFileInfo>> files;
    };
    void sectionChanged();

    QStringList spaceIds_;
    QHash<QString, Section> sections_;
    QListView* spacesView_;
    StoredSourceModel* rows_;
    StoredSourceDelegate* delegate_;
};

// The chat's side panel of web pages as context: the web-source section alone, its list filling the
// panel, with an empty state while nothing was added here.
class WebContentPanel : public WebSourcePanel {
    Q_OBJECT
public:
    WebContentPanel(bool collapsed, std::function<void()> onToggle, QWidget* parent = nullptr);

    QWidget* emptyState() const { return empty_; }

protected:
    void resultsChanged() override;

private:
    QWidget* empty_ = nullptr;
};

}  // namespace app
