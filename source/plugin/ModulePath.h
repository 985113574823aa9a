#pragma once
// Where the plug-in was loaded from. The one place that asks the operating
// system, so the rest of the plug-in stays the same on every platform.

#include <string>

namespace qo::platform {

/// The full path, as UTF-8, of the file this code was loaded from: the
/// plug-in binary inside its bundle, not the host's program. Empty when the
/// system cannot say. The path may be relative where the host loaded the
/// binary by a relative path.
std::string ownModulePath();

} // namespace qo::platform
