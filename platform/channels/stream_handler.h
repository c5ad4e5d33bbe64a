#pragma once

#include <QVariant>

#include "platform/channels/event_sink.h"

namespace norv {

// The platform side of an event channel: starts and stops producing events for the listener.
class StreamHandler {
public:
    virtual ~StreamHandler() = default;

    // A listener arrived; keep `sink` and push events into it. Throw PlatformException to refuse: the
    // listener gets it as an error.
    virtual void onListen(const QVariant& arguments, EventSink sink) = 0;

    // The listener left (or was replaced by a new one, with null arguments); stop producing events.
    virtual void onCancel(const QVariant& arguments) = 0;
};

}  // namespace norv
