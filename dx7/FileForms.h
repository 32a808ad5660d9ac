// The Yamaha system-exclusive blocks that share files with DX7 voices: which format byte,
// how many data bytes, what each is called and whether it holds DX7 voices. Data only;
// bank/FileRecogniser.h finds them in a file's bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace voxtrail {

//! What a block of a file is.
enum class BlockKind : std::uint8_t {
    BankDump,         // F0 43 0n 09: 32 packed DX7 voices
    VoiceDump,        // F0 43 0n 00: one DX7 voice, 155 values
    RawVoices,        // 4096 bytes of 32 packed DX7 voices without any header
    Supplement,       // F0 43 0n 06: DX7II/TX802 supplement for 32 voices (AMEM)
    VoiceSupplement,  // F0 43 0n 05: DX7II supplement for one voice (ACED)
    Performance,      // F0 43 0n 01: TX7/DX5 performance
    PerformanceBank,  // F0 43 0n 02: TX7/DX5 performance bank
    FourOpVoice,      // F0 43 0n 03: 4-op voice
    FourOpBank,       // F0 43 0n 04: 4-op voice bank
    UniversalDump,    // F0 43 0n 7E: named by its format text
    BlockSelect,      // F0 43 1n 19 4D vv F7: DX7II voice block select
    ParameterChange,  // F0 43 1n ...: any other parameter change
    DumpRequest,      // F0 43 2n ...
    OtherYamaha,      // F0 43 ... of no known form
    OtherSysex,       // F0 of another maker
    MacMetadata,      // an AppleDouble file (macOS keeps a file's metadata in "._NAME")
};

//! One Yamaha dump form: F0 43 0n FORMAT, a 14-bit byte count, the data, checksum, F7.
struct DumpForm {
    std::uint8_t format;
    int dataSize;    // data bytes between the header and the checksum
    int otherCount;  // a count field also seen for dataSize (old files), or -1
    BlockKind kind;
    std::string_view name;       // "a 4-op voice bank (...)": the block on its own
    std::string_view shortName;  // "supplement": the block in a list of a file's blocks
    std::string_view dumpName;   // "DX7 32-voice dump": the message, when it is damaged
};

//! The byte count a dump header holds: (b4 << 7) | b5.
constexpr int dumpByteCount(std::uint8_t high, std::uint8_t low) {
    return (high << 7) | low;
}

// clang-format off
inline constexpr std::array<DumpForm, 8> kDumpForms{{
    // fmt  data  other  kind                         name                                             short name                  damaged, it is a
    {0x00,  155,    -1, BlockKind::VoiceDump,       "a DX7 single voice",                            "single voice",             "DX7 single-voice dump"},
    {0x09, 4096,  2048, BlockKind::BankDump,        "a bank of 32 DX7 voices",                       "32 voices",                "DX7 32-voice dump"},
    {0x06, 1120,    -1, BlockKind::Supplement,      "a DX7II supplement for 32 voices (AMEM)",       "supplement",               "DX7II supplement dump"},
    {0x05,   49,    -1, BlockKind::VoiceSupplement, "a DX7II supplement for one voice (ACED)",       "voice supplement",         "DX7II voice supplement dump"},
    {0x01,   94,    -1, BlockKind::Performance,     "a TX7/DX5 performance",                         "TX7/DX5 performance",      "TX7/DX5 performance dump"},
    {0x02, 4096,    -1, BlockKind::PerformanceBank, "a TX7/DX5 performance bank",                    "TX7/DX5 performance bank", "TX7/DX5 performance bank dump"},
    {0x03,   93,    -1, BlockKind::FourOpVoice,     "a 4-op voice (DX21, DX27, DX100, TX81Z)",       "4-op voice",               "4-op voice dump"},
    {0x04, 4096,    -1, BlockKind::FourOpBank,      "a 4-op voice bank (DX21, DX27, DX100, TX81Z)",  "4-op voice bank",          "4-op voice bank dump"},
}};
// clang-format on

inline constexpr std::uint8_t kUniversalDumpFormat = 0x7E;
inline constexpr int kUniversalTextSize = 10;

//! Universal dumps (F0 43 0n 7E, count, then a 10-character format text and data).
struct UniversalForm {
    std::string_view text;  // the 10 characters as sent
    std::string_view name;
    std::string_view shortName;
    bool dx7ii;  // DX7II/TX802 data
};

// clang-format off
inline constexpr std::array<UniversalForm, 5> kUniversalForms{{
    {"LM  8973PM", "DX7II performances",                         "performances",       true},
    {"LM  8973S ", "DX7II system setup",                         "system setup",       true},
    {"LM  MCRYE ", "DX7II micro tuning",                         "micro tuning",       true},
    {"LM  FKSYC ", "DX7II fractional scaling",                   "fractional scaling", true},
    {"LM  8976AE", "TX81Z additional 4-op voice data",           "4-op voice extras",  false},
}};
// clang-format on

//! DX7II voice block select: F0 43 1n 19 4D vv F7.
inline constexpr std::array<std::uint8_t, 2> kBlockSelectParameter{0x19, 0x4D};

//! The four bytes an AppleDouble file starts with.
inline constexpr std::array<std::uint8_t, 4> kAppleDoubleMagic{0x00, 0x05, 0x16, 0x07};

//! The dump form with this format byte, or nullptr.
constexpr const DumpForm* findDumpForm(std::uint8_t format) {
    for (const DumpForm& form : kDumpForms)
        if (form.format == format) return &form;
    return nullptr;
}

//! Whether a block of this kind holds DX7 voices.
constexpr bool holdsDx7Voices(BlockKind kind) {
    return kind == BlockKind::BankDump || kind == BlockKind::VoiceDump ||
           kind == BlockKind::RawVoices;
}

}  // namespace voxtrail
