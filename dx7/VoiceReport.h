// The text report of one voice, built piece by piece at the report points of a send.
// Every byte 10 that goes in (line ends, and any from a name or a path) is stored as
// CR LF, on every platform; nothing else is changed.
#pragma once

#include "Labels.h"
#include "PackedVoice.h"

#include <string>
#include <string_view>

namespace voxtrail {

class VoiceReport {
public:
    //! Start of the first line: bank path and patch number, up to "NAME=".
    void header(std::string_view bankPath, int patchNumber);
    //! The ten name bytes, raw.
    void voiceName(const PackedVoice& voice);
    void columnHeader();
    void operatorHead(int op, const Labels& labels);
    void operatorRest(const PackedVoice& voice, int op, const DecodedFields& d, const Labels& labels);
    void pitchEnvelope(const PackedVoice& voice);
    void voiceLines(const PackedVoice& voice, const Labels& labels);

    const std::string& text() const { return m_text; }

private:
    void write(std::string_view piece);
    template <typename... Args>
    void print(const char* format, Args... args);

    std::string m_text;
};

}  // namespace voxtrail
