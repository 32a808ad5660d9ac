// The shape of a result that can fail: a code that says what happened, and beside it only
// what comes from outside and no code can hold (an errno text, a library's own message, a
// name). The cores return it; the front ends make the sentences a user reads from the two.
#pragma once

#include <string>

namespace voxtrail {

//! Code is an enum class whose Ok is the one success; every other value names a failure.
template <typename Code>
struct [[nodiscard]] Outcome {
    Code code = Code::Ok;
    std::string detail;

    bool ok() const { return code == Code::Ok; }
    explicit operator bool() const { return ok(); }
};

}  // namespace voxtrail
