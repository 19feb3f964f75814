// The engine check: every engine result of the start-up passes through it. A non-zero result is
// shown in a "BDE Error" box with the engine's text for it; the result always comes back whole.
#pragma once

#include "app/engineapi.h"
#include "platform/services.h"

#include <cstddef>

namespace app {

// The box text holds at most this many characters (a 635-character buffer with its zero).
inline constexpr std::size_t kEngineMessageCapacity = 634;

// Shows the box for a result whose low 16 bits are not 0 (waiting until the user dismisses
// it) and returns `result` unchanged, high bits included.
int Check(int result, EngineApi& engine, platform::Services& services);

} // namespace app
