#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <memory>

#include "platform/backend/backend_factory.h"
#include "platform/backend/session_storage.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/refusing_transport.h"
#include "tests/support/fake_hosted_backend.h"

namespace app::test {

// Two accounts, bob and ann (ann signed in), on the embedded backend behind a transport that can be made to
// refuse requests, as a failing backend does.
class LibraryFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        awaitBackendWorkers();
        norv::backend::BackendServices services = norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("backend")),
            norv::test::sourcePath(QStringLiteral("backend/schema")), sessions);
        tables = std::make_shared<RefusingTransport>(
            services.tables, QString(), std::nullopt,
            norv::backend::BackendError(QStringLiteral("backend is down")));
        services.tables = tables;
        norv::backend::BackendClient::initialize(services);
        wait(auth().initialize());
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    std::shared_ptr<RefusingTransport> tables;
    QString bob, ann;
};

// Several accounts, each with a backend client of its own signed in over http to one fake hosted project:
// their requests really interleave, as those of several users do.
class HostedUsers {
public:
    explicit HostedUsers(const QString& folder)
        : project_(std::make_unique<norv::test::FakeHostedBackend>(
              folder, norv::test::sourcePath(QStringLiteral("backend/schema")))) {}

    // A new account with its `users` row, signed in on a client of its own.
    norv::backend::BackendClient& add(const QString& name) {
        auto client = std::make_unique<norv::backend::BackendClient>(norv::backend::createBackend(
            project_->url().toString(), norv::test::sourcePath(QStringLiteral("backend/schema")),
            std::make_shared<norv::backend::MemorySessionStorage>(), project_->anonKey()));
        norv::test::wait(client->auth().initialize());
        const norv::backend::AuthResponse response =
            norv::test::wait(client->auth().signUp(name + QStringLiteral("@example.com"), kPassword));
        const QString id = response.session ? response.session->userId() : QString();
        norv::test::wait(
            client->from(QStringLiteral("users"))
                .insert(QJsonObject{
                    {"id", id}, {"email", name + QStringLiteral("@example.com")}, {"user_name", name}})
                .execute());
        ids_.append(id);
        clients_.push_back(std::move(client));
        return *clients_.back();
    }

    QString id(std::size_t i) const { return ids_.at(qsizetype(i)); }
    norv::backend::BackendClient& client(std::size_t i) { return *clients_.at(i); }
    std::size_t size() const { return clients_.size(); }

private:
    std::unique_ptr<norv::test::FakeHostedBackend> project_;
    std::vector<std::unique_ptr<norv::backend::BackendClient>> clients_;
    QStringList ids_;
};

}  // namespace app::test
