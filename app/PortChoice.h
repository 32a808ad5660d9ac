// Finding the port that a --port or --request-from option names in a listing.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace voxtrail::app {

// The position of --port: an exact port name, else a number in the list.
inline std::optional<int> findPort(const std::vector<std::string>& names,
                                   const std::string& wanted) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == wanted) return static_cast<int>(i);
    try {
        std::size_t used = 0;
        const int position = std::stoi(wanted, &used);
        if (used == wanted.size() && position >= 0 && position < static_cast<int>(names.size()))
            return position;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace voxtrail::app
