#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The files the program carries inside itself, by name. The build turns each
// file of assets/ into a source of the library scaffolding_assets that
// registers it here before main() runs (src/seeding/CMakeLists.txt). A program
// linked without that library carries nothing: every look-up finds none, and
// loading the pictures then fails as it must.

// The carried files, under the names of their files in assets/.
namespace CarriedNames {
inline constexpr std::string_view scaffolding = "Scaffolding.jpg";
inline constexpr std::string_view scaffoldingGray = "ScaffoldingGray.jpg";
inline constexpr std::string_view scaffoldingBmp = "ScaffoldingBmp.bmp";
inline constexpr std::string_view icon = "ScaffoldingIcon.png";
} // namespace CarriedNames

// The bytes carried under `name`, or nullptr when the program carries no such
// file. The bytes never change and live as long as the program.
const Bytes *carriedFile(std::string_view name);

// Adds `bytes` under `name`. A name is never taken twice, so that a pointer
// handed out stays right: false, and nothing changes, when it is taken
// already. Safe to call from several threads; the program registers only
// before main(), and tests register broken copies of their own.
bool registerCarriedFile(std::string_view name, Bytes bytes);

// One carried file's registration, as the generated sources make it: a
// namespace-scope object whose constructor runs before main().
class CarriedFileRegistration
{
  public:
    CarriedFileRegistration(std::string_view name, const std::uint8_t *bytes, std::size_t length);
};
