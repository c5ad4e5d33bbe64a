#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <optional>

namespace norv {
class Preferences;
}

namespace norv::backend {

// Where the authentication client keeps its session and PKCE verifier between runs.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QString>> getItem(QString key) = 0;
    virtual QCoro::Task<void> setItem(QString key, QString value) = 0;
    virtual QCoro::Task<void> removeItem(QString key) = 0;
};

// Keeps items in memory only (tests, and sessions that must not outlive the process).
class MemorySessionStorage : public SessionStorage {
public:
    QCoro::Task<std::optional<QString>> getItem(QString key) override;
    QCoro::Task<void> setItem(QString key, QString value) override;
    QCoro::Task<void> removeItem(QString key) override;

private:
    QHash<QString, QString> items_;
};

// Keeps items in the user's preferences store, so a sign-in survives a restart.
class PreferencesSessionStorage : public SessionStorage {
public:
    // nullptr: the process-wide Preferences::instance().
    explicit PreferencesSessionStorage(Preferences* preferences = nullptr) : preferences_(preferences) {}

    QCoro::Task<std::optional<QString>> getItem(QString key) override;
    QCoro::Task<void> setItem(QString key, QString value) override;
    QCoro::Task<void> removeItem(QString key) override;

private:
    QCoro::Task<Preferences*> preferences();

    Preferences* preferences_;
};

}  // namespace norv::backend
