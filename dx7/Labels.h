// The decoded fields of the operator being sent, the fixed-width label texts that the
// report prints for coded values, and the frequency computation.
//
// Labels keep their text from operator to operator and from send to send: a code that
// has no text leaves the label as it was. Two sends in a row rely on this.
#pragma once

#include <cstdint>
#include <string>

namespace voxtrail {

//! The fields of the operator being sent (TRANSPOSE and LFO_WAVE of the voice).
struct DecodedFields {
    int MODE = 0;
    int COARSE = 0;
    float fineFactor = 0.0f;  // FINE * 0.01, FINE as a signed byte
    int BKPT = 0;             // signed byte
    int LC = 0;
    int RC = 0;
    int DT = 0;
    int KRS = 0;
    int KVS = 0;
    int AMS = 0;
    int TRANSPOSE = 0;  // signed byte
    int LFO_WAVE = 0;
};

//! FINE * 0.01 formed in double and rounded once to float.
float fineFactorOf(int fine);

class Labels {
public:
    // Label texts: empty, or exactly the label's width.
    std::string unitLabel;        // 5
    std::string breakpointLabel;  // 4
    std::string leftCurveLabel;   // 4
    std::string rightCurveLabel;  // 4
    std::string detuneLabel;      // 2
    std::string transposeLabel;   // 3
    std::string oscKeySyncLabel;  // 3
    std::string lfoSyncLabel;     // 3
    std::string lfoWaveLabel;     // 6

    float ratioValue = 0.0f;
    float fixedFrequency = 0.0f;
    int frequencyFormat = 0;  // 0: ratio, 1..4: fixed with 3, 2, 1, 0 decimals

    void computeFrequency(const DecodedFields& d);
    void makeBreakpointLabel(const DecodedFields& d);
    void makeCurveLabels(const DecodedFields& d);
    void makeDetuneLabel(const DecodedFields& d);
    void makeTransposeLabel(const DecodedFields& d);
    void makeLfoWaveLabel(const DecodedFields& d);
    void setOscKeySyncLabel(int oks);
    void setLfoSyncLabel(int lfoSync);

    //! The frequency as the report prints it: "%5.2f" and friends by frequencyFormat.
    std::string frequencyText() const;
};

}  // namespace voxtrail
