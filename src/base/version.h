// The version of the programs, printed by the banner and by --version.
#pragma once

namespace lumivex {

constexpr const char* lumivex_version = "1.6";

} // namespace lumivex
