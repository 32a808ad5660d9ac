// The values in which two voices differ, one line each in the report's terms:
// "OP3 R1  45 -> 60", "ALG  5 -> 7", "NAME  \"BRASS  1\" -> \"BRASS 2\"".
#pragma once

#include "PackedVoice.h"

#include <string>
#include <vector>

namespace voxtrail {

//! Operators 1..6 first, then the voice's values, then the name. Bits the DX7 does not use
//! (nor bit 7, nor the algorithm's bits 5 and 6) are not compared. Lines carry name bytes as they are, without a line end.
std::vector<std::string> voiceDifferences(const PackedVoice& a, const PackedVoice& b);

//! One field in the report's terms, as the synthesizer gets it (a whole byte's seven bits,
//! the algorithm's five): a label text for coded values ("-LIN", "C3"), the algorithm
//! counted from 1, other values as numbers; a byte that holds more is named after it,
//! "40 (byte 0xA8)".
std::string reportValueText(const PackedVoice& voice, Field field, int op = 0);

}  // namespace voxtrail
