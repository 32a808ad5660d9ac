// The commands' JSON: the writer's layout and escapes, and the records the commands print,
// byte for byte as they have always printed them.
#include "CommandOutput.h"
#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace voxtrail::app {
namespace {

using Layout = JsonWriter::Layout;

// A case's write gets a fresh writer and must close what it opens: the newline that ends each
// expected text comes with the close of the outermost object, as no call asks for it.
struct LayoutCase {
    const char* what;
    std::function<void(JsonWriter&)> write;
    std::string expected;
};

// Only lists opened with Layout::Lines indent, two spaces for each such list around the record;
// objects add nothing. A list's closing bracket stands one step further left than its records, and
// an empty list closes at once as [].
TEST(JsonWriter, RecordListsTakeALineEachAndShortValuesStayOnOne) {
    const LayoutCase cases[] = {
        {"empty record lists",
         [](JsonWriter& j) {
             j.beginObject().key("matches").beginArray(Layout::Lines).endArray();
             j.key("errors").beginArray(Layout::Lines).endArray().endObject();
         },
         "{\"matches\": [],\n\"errors\": []}\n"},
        {"records, then members before a list on one line",
         [](JsonWriter& j) {
             // "near" follows "voices" on the same line, while "groups" starts a new one. The two
             // differ only in the call after key(), so the break before a member hangs on the
             // layout later given to beginArray.
             j.beginObject().key("voices").number(3).key("near").number(-2);
             j.key("groups").beginArray(Layout::Lines);
             // Two lists deep, the records stand four spaces in: g = 0 gives voices 0 and 10, g =
             // 1 gives 1 and 11.
             for (int g = 0; g < 2; ++g) {
                 j.beginArray(Layout::Lines);
                 j.beginObject().key("voice").number(g).endObject();
                 j.beginObject().key("voice").number(g + 10).endObject();
                 j.endArray();
             }
             j.endArray().endObject();
         },
         "{\"voices\": 3, \"near\": -2,\n\"groups\": [\n  [\n    {\"voice\": 0},\n    "
         "{\"voice\": 10}\n  ],\n  [\n    {\"voice\": 1},\n    {\"voice\": 11}\n  ]\n]}\n"},
        {"a record list inside a record keeps to its record's line",
         [](JsonWriter& j) {
             j.beginObject().key("files").beginArray(Layout::Lines);
             // Unlike a list of the outermost object, "findings" gets no line break before its
             // key, so each file's record begins with all its plain members on one line.
             j.beginObject().key("sound").boolean(false).key("findings").beginArray(Layout::Lines);
             j.beginObject().key("voice").number(1).endObject();
             j.endArray().endObject();
             j.beginObject().key("sound").boolean(true).key("findings").beginArray(Layout::Lines);
             j.endArray().endObject();
             j.endArray().endObject();
         },
         "{\"files\": [\n  {\"sound\": false, \"findings\": [\n    {\"voice\": 1}\n  ]},\n  "
         "{\"sound\": true, \"findings\": []}\n]}\n"},
        {"inline lists and spelled numbers",
         [](JsonWriter& j) {
             // The spelling goes out as given and without quotes, so 1.02 keeps exactly these
             // digits. beginArray without a layout keeps its values on the line.
             j.beginObject().key("distance").spelledNumber("1.02").key("lines").beginArray();
             j.nameBytes("A").nameBytes("B").endArray().endObject();
         },
         "{\"distance\": 1.02, \"lines\": [\"A\", \"B\"]}\n"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        JsonWriter json(out);
        c.write(json);
        // Read while the writer still lives: after the last endObject the whole text must be in
        // the string, with no flush to wait for.
        EXPECT_EQ(out, c.expected);
    }
}

// A path is text: valid UTF-8 stays, other bytes are Latin-1. A name is bytes: every byte
// is Latin-1, so the same bytes may come out differently.
TEST(JsonWriter, TextKeepsUtf8AndNamesAreLatin1) {
    struct Case {
        std::string bytes;
        std::string asText;
        std::string asName;
    };
    // The string with the NUL needs its length, 5, or it would end after "a". A Latin-1 byte from
    // 0x80 up becomes two: 0xE9 gives C3 A9, so the two bytes of a UTF-8 é become four in a name.
    // DEL is escaped like the control characters below 0x20.
    const Case cases[] = {
        {"plain", "\"plain\"", "\"plain\""},
        {"q\"b\\", "\"q\\\"b\\\\\"", "\"q\\\"b\\\\\""},
        {std::string("a\0b\x1F\x7F", 5), "\"a\\u0000b\\u001f\\u007f\"",
         "\"a\\u0000b\\u001f\\u007f\""},
        {"\xC3\xA9", "\"\xC3\xA9\"", "\"\xC3\x83\xC2\xA9\""},   // é in UTF-8
        {"\xE9", "\"\xC3\xA9\"", "\"\xC3\xA9\""},                 // é in Latin-1
        {"\xE0\x80\x80", "\"\xC3\xA0\xC2\x80\xC2\x80\"", "\"\xC3\xA0\xC2\x80\xC2\x80\""},  // overlong
        {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\"", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},  // surrogate
        {"\xF0\x9F\x8E\xB9", "\"\xF0\x9F\x8E\xB9\"", "\"\xC3\xB0\xC2\x9F\xC2\x8E\xC2\xB9\""},
        {"\xC3", "\"\xC3\x83\"", "\"\xC3\x83\""},  // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asText);
        std::string text;
        // A value may stand alone, outside any object; then no newline follows it.
        JsonWriter(text).text(c.bytes);
        EXPECT_EQ(text, c.asText);
        std::string name;
        JsonWriter(name).nameBytes(c.bytes);
        EXPECT_EQ(name, c.asName);
    }
}

TEST(CommandOutput, VoiceErrorsAndCheckRecords) {
    std::string out;
    JsonWriter json(out);
    json.beginObject().key("matches").beginArray(Layout::Lines);
    // The path goes by the rule for text and the name by the one for bytes; the length 10 keeps
    // both NULs and the byte after them.
    writeVoice(json, "b\xE9.syx", 7, std::string("E.PIANO\0\0\xE9", 10));
    json.beginObject();
    // writeVoice above makes a whole record, but this writes the members alone: the caller opens
    // and closes the object, and can so add "changes" to the same record.
    writeVoiceMembers(json, "c.syx", 12, "BRASS   1 ");
    json.key("changes").number(0);
    json.endObject();
    json.endArray();
    // Writes its own key and list, so the outer object must still be open and "matches" already
    // closed. The reason printed is the message, not the scan code.
    writeErrors(json, {{"gone.syx", ScanCode::CannotRead, "No such file or directory"}});
    json.endObject();
    EXPECT_EQ(out,
              "{\"matches\": [\n"
              "  {\"file\": \"b\xC3\xA9.syx\", \"voice\": 7, \"name\": "
              "\"E.PIANO\\u0000\\u0000\xC3\xA9\"},\n"
              "  {\"file\": \"c.syx\", \"voice\": 12, \"name\": \"BRASS   1 \", \"changes\": 0}\n"
              "],\n"
              "\"errors\": [\n"
              "  {\"file\": \"gone.syx\", \"reason\": \"No such file or directory\"}\n"
              "]}\n");

    FileCheck check;
    check.dx7Voices = true;
    // The place loses its closing ": " in the record, so "at byte 4104: " is printed as "at byte
    // 4104".
    check.findings.push_back(
        {"at byte 4104: ", {BankFinding::Severity::Warning, 3, "ODD\x01NAME  ", "ALG 40 is above 31"}});
    // With no place, voice or name, the members are still printed, as "", 0 and "", so both
    // findings have the same keys.
    check.findings.push_back({"", {BankFinding::Severity::Error, 0, {}, "checksum 0x12, computed 0x34"}});
    std::string document;
    JsonWriter files(document);
    files.beginObject().key("files").beginArray(Layout::Lines);
    writeCheck(files, "x.syx", "a bank of DX7 voices", check);
    files.endArray();
    // Without errors the key stays, with an empty list.
    writeErrors(files, {});
    files.endObject();
    EXPECT_EQ(document,
              "{\"files\": [\n"
              "  {\"file\": \"x.syx\", \"holds\": \"a bank of DX7 voices\", \"sound\": false, "
              "\"findings\": [\n"
              "    {\"severity\": \"warning\", \"voice\": 3, \"name\": \"ODD\\u0001NAME  \", "
              "\"where\": \"at byte 4104\", \"text\": \"ALG 40 is above 31\"},\n"
              "    {\"severity\": \"error\", \"voice\": 0, \"name\": \"\", \"where\": \"\", "
              "\"text\": \"checksum 0x12, computed 0x34\"}\n"
              "  ]}\n"
              "],\n"
              "\"errors\": []}\n");
}

}  // namespace
}  // namespace voxtrail::app
