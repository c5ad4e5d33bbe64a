#pragma once

namespace norv {
class EngineView;
}

namespace app {

// Entry point of the application library: runs inside the host's engine view.
void entry(norv::EngineView& engine);

}  // namespace app
