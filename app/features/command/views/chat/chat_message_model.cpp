/*
 * Holds the chat entries and pairs each change to them with the model signal that attached views
 * need: a reset for a new list, an insertion for added rows, dataChanged for one rewritten row. An
 * empty append or a row out of range returns before any signal.
 */
#include "app/features/command/views/chat/chat_message_model.h"

namespace app {

int ChatMessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const ChatEntry& entry = entries_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case TextRole:
            return entry.text;
        case IsHumanRole:
            return entry.isHuman();
        default:
            return {};
    }
}

void ChatMessageModel::setEntries(QList<ChatEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void ChatMessageModel::append(const QList<ChatEntry>& entries) {
    if (entries.isEmpty()) return;
    // Both ends are inclusive, hence the - 1: with 3 entries held and 2 added, rows 3 to 4 are
    // announced. An empty list would give an end before its start, so it has returned above.
    beginInsertRows({}, int(entries_.size()), int(entries_.size() + entries.size() - 1));
    entries_ += entries;
    endInsertRows();
}

void ChatMessageModel::replaceLast(ChatEntry entry) {
    if (entries_.isEmpty()) return;
    entries_.last() = std::move(entry);
    const QModelIndex last = index(int(entries_.size()) - 1);
    emit dataChanged(last, last);
}

void ChatMessageModel::replaceAt(int row, ChatEntry entry) {
    if (row < 0 || row >= entries_.size()) return;
    entries_[row] = std::move(entry);
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void ChatMessageModel::setResponseComplete(bool complete) {
    if (responseComplete_ == complete) return;
    responseComplete_ = complete;
    emit responseCompleteChanged(complete);
}

}  // namespace app
