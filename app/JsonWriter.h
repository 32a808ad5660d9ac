// A small JSON writer in the layout the commands print: short values on one line, lists
// of records a line each. It appends to a string the caller owns (and may empty at any
// time: it keeps no positions in it).
//
//   {"matches": [
//     {"file": "a.syx", "voice": 1, "name": "E.PIANO 1 "}
//   ],
//   "errors": []}
//
// A record list (Layout::Lines) puts each element on a line of its own, indented two
// blanks a level, and its closing bracket on the next line; empty, it is []. In the
// document's own object, a member holding a record list starts on a line of its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace voxtrail::app {

class JsonWriter {
public:
    enum class Layout : std::uint8_t { Inline, Lines };

    explicit JsonWriter(std::string& out) : m_out(out) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    //! The name of the next member of an object: plain ASCII, written as it is.
    JsonWriter& key(std::string_view name) {
        m_key = name;
        return *this;
    }

    //! An object; the document's outermost one ends its line.
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray(Layout layout = Layout::Inline);
    JsonWriter& endArray();

    //! Text: valid UTF-8 as it is, any other byte read as Latin-1, controls escaped.
    JsonWriter& text(std::string_view s);
    //! Bytes of a voice name (or words holding them): every byte read as Latin-1, so a
    //! zero byte is \u0000 and 0xE9 is é.
    JsonWriter& nameBytes(std::string_view bytes);
    JsonWriter& number(long long value);
    //! A number already spelled as JSON wants it ("1.02").
    JsonWriter& spelledNumber(std::string_view digits);
    JsonWriter& boolean(bool value);

private:
    struct Level {
        bool object = false;
        Layout layout = Layout::Inline;
        bool empty = true;
    };
    // What comes before a value: the separator, the line and indent, the member's name.
    void beforeValue(bool recordList);
    void appendString(std::string_view s, bool utf8);
    int recordListsOpen() const;

    static constexpr std::size_t kDeepest = 8;
    std::string& m_out;
    std::array<Level, kDeepest> m_levels{};
    std::size_t m_depth = 0;
    std::string_view m_key;
};

}  // namespace voxtrail::app
