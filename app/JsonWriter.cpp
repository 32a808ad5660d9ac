// The JSON writer; see JsonWriter.h.
#include "JsonWriter.h"

#include "ShownText.h"

#include <charconv>
#include <stdexcept>

namespace voxtrail::app {
namespace {

// The length of the valid UTF-8 sequence at s[i] (shortest form, no surrogates), or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of s counts as invalid, and this test also keeps the loop
    // below from reading past the view.
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    // n is at least 2 by now, so s[i + 1] exists. The second byte alone decides the cases below:
    // 0xED 0xA0 would start a surrogate, while 0xED 0x9F is fine.
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (b == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (b == 0xED && c1 >= 0xA0) return 0;  // surrogate
    if (b == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return n;
}

void indent(std::string& out, int levels) {
    out.append(static_cast<std::size_t>(levels) * 2, ' ');
}

}  // namespace

// Objects and inline arrays add no indentation: an object inside one record list still gives 1, so
// two blanks.
int JsonWriter::recordListsOpen() const {
    int n = 0;
    for (std::size_t k = 0; k < m_depth; ++k) n += m_levels[k].layout == Layout::Lines ? 1 : 0;
    return n;
}

// Every value passes through here before its own text, which keeps level.empty right for the next
// separator and for endArray(). At depth 0 there is nothing to separate.
void JsonWriter::beforeValue(bool recordList) {
    if (m_depth == 0) return;
    Level& level = m_levels[m_depth - 1];
    const bool first = level.empty;
    level.empty = false;
    if (!level.object) {
        if (level.layout == Layout::Lines) {
            m_out += first ? "\n" : ",\n";
            indent(m_out, recordListsOpen());
        } else if (!first) {
            m_out += ", ";
        }
        return;
    }
    // A record list after another member of the outermost object starts a new line; at depth 2 or
    // more, or for any other value, the separator is a comma and a blank.
    if (!first) m_out += recordList && m_depth == 1 ? ",\n" : ", ";
    m_out += '"';
    // key() only stored a view, so the name's characters must still be alive here. It is not
    // cleared: each member needs its own key() call first.
    m_out += m_key;
    m_out += "\": ";
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue(false);
    // Eight levels may be open at once; the ninth throws instead of writing past m_levels.
    if (m_depth == kDeepest) throw std::logic_error("JSON nested too deep");
    m_levels[m_depth++] = {true, Layout::Inline, true};
    m_out += '{';
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // Each end call must match an open begin: m_depth is unsigned and would wrap below 0.
    --m_depth;
    m_out += '}';
    if (m_depth == 0) m_out += '\n';
    return *this;
}

JsonWriter& JsonWriter::beginArray(Layout layout) {
    beforeValue(layout == Layout::Lines);
    if (m_depth == kDeepest) throw std::logic_error("JSON nested too deep");
    m_levels[m_depth++] = {false, layout, true};
    m_out += '[';
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    const Level& level = m_levels[m_depth - 1];
    if (level.layout == Layout::Lines && !level.empty) {
        m_out += '\n';
        // This list still counts itself, hence the - 1: the bracket of an outermost record list
        // lands in column 0, its elements at two blanks.
        indent(m_out, recordListsOpen() - 1);
    }
    --m_depth;
    m_out += ']';
    return *this;
}

JsonWriter& JsonWriter::text(std::string_view s) {
    beforeValue(false);
    appendString(s, true);
    return *this;
}

JsonWriter& JsonWriter::nameBytes(std::string_view bytes) {
    beforeValue(false);
    appendString(bytes, false);
    return *this;
}

JsonWriter& JsonWriter::number(long long value) {
    beforeValue(false);
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars has room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_out.append(digits, end);
    return *this;
}

JsonWriter& JsonWriter::spelledNumber(std::string_view digits) {
    beforeValue(false);
    m_out += digits;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    beforeValue(false);
    m_out += value ? "true" : "false";
    return *this;
}

void JsonWriter::appendString(std::string_view s, bool utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    m_out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == '"' || b == '\\') {
            m_out += '\\';
            m_out += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F) {
            // JSON's own escape, in lower case as JSON writers commonly give it.
            m_out += "\\u00";
            m_out += kHex[b >> 4];
            m_out += kHex[b & 0xF];
        } else if (b >= 0x80) {
            if (const std::size_t n = utf8 ? utf8Length(s, i) : 0; n != 0) {
                m_out.append(s.substr(i, n));
                // The whole sequence is consumed, so continue skips the ++i below. A byte that
                // starts no valid sequence advances by one, and the next byte is judged afresh.
                i += n;
                continue;
            }
            appendLatin1(m_out, b);
        } else {
            m_out += static_cast<char>(b);
        }
        ++i;
    }
    m_out += '"';
}

}  // namespace voxtrail::app
