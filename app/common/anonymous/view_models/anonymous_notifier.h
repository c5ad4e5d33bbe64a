#pragma once

#include <QString>
#include <optional>

#include "app/common/anonymous/models/anonymous_state.h"
#include "platform/state/notifier.h"

namespace app {

// The process-wide anonymous-posting state that the community board reads and sets.
class AnonymousNotifier : public norv::Notifier<AnonymousState> {
public:
    AnonymousState build() override { return AnonymousState(); }

    // Replaces the state with copyWith(isAnonymous, name): without a name the last one stays.
    void setAnonymous(bool isAnonymous, std::optional<QString> name = {});
};

// Never disposed: one anonymous state per process that survives moving between screens; not stored, so it
// starts afresh at every launch.
extern const norv::NotifierProvider<AnonymousNotifier> anonymousProvider;

}  // namespace app
