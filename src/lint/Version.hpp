// The program's version, from the project's version in CMake.
#pragma once

namespace tarnwick::lint {

inline constexpr char kVersion[] = TARNWICK_VERSION;

} // namespace tarnwick::lint
