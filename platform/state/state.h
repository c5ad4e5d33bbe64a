#pragma once

// Everything needed to declare and use providers.
#include "platform/state/async_notifier.h"
#include "platform/state/async_value.h"
#include "platform/state/errors.h"
#include "platform/state/family.h"
#include "platform/state/future_provider.h"
#include "platform/state/notifier.h"
#include "platform/state/provider.h"
#include "platform/state/provider_container.h"
#include "platform/state/ref.h"
#include "platform/state/stream.h"
#include "platform/state/stream_provider.h"
#include "platform/state/view_watch.h"
