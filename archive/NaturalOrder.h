// The order of names in file lists and archive scans, as file managers sort: letters
// without regard to case, digit runs by their value (bank2 before bank10); and the
// file-dialog pattern ('*' any run, '?' one character). Written once over any string of
// characters, so that the window (Qt strings) and the archive scan (file-name bytes)
// share the rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace voxtrail {

//! ASCII letters folded to lower case, every other byte as it is.
constexpr char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

//! Below zero when a sorts before b, zero only for equal names, above zero otherwise.
//! Str: a sized string of characters with operator[]; fold(c): c without case;
//! digit(c): whether c is '0'..'9'.
template <class Str, class Fold, class Digit>
int compareNatural(const Str& a, const Str& b, Fold fold, Digit digit) {
    using Size = decltype(a.size());
    Size i = 0;
    Size j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            // Compare the runs as numbers: leading zeros aside, the longer run is larger.
            while (i + 1 < a.size() && a[i] == '0' && digit(a[i + 1])) ++i;
            while (j + 1 < b.size() && b[j] == '0' && digit(b[j + 1])) ++j;
            Size endA = i;
            Size endB = j;
            while (endA < a.size() && digit(a[endA])) ++endA;
            while (endB < b.size() && digit(b[endB])) ++endB;
            if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
            for (; i < endA; ++i, ++j) {
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            }
            continue;
        }
        const auto x = fold(a[i]);
        const auto y = fold(b[j]);
        if (x != y) return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Equal but for case or leading zeros: still one fixed order.
    for (Size k = 0; k < a.size() && k < b.size(); ++k)
        if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

//! Whether name matches mask: '*' stands for any run of characters, '?' for one;
//! same(m, n) says whether mask character m matches name character n.
template <class Str, class Same>
bool matchesPattern(const Str& name, const Str& mask, Same same) {
    // Greedy with one step back: a '*' first matches nothing, and grows by a character
    // each time what follows it fails.
    using Size = decltype(name.size());
    Size n = 0;
    Size m = 0;
    bool starSeen = false;
    Size starAt = 0;    // the last '*' seen in mask
    Size resumeAt = 0;  // where in name that '*' stops now
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starSeen = true;
            starAt = m++;
            resumeAt = n;
        } else if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starSeen) {
            m = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

//! Bytes read as unsigned values, so that names order the same as Qt's strings do.
struct ByteView {
    std::string_view text;
    std::size_t size() const { return text.size(); }
    unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(text[i]); }
};

//! File-name bytes in natural order; letters folded as ASCII.
inline int compareFileNames(std::string_view a, std::string_view b) {
    return compareNatural(
        ByteView{a}, ByteView{b},
        [](unsigned char c) { return static_cast<unsigned char>(foldAscii(static_cast<char>(c))); },
        [](unsigned char c) { return c >= '0' && c <= '9'; });
}

}  // namespace voxtrail
