#pragma once

#include <QJsonArray>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "platform/state/stream.h"

namespace app {

// The rows of a table stream converted by `convert`. Stream::map cannot fail an event, and a row that
// cannot be read (or a list that must not be empty) must reach listeners as an error instead of escaping
// from the delivery; so whatever `convert` throws becomes a stream error of that emission.
template <typename T>
norv::Stream<T> convertRows(norv::Stream<QJsonArray> rows, std::function<T(const QJsonArray&)> convert) {
    auto mapped = std::make_shared<norv::detail::StreamCore>();
    auto upstream = std::make_shared<norv::StreamSubscription>();
    std::weak_ptr<norv::detail::StreamCore> weakMapped = mapped;
    mapped->onListen = [rows, upstream, weakMapped, convert = std::move(convert)] {
        *upstream = rows.listen(
            [weakMapped, convert](const QJsonArray& list) {
                const auto target = weakMapped.lock();
                if (!target) return;
                std::exception_ptr failure;
                std::optional<T> value;
                try {
                    value.emplace(convert(list));
                } catch (...) {
                    failure = std::current_exception();
                }
                if (failure)
                    target->addError(failure);
                else
                    norv::detail::emitData<T>(*target, std::move(*value));
            },
            [weakMapped](std::exception_ptr error) {
                if (auto target = weakMapped.lock()) target->addError(std::move(error));
            },
            [weakMapped] {
                if (auto target = weakMapped.lock()) target->close();
            });
    };
    mapped->onCancel = [upstream] { upstream->cancel(); };
    return norv::Stream<T>(std::move(mapped));
}

// A stream that yields `value` once to its listener and nothing after.
template <typename T>
norv::Stream<T> onceStream(T value) {
    auto core = std::make_shared<norv::detail::StreamCore>();
    std::weak_ptr<norv::detail::StreamCore> weak = core;
    core->onListen = [weak, value] {
        if (const auto target = weak.lock()) norv::detail::emitData<T>(*target, value);
    };
    return norv::Stream<T>(std::move(core));
}

}  // namespace app
