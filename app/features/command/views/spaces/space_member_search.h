#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/features/users/models/user_profile_model.h"
#include "platform/async/timer.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace norv {
class HttpClient;
}

namespace app {

class SourceListView;
class CustomLoadingIndicator;
class UserRepository;

// The member block of the space forms: a search field that asks the backend once typing has paused, the
// latest query's results as painted rows, and the chosen members as chips that a click removes. The owner
// is never offered.
class SpaceMemberSearch : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 300;

    struct Options {
        QString placeholder;
        // The space's owner, read when an answer comes: never among the results.
        std::function<QString()> ownerId;
        // A picked user leaves the results and is not offered again, and the field is emptied; otherwise the
        // row stays with its tick, and a second pick takes the user out.
        bool pickedLeaveResults = false;
    };

    explicit SpaceMemberSearch(Options options, QWidget* parent = nullptr);
    ~SpaceMemberSearch() override;

    // Asks the backend for `query` at once; an empty query empties the results.
    QCoro::Task<void> search(QString query);
    void toggle(const UserProfileModel& user);
    void remove(const UserProfileModel& user);
    // Adds members already known (the stored ones) without touching the field or the results.
    void addSelected(const QList<UserProfileModel>& users);
    // Forgets the members, the results and the query in flight.
    void clearAll();

    bool isSelected(const QString& userId) const { return selectedIds_.contains(userId); }
    const QList<UserProfileModel>& results() const { return results_; }
    const QList<UserProfileModel>& selected() const { return selected_; }
    bool isSearching() const { return searching_; }
    QString error() const { return error_; }

    QLineEdit* field() const { return field_; }
    SourceListView* resultList() const { return resultList_; }
    // Shown while a search runs.
    CustomLoadingIndicator* spinner() const { return spinner_; }
    QListWidget* chips() const { return chips_; }

Q_SIGNALS:
    // A search has set its results or its error.
    void searchFinished();

private:
    void onTextChanged(const QString& text);
    void refresh();

    Options options_;
    std::shared_ptr<UserRepository> users_;
    QList<UserProfileModel> selected_;
    QHash<QString, bool> selectedIds_;
    QList<UserProfileModel> results_;
    // The avatars of users found, by id, as they arrive; one fetch per user at a time.
    void fetchAvatars();
    std::shared_ptr<norv::HttpClient> pictureClient_;
    QHash<QString, QPixmap> pictures_;
    QSet<QString> fetching_;
    bool searching_ = false;
    QString error_;
    // Only the answer to the latest query is shown.
    quint64 generation_ = 0;
    norv::Timer debounce_;

    QLineEdit* field_;
    CustomLoadingIndicator* spinner_;
    QLabel* state_;
    SourceListView* resultList_;
    QLabel* chipsLabel_;
    QListWidget* chips_;
};

}  // namespace app
