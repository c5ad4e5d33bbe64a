#include "app/features/mention/repo/mention_repository.h"

#include <QJsonArray>

namespace app {

namespace {

QList<MentionModel> mentionsOf(const QJsonArray& rows) {
    QList<MentionModel> mentions;
    mentions.reserve(rows.size());
    for (const QJsonValue& row : rows) mentions.append(MentionModel::fromJson(row.toObject()));
    return mentions;
}

// Stream::map cannot fail an event, and a malformed row must reach listeners as an error, not escape
// from the delivery; so the rows are converted here with the failure turned into a stream error.
norv::Stream<QList<MentionModel>> toMentions(norv::Stream<QJsonArray> rows) {
    auto mapped = std::make_shared<norv::detail::StreamCore>();
    auto upstream = std::make_shared<norv::StreamSubscription>();
    std::weak_ptr<norv::detail::StreamCore> weakMapped = mapped;
    mapped->onListen = [rows, upstream, weakMapped] {
        *upstream = rows.listen(
            [weakMapped](const QJsonArray& list) {
                const auto target = weakMapped.lock();
                if (!target) return;
                std::exception_ptr failure;
                QList<MentionModel> mentions;
                try {
                    mentions = mentionsOf(list);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure)
                    target->addError(failure);
                else
                    norv::detail::emitData<QList<MentionModel>>(*target, std::move(mentions));
            },
            [weakMapped](std::exception_ptr error) {
                if (auto target = weakMapped.lock()) target->addError(std::move(error));
            },
            [weakMapped] {
                if (auto target = weakMapped.lock()) target->close();
            });
    };
    mapped->onCancel = [upstream] { upstream->cancel(); };
    return norv::Stream<QList<MentionModel>>(std::move(mapped));
}

}  // namespace

MentionRepository::MentionRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

norv::Stream<QList<MentionModel>> MentionRepository::fetchMentions(const QString& userId) const {
    return toMentions(client_.from(QStringLiteral("mentions"))
                          .stream({QStringLiteral("id")})
                          .eq(QStringLiteral("to_user_id"), userId)
                          .order(QStringLiteral("created_at"), false)
                          .asStream());
}

const norv::Provider<std::shared_ptr<MentionRepository>> mentionRepo{
    [](norv::Ref&) { return std::make_shared<MentionRepository>(norv::backend::BackendClient::instance()); },
    {.name = "mentionRepo"}};

const norv::StreamProviderFamily<QList<MentionModel>, QString> mentionStreamProvider{
    [](norv::Ref& ref, const QString& userId) { return ref.watch(mentionRepo)->fetchMentions(userId); },
    {.name = "mentionStreamProvider"}};

}  // namespace app
