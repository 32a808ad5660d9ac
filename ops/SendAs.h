// How a send carries what it sends, and the words the command line and the window use
// for each way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace voxtrail {

enum class SendAs : std::uint8_t {
    Changes,  //!< one voice as its 155 paced parameter changes, into the edit buffer
    Voice,    //!< one voice as a single-voice dump, into the edit buffer
    Bank,     //!< the whole file as one 32-voice dump, into the internal memory
};

struct SendAsChoice {
    SendAs as;
    std::string_view word;     //!< on the command line (--as)
    std::string_view label;    //!< in the window's choice box
    std::string_view toolTip;  //!< there, on hover
};

// clang-format off
inline constexpr std::array<SendAsChoice, 3> kSendAsChoices{{
    {SendAs::Changes, "changes", "Changes",
     "155 parameter changes, paced over about nine seconds, into the edit buffer"},
    {SendAs::Voice, "voice", "Voice", "One single-voice dump into the edit buffer (system information available on)"},
    {SendAs::Bank, "bank", "Bank",
     "The whole bank as one 32-voice dump: replaces all 32 internal voices (memory protect off)"},
}};
// clang-format on

inline std::optional<SendAs> sendAsNamed(std::string_view word) {
    for (const SendAsChoice& choice : kSendAsChoices)
        if (choice.word == word) return choice.as;
    return std::nullopt;
}

}  // namespace voxtrail
