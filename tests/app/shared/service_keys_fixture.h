#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "platform/backend/embedded/embedded_functions.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/app/shared/llm_test_env.h"

namespace app::test {

// The app fixture for code that calls outside services: an environment file of the test (base URLs of
// fake servers) and the keys the embedded backend's key functions answer.
class ServiceKeysFixture : public AppFixture {
protected:
    void TearDown() override {
        env.reset();
        AppFixture::TearDown();
    }

    void useEnv(const QByteArray& text) { env = std::make_unique<ScopedEnv>(text); }
    // Replaces the keys; an empty object leaves every key function without its key.
    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }

    std::unique_ptr<ScopedEnv> env;
};

}  // namespace app::test
