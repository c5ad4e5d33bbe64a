/*
 * Gives the app its access to the `mentions` table: a live query for reading, an insert for
 * mentions whose addressee is known, and a server function for those whose addressee is not. The
 * two providers at the end build the repository and open the live query per user id.
 */
#include "app/features/mention/repo/mention_repository.h"

#include <QJsonArray>

#include "app/common/row_reader.h"
#include "app/common/row_stream.h"

namespace app {

MentionRepository::MentionRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

// The filter and the order belong to the query, so the rows are converted in the order they
// arrive, without sorting here.
norv::Stream<QList<MentionModel>> MentionRepository::fetchMentions(const QString& userId) const {
    return convertRows<QList<MentionModel>>(client_.from(QStringLiteral("mentions"))
                                                .stream({QStringLiteral("id")})
                                                .eq(QStringLiteral("to_user_id"), userId)
                                                .order(QStringLiteral("created_at"), false)
                                                .asStream(),
                                            rowsToModels<MentionModel>);
}

// No sender or addressee is sent, only the comment, the board and the text. The keys must match
// the parameter names of the server function.
QCoro::Task<void> MentionRepository::mentionAnonymousAuthor(QString boardId, QString commentId,
                                                            QString content) {
    auto calling =
        client_
            .rpc(QStringLiteral("mention_anonymous_author"), {{QStringLiteral("comment_id_param"), commentId},
                                                              {QStringLiteral("board_id_param"), boardId},
                                                              {QStringLiteral("content_param"), content}})
            .execute();
    co_await calling;
}

QCoro::Task<void> MentionRepository::createMention(MentionModel mention) {
    auto inserting = client_.from(QStringLiteral("mentions")).insert(mention.toJson()).execute();
    co_await inserting;
}

const norv::Provider<std::shared_ptr<MentionRepository>> mentionRepo{
    [](norv::Ref&) { return std::make_shared<MentionRepository>(norv::backend::BackendClient::instance()); },
    {.name = "mentionRepo"}};

// The user id is the family's key, so two users never share a stream.
const norv::StreamProviderFamily<QList<MentionModel>, QString> mentionStreamProvider{
    [](norv::Ref& ref, const QString& userId) { return ref.watch(mentionRepo)->fetchMentions(userId); },
    {.name = "mentionStreamProvider"}};

}  // namespace app
