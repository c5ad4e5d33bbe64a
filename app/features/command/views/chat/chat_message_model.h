#pragma once

#include <QAbstractListModel>
#include <QList>

#include "app/features/command/models/chat_entry.h"

namespace app {

// The display history of a chat view, oldest first, as a list model. The answer in progress is the last
// entry; writing it again (replaceLast) reports only that row as changed.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TextRole = Qt::UserRole + 1, IsHumanRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<ChatEntry>& entries() const { return entries_; }
    const ChatEntry& entry(int row) const { return entries_.at(row); }
    bool isEmpty() const { return entries_.isEmpty(); }

    void setEntries(QList<ChatEntry> entries);
    void append(const QList<ChatEntry>& entries);
    void replaceLast(ChatEntry entry);
    // Writes the entry of `row` (the last one is cheap to draw anew; another makes the rows again).
    void replaceAt(int row, ChatEntry entry);
    void clear() { setEntries({}); }

    // No answer is being produced: the answers show their actions. While off, the last answer streams.
    bool isResponseComplete() const { return responseComplete_; }
    void setResponseComplete(bool complete);

signals:
    void responseCompleteChanged(bool complete);

private:
    QList<ChatEntry> entries_;
    bool responseComplete_ = true;
};

}  // namespace app
