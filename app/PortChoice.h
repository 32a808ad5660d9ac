// Finding the port that a --port or --request-from option names in a listing.
#pragma once

#include "CommandSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace voxtrail::app {

// The position of --port: an exact port name, else a position in the list written as
// decimal digits only (leading zeros allowed; "0x1", "+1" or " 1" name no position).
inline std::optional<int> findPort(const std::vector<std::string>& names,
                                   const std::string& wanted) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return static_cast<int>(i);
    if (names.empty()) return std::nullopt;
    const std::optional<long long> position =
        parseDecimal(wanted, 0, static_cast<long long>(names.size()) - 1);
    if (!position) return std::nullopt;
    return static_cast<int>(*position);
}

}  // namespace voxtrail::app
