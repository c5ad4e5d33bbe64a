#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtGlobal>

#include "app/common/env.h"
#include "tests/support/await_task.h"

namespace app::test {

// The environment file of a test: `text` is loaded while this lives; an empty one afterwards.
class ScopedEnv {
public:
    explicit ScopedEnv(const QByteArray& text) { load(text); }
    ~ScopedEnv() { load({}); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void load(const QByteArray& text) {
        QFile file(dir_.filePath(QStringLiteral(".env")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(text);
        file.close();
        norv::test::wait(loadEnv(file.fileName()));
    }
    QTemporaryDir dir_;
};

// Clears the provider key variables while it lives (a developer's own keys must not leak into a test, the
// embedded backend would prefer them to its keys file) and restores them afterwards.
class ScopedProviderKeys {
public:
    ScopedProviderKeys() {
        for (const char* name : kVariables) {
            if (qEnvironmentVariableIsSet(name)) saved_.insert(name, qgetenv(name));
            qunsetenv(name);
        }
    }
    ~ScopedProviderKeys() {
        for (const char* name : kVariables) qunsetenv(name);
        for (auto it = saved_.cbegin(); it != saved_.cend(); ++it) qputenv(it.key(), it.value());
    }
    ScopedProviderKeys(const ScopedProviderKeys&) = delete;
    ScopedProviderKeys& operator=(const ScopedProviderKeys&) = delete;

    static constexpr const char* kVariables[] = {"OPENAI_API_KEY", "ANTHROPIC_API_KEY",  "GEMINI_API_KEY",
                                                 "GROK_API_KEY",   "OPENROUTER_API_KEY", "UPSTAGE_API_KEY"};

private:
    QMap<const char*, QByteArray> saved_;
};

}  // namespace app::test
