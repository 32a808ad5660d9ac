// Building the picture of a voice; see VoiceDrawing.h.
#include "VoiceDrawing.h"

#include "Algorithms.h"
#include "FieldRanges.h"
#include "HexText.h"
#include "Labels.h"
#include "ShownText.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxtrail::draw {
namespace {

// Colours of the picture.
constexpr const char* kPaper = "#ffffff";
constexpr const char* kInk = "#202020";
constexpr const char* kFaint = "#c8c8c8";
constexpr const char* kCarrierFill = "#d6e9ff";
constexpr const char* kModulatorFill = "#f2f2f2";
constexpr const char* kOffFill = "#d8d8d8";
// Also the quiet grey of the "carrier" and "mod" tags on panels that are switched on.
constexpr const char* kOffInk = "#8c8c8c";
constexpr const char* kDamaged = "#d00000";
constexpr const char* kKeyOn = "#1f5fbf";
constexpr const char* kRelease = "#d2691e";
constexpr const char* kReleaseShade = "#fcf3ea";
constexpr const char* kFeedback = "#00805a";

// The canvas and its parts.
constexpr double kWidth = 900;
// The panels set the canvas size: three columns end at 10 + 3 * 286 + 2 * 10 = 888 of 900, two
// rows at 344 + 2 * 166 + 10 = 686 of 690.
constexpr double kHeight = 690;
constexpr double kChartLeft = 10, kChartWidth = 290;
constexpr double kBoxWidth = 36, kBoxHeight = 24;
// Places count in half columns so that a box can sit centred between two others. Boxes side by
// side need two of them: 48 units, less the 36 of a box, leaves a gap of 12, enough for the
// feedback loop's 9.
constexpr double kHalfColumn = 24, kRowStep = 58;
// The top edge of row 0, from which rows count upwards: row 3 starts at 276 - 3 * 58 = 102.
constexpr double kBottomRowTop = 276;
constexpr int kMaxRows = 4;
constexpr double kPanelTop = 344, kPanelWidth = 286, kPanelHeight = 166, kPanelGap = 10;

// Top of the 0..99 scale on which levels, rates, the break point, scaling depths and the LFO's
// speed and delay are drawn.
constexpr int kLevelTop = 99;

// The member order matters: callers fill it by position, as in {12, true} for a bold heading, and
// leave the rest at these defaults.
struct Text {
    double size = 11;
    bool bold = false;
    Shape::Anchor anchor = Shape::Anchor::Start;
    const char* colour = kInk;
};

Shape text(double x, double y, std::string s, Text t = {}) {
    Shape shape;
    shape.kind = Shape::Kind::Text;
    shape.points = {{x, y}};
    shape.text = std::move(s);
    shape.fill = t.colour;
    shape.fontSize = t.size;
    shape.bold = t.bold;
    shape.anchor = t.anchor;
    return shape;
}

// Takes a size but stores two corners, as Shape wants them. An empty stroke or fill means none.
Shape rect(double x, double y, double w, double h, std::string stroke, std::string fill) {
    Shape shape;
    shape.kind = Shape::Kind::Rect;
    shape.points = {{x, y}, {x + w, y + h}};
    shape.stroke = std::move(stroke);
    shape.fill = std::move(fill);
    return shape;
}

// The fill stays empty, so a curve is drawn as a line and the area under it is not painted.
Shape path(std::vector<Point> points, std::string stroke, double width = 1) {
    Shape shape;
    shape.kind = Shape::Kind::Path;
    shape.points = std::move(points);
    shape.stroke = std::move(stroke);
    shape.strokeWidth = width;
    return shape;
}

// The labels come padded with spaces; a string of nothing but spaces gives an empty one.
std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(' ');
    const auto last = s.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// A field as the synthesizer gets it (a whole byte's seven bits, the algorithm's five),
// and whether it is damaged: outside the DX7's range, or its byte held more than that.
struct Value {
    int value = 0;
    bool damaged = false;
    int byte = -1;  // the byte as stored, when it held more than the synthesizer gets
    // For drawing only: a damaged value is pulled back into the scale so that curves stay inside
    // their boxes, while the texts show the value unclamped.
    int clamped(int top = kLevelTop) const { return std::clamp(value, 0, top); }
    std::string text() const {
        return std::to_string(value) + (byte < 0 ? "" : " (byte " + hexByte(byte) + ")");
    }
};

Value valueOf(const PackedVoice& v, Field f, int op = 0) {
    // Two separate kinds of damage are tested: a value above the field's maximum, and a byte with
    // bits set that are not sent. In the second case the value itself may be in range, so the
    // stored byte is kept to show the cause.
    const int value = sentField(v, f, op);
    const int maximum = kFieldMaximum[static_cast<std::size_t>(f)];
    const bool more = hasUnsentBits(v, f, op);
    return {value, more || value > maximum,
            more ? v.bytes[static_cast<std::size_t>(fieldByte(f, op))] : -1};
}

// A list of items cut after whole items to about width characters, saying how many are left.
std::string shortened(const std::string& list, std::size_t width) {
    // With width 8, "aaa, bbb, ccc" is cut at the separator at position 8 and gives "aaa, bbb, 1
    // more". The width limits the kept part only; the count comes on top of it.
    if (list.size() <= width) return list;
    std::size_t cut = list.rfind(", ", width);
    // The first item alone is longer than width, so it is cut in the middle and counted among the
    // rest.
    if (cut == std::string::npos) cut = width;
    std::size_t rest = 0;
    // Each separator from the cut onwards stands before one dropped item, so counting separators
    // counts the items.
    for (std::size_t at = cut; at != std::string::npos; at = list.find(", ", at + 1)) ++rest;
    return list.substr(0, cut) + ", " + std::to_string(rest) + " more";
}

// The names and values of the damaged fields among fields, for a red line of text.
std::string damageList(const PackedVoice& v, std::initializer_list<Field> fields, int op) {
    std::string list;
    for (Field f : fields) {
        const Value value = valueOf(v, f, op);
        // An undamaged voice gives an empty list, which the callers take as "draw no warning".
        if (!value.damaged) continue;
        if (!list.empty()) list += ", ";
        list += std::string(fieldInfo(f).name) + " " + value.text();
    }
    return list;
}

double levelY(const Area& a, int level) {
    // Drawing coordinates grow downwards, so level 99 is the top edge of the area and level 0 the
    // bottom edge.
    return a.y + a.height - a.height * level / kLevelTop;
}

struct Envelope {
    std::array<int, 4> rates{};
    std::array<int, 4> levels{};
    // Times of L1, L2, L3 reached and of the release back to L4.
    std::array<double, 4> times() const {
        // Each stage starts at the level where the one before it ended. The first therefore starts
        // from L4, where the release ends, and the release starts from L3, which is held while the
        // key is down.
        return {envelopeTime(rates[0], levels[3], levels[0]),
                envelopeTime(rates[1], levels[0], levels[1]),
                envelopeTime(rates[2], levels[1], levels[2]),
                envelopeTime(rates[3], levels[2], levels[3])};
    }
    double total() const {
        const auto t = times();
        return t[0] + t[1] + t[2] + t[3];
    }
};

Envelope envelopeOf(const PackedVoice& v, const std::array<Field, 8>& fields, int op) {
    Envelope e;
    // The field list must hold the four rates first and then the four levels, as both tables below
    // do. Clamping here keeps the times and the heights on the same values.
    for (std::size_t i = 0; i < 4; ++i) {
        e.rates[i] = valueOf(v, fields[i], op).clamped();
        e.levels[i] = valueOf(v, fields[i + 4], op).clamped();
    }
    return e;
}

constexpr std::array<Field, 8> kOperatorEnvelope{Field::R1, Field::R2, Field::R3, Field::R4,
                                                 Field::L1, Field::L2, Field::L3, Field::L4};
constexpr std::array<Field, 8> kPitchEnvelope{Field::PR1, Field::PR2, Field::PR3, Field::PR4,
                                              Field::PL1, Field::PL2, Field::PL3, Field::PL4};

// The envelope's points: L4, L1, L2, L3, L3 held, L4 after the release; timeScale in
// pixels per time unit. Also the shaded release part and the release overlay.
void drawEnvelope(Group& g, const Envelope& e, const Area& a, double timeScale, const char* colour,
                  int op) {
    // Six points result: index 0 is the start at L4, 1 to 3 are L1 to L3, 4 is the end of the hold
    // and 5 the end of the release. The release overlay below relies on 4 and 5.
    const auto t = e.times();
    std::vector<Point> points;
    double x = a.x;
    points.push_back({x, levelY(a, e.levels[3])});
    for (std::size_t i = 0; i < 3; ++i) {
        x += t[i] * timeScale;
        points.push_back({x, levelY(a, e.levels[i])});
    }
    // The hold has no length of its own, so it gets a fixed width that timeScale does not stretch;
    // timeScaleFor sets the same width aside.
    x += kSustainWidth;
    points.push_back({x, levelY(a, e.levels[2])});
    const double keyOff = x;
    x += t[3] * timeScale;
    points.push_back({x, levelY(a, e.levels[3])});

    // The shade runs from key off to the right edge, even where a short envelope ends earlier. It
    // goes in before the curve, since later shapes paint over earlier ones.
    g.shapes.push_back(rect(keyOff, a.y, a.x + a.width - keyOff, a.height, "", kReleaseShade));
    Shape keyOffLine = path({{keyOff, a.y}, {keyOff, a.y + a.height}}, kFaint);
    keyOffLine.dashed = true;
    g.shapes.push_back(keyOffLine);

    Shape curve = path(points, colour, 1.6);
    curve.cssClass = "envelope";
    // The pitch envelope passes 0 and gets no operator mark.
    if (op > 0) curve.data = {{"op", std::to_string(op)}};
    g.shapes.push_back(curve);
    // Repeats the last segment of the curve in the release colour, on top of it; the curve itself
    // keeps all six points for tools that read the picture.
    Shape release = path({points[4], points[5]}, kRelease, 1.6);
    release.cssClass = "release";
    g.shapes.push_back(release);
}

double timeScaleFor(double total, double width) {
    // What is left beside the hold is shared out over the total time. When all levels are equal
    // the total is 0, and a scale of 0 avoids the division and leaves just the flat hold.
    return total > 0 ? (width - kSustainWidth) / total : 0;
}

// ---- the algorithm chart ----

Point boxTopLeft(const BoxPlace& place, double left, double bottomRowTop) {
    return {left + place.halfColumn * kHalfColumn, bottomRowTop - place.row * kRowStep};
}

void drawChart(Drawing& d, const PackedVoice& v, const OperatorSwitches& on) {
    // The value is five bits, 0..31, while algorithms are numbered 1..32, hence the + 1 here and
    // wherever else the algorithm is looked up or shown.
    const Value alg = valueOf(v, Field::ALG);
    // Drawn as the five bits a dump carries; a byte with more says so.
    const Algorithm& a = algorithm(alg.value + 1);

    Group frame;
    frame.shapes.push_back(
        text(kChartLeft + 6, 56, "ALGORITHM " + std::to_string(alg.value + 1), {12, true}));
    if (alg.damaged)
        frame.shapes.push_back(text(kChartLeft + 6, 72,
                                    "ALG byte " + hexByte(alg.byte) +
                                        ": the DX7 uses its low five bits",
                                    {11, true, Shape::Anchor::Start, kDamaged}));

    // The extent of this algorithm's boxes, needed before any box can be placed, because the chart
    // is centred in both directions.
    int widest = 0, highest = 0;
    for (const BoxPlace& p : a.places) {
        widest = std::max<int>(widest, p.halfColumn);
        highest = std::max<int>(highest, p.row);
    }
    // Centres the boxes across the chart: with widest = 2 they take 2 * 24 + 36 = 84 of 290 units,
    // so left is 10 + 206 / 2 = 113.
    const double left = kChartLeft + (kChartWidth - (widest * kHalfColumn + kBoxWidth)) / 2;
    // Charts with fewer rows sit in the middle of the space the tallest one fills.
    const double bottomRowTop = kBottomRowTop - (kMaxRows - 1 - highest) * kRowStep / 2;
    // Operators count from 1 but places from 0. Lines, loop and boxes all take their positions
    // from here, so they stay joined.
    auto place = [&](int op) {
        return boxTopLeft(a.places[static_cast<std::size_t>(op - 1)], left, bottomRowTop);
    };

    // The output line under the carriers.
    Group lines;
    // Starts outside any box position on both sides, so the first carrier sets both ends.
    double firstX = kWidth, lastX = 0;
    const double busY = bottomRowTop + kBoxHeight + 14;
    for (int op = 1; op <= kOperatorCount; ++op) {
        if (!a.isCarrier(op)) continue;
        const Point p = place(op);
        const double cx = p.x + kBoxWidth / 2;
        firstX = std::min(firstX, cx);
        lastX = std::max(lastX, cx);
        lines.shapes.push_back(path({{cx, p.y + kBoxHeight}, {cx, busY}}, kInk, 1.4));
    }
    // With a single carrier both ends coincide and only the drops above and below remain visible.
    lines.shapes.push_back(path({{firstX, busY}, {lastX, busY}}, kInk, 1.4));
    lines.shapes.push_back(
        path({{(firstX + lastX) / 2, busY}, {(firstX + lastX) / 2, busY + 10}}, kInk, 1.4));

    for (int k = 0; k < a.lineCount; ++k) {
        const Modulation& m = a.lines[static_cast<std::size_t>(k)];
        // A modulation runs from the bottom centre of the modulator to the top centre of the
        // operator it feeds.
        const Point from = place(m.from), to = place(m.to);
        Shape line =
            path({{from.x + kBoxWidth / 2, from.y + kBoxHeight}, {to.x + kBoxWidth / 2, to.y}},
                 kInk, 1.4);
        line.cssClass = "mod";
        line.data = {{"from", std::to_string(m.from)}, {"to", std::to_string(m.to)}};
        lines.shapes.push_back(line);
    }

    // The feedback loop: out of the source's right side, up, and into the operator's top.
    {
        const Point source = place(a.feedbackSource), target = place(a.feedbackOperator);
        // Source and target may be different operators, so the vertical part passes to the right
        // of whichever box reaches further.
        const double side = std::max(source.x, target.x) + kBoxWidth + 9;
        const double over = target.y - 9;
        const double cx = target.x + kBoxWidth / 2;
        Shape loop = path({{source.x + kBoxWidth, source.y + kBoxHeight / 2},
                           {side, source.y + kBoxHeight / 2},
                           {side, over},
                           {cx, over},
                           {cx, target.y}},
                          kFeedback, 1.6);
        loop.cssClass = "feedback";
        loop.data = {{"op", std::to_string(a.feedbackOperator)},
                     {"from", std::to_string(a.feedbackSource)}};
        lines.shapes.push_back(loop);
        const Value fdbk = valueOf(v, Field::FDBK);
        lines.shapes.push_back(text(side + 3, over + 4, std::to_string(fdbk.value),
                                    {9, false, Shape::Anchor::Start, kFeedback}));
    }
    // The order of groups is the order of painting: the lines go in before the boxes so that the
    // boxes cover them. Both groups are moved from here and must not be added to later.
    d.groups.push_back(std::move(frame));
    d.groups.push_back(std::move(lines));

    for (int op = 1; op <= kOperatorCount; ++op) {
        const bool isOn = on[static_cast<std::size_t>(op - 1)];
        Group box;
        box.id = "op" + std::to_string(op);
        // The id and classes let tools find a box and its role: operator 2, if it is a modulator
        // switched off, is "op2" with the classes "modulator off".
        box.cssClass = a.isCarrier(op) ? "carrier" : "modulator";
        if (!isOn) box.cssClass += " off";
        const Point p = place(op);
        Shape r = rect(p.x, p.y, kBoxWidth, kBoxHeight, isOn ? kInk : kOffInk,
                       !isOn             ? kOffFill
                       : a.isCarrier(op) ? kCarrierFill
                                         : kModulatorFill);
        r.strokeWidth = 1.4;
        r.dashed = !isOn;
        box.shapes.push_back(r);
        box.shapes.push_back(text(p.x + kBoxWidth / 2, p.y + 16, std::to_string(op),
                                  {12, true, Shape::Anchor::Middle, isOn ? kInk : kOffInk}));
        d.groups.push_back(std::move(box));
    }
}

// ---- operators ----

Area panelOf(int op) {
    // Three panels to a row, from op 1..6: operator 4 gets column 0 and row 1, so its panel starts
    // at x = 10 and y = 344 + 176 = 520.
    const int column = (op - 1) % 3, row = (op - 1) / 3;
    return {10 + column * (kPanelWidth + kPanelGap), kPanelTop + row * (kPanelHeight + kPanelGap),
            kPanelWidth, kPanelHeight};
}

std::string frequencyOf(const PackedVoice& v, int op, std::string* detune) {
    // The report's own computation and texts.
    DecodedFields d;
    // The fields must be filled in before the labels are computed from them. The detune text goes
    // out through the pointer, which is written without a test and so must not be null.
    d.MODE = extractField(v, Field::MODE, op);
    d.COARSE = extractField(v, Field::COARSE, op);
    d.fineFactor = fineFactorOf(sentField(v, Field::FINE, op));
    d.DT = extractField(v, Field::DT, op);
    Labels labels;
    labels.computeFrequency(d);
    labels.makeDetuneLabel(d);
    *detune = labels.detuneLabel.empty() ? std::to_string(d.DT) : trimmed(labels.detuneLabel);
    return trimmed(labels.frequencyText()) + " " + trimmed(labels.unitLabel);
}

// Level offset, as a fraction of the full depth, at distance u (0..1) from the break point.
double curveShape(int curve, double u) {
    // Codes 1 and 2 are the exponential curves, 0 and 3 the straight ones. The formula is scaled
    // to run from 0 to 1 like u does, but stays low at first: at u = 0.5 it gives about 0.18.
    const bool exponential = curve == 1 || curve == 2;
    return exponential ? (std::exp(3 * u) - 1) / (std::exp(3.0) - 1) : u;
}

void drawScaling(Group& g, const PackedVoice& v, int op, const Area& a, const char* colour) {
    g.shapes.push_back(rect(a.x, a.y, a.width, a.height, kFaint, ""));
    const double mid = a.y + a.height / 2;
    g.shapes.push_back(path({{a.x, mid}, {a.x + a.width, mid}}, kFaint));
    const int bkpt = valueOf(v, Field::BKPT, op).clamped();
    // The break point divides the width in the ratio of its value on the 0..99 scale; each side's
    // curve starts there on the middle line.
    const double bx = a.x + a.width * bkpt / kLevelTop;
    Shape bp = path({{bx, a.y}, {bx, a.y + a.height}}, kFaint);
    bp.dashed = true;
    g.shapes.push_back(bp);
    struct Side {
        Field depth, curve;
        double end;
    };
    for (const Side& side :
         {Side{Field::LD, Field::LC, a.x}, Side{Field::RD, Field::RC, a.x + a.width}}) {
        const int depth = valueOf(v, side.depth, op).clamped();
        const int curve = extractField(v, side.curve, op) & 3;
        // Since y grows downwards, adding a positive offset to mid moves the curve down.
        const double sign = curve == 0 || curve == 1 ? 1 : -1;  // "-" curves lower the level
        std::vector<Point> points;
        constexpr int kSteps = 16;
        // Both sides step outwards from the break point; side.end lies to the left or right of bx,
        // so the same formula serves both. A depth of 99 reaches the edge of the box at u = 1.
        for (int i = 0; i <= kSteps; ++i) {
            const double u = static_cast<double>(i) / kSteps;
            const double x = bx + (side.end - bx) * u;
            points.push_back(
                {x, mid + sign * curveShape(curve, u) * depth / kLevelTop * a.height / 2});
        }
        g.shapes.push_back(path(points, colour, 1.4));
    }
}

void drawOperator(Drawing& d, const PackedVoice& v, int op, bool isOn, bool carrier,
                  double timeScale) {
    const Area panel = panelOf(op);
    const char* ink = isOn ? kInk : kOffInk;
    Group g;
    g.cssClass = "operator";
    Shape frame =
        rect(panel.x, panel.y, panel.width, panel.height, kFaint, isOn ? kPaper : kOffFill);
    // The frame must stay the first shape of the group: it lies under everything else, and the
    // damage check at the end recolours it through shapes.front().
    g.shapes.push_back(frame);

    std::string detune;
    const std::string frequency = frequencyOf(v, op, &detune);
    const Value ol = valueOf(v, Field::OL, op);
    const double titleY = panel.y + 17;
    g.shapes.push_back(text(panel.x + 8, titleY, "OP" + std::to_string(op),
                            {12, true, Shape::Anchor::Start, ink}));
    g.shapes.push_back(
        text(panel.x + 44, titleY, frequency, {11, false, Shape::Anchor::Start, ink}));
    g.shapes.push_back(
        text(panel.x + 150, titleY, "DT " + detune, {11, false, Shape::Anchor::Start, ink}));
    g.shapes.push_back(text(panel.x + 204, titleY, "OL " + ol.text(),
                            {11, true, Shape::Anchor::Start, ol.damaged ? kDamaged : ink}));
    // The tag has two roles: on an operator that is switched off, a bold red "OFF" replaces its
    // part in the algorithm.
    g.shapes.push_back(text(panel.x + panel.width - 6, titleY,
                            !isOn     ? "OFF"
                            : carrier ? "carrier"
                                      : "mod",
                            {9, !isOn, Shape::Anchor::End, isOn ? kOffInk : kDamaged}));

    const Area env = envelopeArea(op);
    g.shapes.push_back(rect(env.x, env.y, env.width, env.height, kFaint, ""));
    drawEnvelope(g, envelopeOf(v, kOperatorEnvelope, op), env, timeScale, isOn ? kKeyOn : kOffInk,
                 op);

    // Takes what the envelope leaves of the panel: it starts 10 units after it, at panel.x + 204,
    // and stops 8 before the right edge, so it is 74 wide.
    const Area scaling{env.x + env.width + 10, env.y,
                       panel.x + panel.width - 8 - (env.x + env.width + 10), env.height};
    drawScaling(g, v, op, scaling, isOn ? kKeyOn : kOffInk);

    // The numbers are printed unclamped, so for a damaged field the text can show more than the
    // curve does.
    auto shown = [&](Field f) { return std::to_string(sentField(v, f, op)); };
    g.shapes.push_back(text(env.x, panel.y + 128,
                            "R " + shown(Field::R1) + " " + shown(Field::R2) + " " +
                                shown(Field::R3) + " " + shown(Field::R4) + "   L " +
                                shown(Field::L1) + " " + shown(Field::L2) + " " + shown(Field::L3) +
                                " " + shown(Field::L4),
                            {10, false, Shape::Anchor::Start, ink}));
    DecodedFields decoded;
    decoded.BKPT = sentField(v, Field::BKPT, op);
    decoded.LC = extractField(v, Field::LC, op);
    decoded.RC = extractField(v, Field::RC, op);
    Labels labels;
    labels.makeBreakpointLabel(decoded);
    labels.makeCurveLabels(decoded);
    // A code without a label leaves the label empty, and the bare number is shown in its place.
    auto orNumber = [](const std::string& label, int n) {
        return label.empty() ? std::to_string(n) : trimmed(label);
    };
    g.shapes.push_back(
        text(env.x, panel.y + 143,
             "BP " + orNumber(labels.breakpointLabel, decoded.BKPT) + "   L " +
                 orNumber(labels.leftCurveLabel, decoded.LC) + " " + shown(Field::LD) + "   R " +
                 orNumber(labels.rightCurveLabel, decoded.RC) + " " + shown(Field::RD),
             {10, false, Shape::Anchor::Start, ink}));

    const std::string damage = damageList(
        v, {Field::R1, Field::R2,   Field::R3,  Field::R4, Field::L1,   Field::L2,     Field::L3,
            Field::L4, Field::BKPT, Field::LD,  Field::RD, Field::LC,   Field::RC,     Field::KRS,
            Field::DT, Field::AMS,  Field::KVS, Field::OL, Field::MODE, Field::COARSE, Field::FINE},
        op);
    // Only the line of text is shortened to fit the panel; the red frame marks the operator
    // however many fields are damaged.
    if (!damage.empty()) {
        g.shapes.front().stroke = kDamaged;
        g.shapes.front().strokeWidth = 2;
        g.shapes.push_back(text(env.x, panel.y + 158, "out of range: " + shortened(damage, 34),
                                {9, true, Shape::Anchor::Start, kDamaged}));
    }
    d.groups.push_back(std::move(g));
}

// ---- pitch envelope, LFO, voice values ----

void drawPitchEnvelope(Drawing& d, const PackedVoice& v) {
    Group g;
    g.cssClass = "pitch";
    const Area a{318, 64, 262, 96};
    g.shapes.push_back(text(a.x, 56, "PITCH EG", {12, true}));
    g.shapes.push_back(rect(a.x, a.y, a.width, a.height, kFaint, ""));
    const Envelope e = envelopeOf(v, kPitchEnvelope, 0);
    // The pitch envelope is scaled to its own total and fills its box, so its times cannot be
    // compared by eye with those in the operator panels.
    drawEnvelope(g, e, a, timeScaleFor(e.total(), a.width), kKeyOn, 0);
    Shape centre = path({{a.x, levelY(a, 50)}, {a.x + a.width, levelY(a, 50)}}, kFaint);
    centre.dashed = true;
    g.shapes.push_back(centre);
    auto shown = [&](Field f) { return std::to_string(sentField(v, f)); };
    g.shapes.push_back(
        text(a.x, a.y + a.height + 15,
             "R " + shown(Field::PR1) + " " + shown(Field::PR2) + " " + shown(Field::PR3) + " " +
                 shown(Field::PR4) + "   L " + shown(Field::PL1) + " " + shown(Field::PL2) + " " +
                 shown(Field::PL3) + " " + shown(Field::PL4) + "   (L 50: no change)",
             {10}));
    d.groups.push_back(std::move(g));
}

double lfoWave(int wave, double phase, int cycle) {
    // Only the fraction of the phase matters, so every cycle looks alike; sample and hold alone
    // also uses the cycle number. The result lies within -1..1.
    const double f = phase - std::floor(phase);
    switch (wave) {
        case 0:
            return f < 0.5 ? 4 * f - 1 : 3 - 4 * f;  // triangle
        case 1:
            return 1 - 2 * f;  // saw down
        case 2:
            return 2 * f - 1;  // saw up
        case 3:
            return f < 0.5 ? 1 : -1;  // square
        case 4:
            return std::sin(2 * std::numbers::pi * f);
        default: {
            // sample and hold: a fixed pattern of steps, the same in every picture
            static constexpr double kSteps[] = {0.6, -0.3, 0.9, -0.8, 0.1, -0.5, 0.4, -0.1};
            // Each cycle takes two of the eight steps, one per half, so the pattern repeats after
            // four cycles: cycle 1, second half, takes step 3, and cycle 4 starts again at step 0.
            return kSteps[static_cast<std::size_t>(cycle * 2 + (f < 0.5 ? 0 : 1)) % 8];
        }
    }
}

void drawLfo(Drawing& d, const PackedVoice& v) {
    Group g;
    g.cssClass = "lfo";
    const Area a{318, 214, 262, 56};
    Labels labels;
    DecodedFields decoded;
    decoded.LFO_WAVE = extractField(v, Field::LFO_WAVE);
    labels.makeLfoWaveLabel(decoded);
    labels.setLfoSyncLabel(extractField(v, Field::LFO_SYNC));
    const std::string wave = labels.lfoWaveLabel.empty() ? std::to_string(decoded.LFO_WAVE)
                                                         : trimmed(labels.lfoWaveLabel);
    g.shapes.push_back(text(
        a.x, 206, "LFO  " + wave,
        {12, true, Shape::Anchor::Start, valueOf(v, Field::LFO_WAVE).damaged ? kDamaged : kInk}));
    g.shapes.push_back(rect(a.x, a.y, a.width, a.height, kFaint, ""));

    // Faster LFOs show more cycles; the delay is the flat start.
    const int speed = valueOf(v, Field::LFO_SPEED).clamped();
    const int delay = valueOf(v, Field::LFO_DELAY).clamped();
    // The longest delay, 99, takes 40 percent of the width, so there is room for the wave at any
    // setting.
    const double start = a.x + a.width * 0.4 * delay / kLevelTop;
    // Speed 0 shows one cycle and speed 99 just under five. This is a picture of faster and
    // slower, not a time axis.
    const double cycles = 1 + speed / 25.0;
    const double mid = a.y + a.height / 2;
    std::vector<Point> points{{a.x, mid}, {start, mid}};
    constexpr int kSteps = 160;
    // Codes above 5 are drawn as sample and hold.
    const int waveCode = std::min(decoded.LFO_WAVE, 5);
    for (int i = 0; i <= kSteps; ++i) {
        const double u = static_cast<double>(i) / kSteps;
        const double phase = u * cycles;
        const double value = lfoWave(waveCode, phase, static_cast<int>(phase));
        // The wave is spread over what the delay leaves of the width and keeps 5 units clear above
        // and below. The minus turns positive values upwards.
        points.push_back({start + (a.x + a.width - start) * u, mid - value * (a.height / 2 - 5)});
    }
    g.shapes.push_back(path(points, kKeyOn, 1.4));
    auto shown = [&](Field f) { return std::to_string(sentField(v, f)); };
    g.shapes.push_back(text(a.x, a.y + a.height + 16,
                            "speed " + shown(Field::LFO_SPEED) + "   delay " +
                                shown(Field::LFO_DELAY) + "   PMD " + shown(Field::LFO_PMD) +
                                "   AMD " + shown(Field::LFO_AMD),
                            {10}));
    g.shapes.push_back(text(a.x, a.y + a.height + 31,
                            "sync " + trimmed(labels.lfoSyncLabel) + "   PMS " +
                                std::to_string(extractField(v, Field::PMS)),
                            {10}));
    d.groups.push_back(std::move(g));
}

void drawVoiceValues(Drawing& d, const PackedVoice& v, int patchNumber) {
    Group g;
    g.cssClass = "voice";
    const std::string_view name = voiceName(v);
    // One byte outside the name range is enough to turn the whole heading red and add the note
    // beside it.
    const bool nameDamaged = std::any_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < kNameByteMin || b > kNameByteMax;
    });
    // A patch number of 0 or less means the voice has none, and the title is the name alone.
    const std::string title =
        (patchNumber > 0 ? std::to_string(patchNumber) + "  " : std::string()) + shownText(name);
    Shape heading =
        text(10, 26, title, {18, true, Shape::Anchor::Start, nameDamaged ? kDamaged : kInk});
    heading.cssClass = "name";
    g.shapes.push_back(heading);
    if (nameDamaged) {
        // After the title, however wide its escaped bytes make it: about 11.5 units a
        // character of an 18-unit bold face.
        const auto characters = std::count_if(title.begin(), title.end(), [](char c) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so leaving them out counts
            // characters instead of bytes.
            return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        });
        // Up to 25 characters the note stays at x = 318; 26 characters give 10 + 299 + 12 = 321
        // and push it to the right.
        const double x = std::max(318.0, 10 + 11.5 * static_cast<double>(characters) + 12);
        g.shapes.push_back(text(x, 24, "the name has bytes the DX7 cannot show",
                                {9, true, Shape::Anchor::Start, kDamaged}));
    }

    DecodedFields decoded;
    decoded.TRANSPOSE = sentField(v, Field::TRANSPOSE);
    Labels labels;
    labels.makeTransposeLabel(decoded);
    labels.setOscKeySyncLabel(extractField(v, Field::OKS));
    const double x = 606;
    double y = 56;
    // Moves y on after each line, so the order of the calls is the order on the picture, and the
    // legend and the damage list below continue from where the last one stopped.
    auto line = [&](const std::string& s, Text t = {}) {
        g.shapes.push_back(text(x, y, s, t));
        y += 18;
    };
    line("VOICE", {12, true});
    line("algorithm " + std::to_string(sentField(v, Field::ALG) + 1));
    line("feedback " + std::to_string(extractField(v, Field::FDBK)));
    line("transpose " + (labels.transposeLabel.empty() ? std::to_string(decoded.TRANSPOSE)
                                                       : trimmed(labels.transposeLabel)));
    line("osc key sync " + trimmed(labels.oscKeySyncLabel));
    y += 10;
    // The legend of the envelopes.
    g.shapes.push_back(path({{x, y - 4}, {x + 26, y - 4}}, kKeyOn, 1.6));
    g.shapes.push_back(text(x + 32, y, "key held", {10}));
    y += 16;
    g.shapes.push_back(rect(x, y - 10, 26, 10, "", kReleaseShade));
    g.shapes.push_back(path({{x, y - 4}, {x + 26, y - 4}}, kRelease, 1.6));
    g.shapes.push_back(text(x + 32, y, "released", {10}));
    y += 16;
    g.shapes.push_back(path({{x, y - 4}, {x + 26, y - 4}}, kFeedback, 1.6));
    g.shapes.push_back(text(x + 32, y, "feedback", {10}));
    y += 22;

    const std::string damage =
        damageList(v,
                   {Field::PR1, Field::PR2, Field::PR3, Field::PR4, Field::PL1, Field::PL2,
                    Field::PL3, Field::PL4, Field::ALG, Field::FDBK, Field::OKS, Field::LFO_SPEED,
                    Field::LFO_DELAY, Field::LFO_PMD, Field::LFO_AMD, Field::LFO_SYNC,
                    Field::LFO_WAVE, Field::PMS, Field::TRANSPOSE},
                   0);
    if (!damage.empty()) {
        line("outside the DX7's range:", {10, true, Shape::Anchor::Start, kDamaged});
        // Wrapped by items, a few to a line.
        std::string rest = damage;
        while (!rest.empty()) {
            // Looks for the last separator at or before position 36, so a line holds at most 36
            // characters of whole items.
            std::size_t cut = rest.size() > 36 ? rest.rfind(", ", 36) : std::string::npos;
            // The remainder fits on one line, or its first item is too long to split by items;
            // either way all of it goes out and the loop ends.
            if (cut == std::string::npos || rest.size() <= 36) cut = rest.size();
            line(rest.substr(0, cut), {10, false, Shape::Anchor::Start, kDamaged});
            // The + 2 skips the ", " at the cut, so the next line starts with an item and rest
            // gets shorter on every pass.
            rest = cut < rest.size() ? rest.substr(cut + 2) : std::string();
        }
    }
    d.groups.push_back(std::move(g));
}

}  // namespace

double envelopeTime(int rate, int fromLevel, int toLevel) {
    const int r = std::clamp(rate, 0, kLevelTop);
    const int from = std::clamp(fromLevel, 0, kLevelTop), to = std::clamp(toLevel, 0, kLevelTop);
    const double distance = std::abs(to - from) / static_cast<double>(kLevelTop);
    // Time doubles for every 12 steps the rate goes down: over the full distance, rate 99 takes 1
    // unit, rate 87 takes 2 and rate 75 takes 4. These are units for drawing, not seconds.
    const double time = distance * std::exp2((kLevelTop - r) / 12.0);
    // Rising takes half as long as falling over the same distance; equal levels take no time at
    // all.
    return to > from ? time / 2 : time;
}

Area envelopeArea(int op) {
    const Area panel = panelOf(op);
    // Offsets within the operator's panel: the title line stays above, and the area ends 108 units
    // down, leaving room for the three lines of text at 128, 143 and 158.
    return {panel.x + 8, panel.y + 26, 186, 82};
}

// Each part adds its own groups to d at fixed places, so the calls depend on each other only in
// painting order. The switches are indexed by operator number less one and change colours and
// tags, not the algorithm's layout.
Drawing drawVoice(const PackedVoice& voice, int patchNumber, const OperatorSwitches& on) {
    Drawing d;
    d.width = kWidth;
    d.height = kHeight;
    d.background = kPaper;
    drawVoiceValues(d, voice, patchNumber);
    drawChart(d, voice, on);
    drawPitchEnvelope(d, voice);
    drawLfo(d, voice);

    // One time scale for the six envelopes, so that they can be compared.
    double longest = 0;
    for (int op = 1; op <= kOperatorCount; ++op)
        longest = std::max(longest, envelopeOf(voice, kOperatorEnvelope, op).total());
    // The operator with the longest envelope fills its box and the others end earlier. Any panel's
    // width will do here, as all envelope areas are equally wide.
    const double scale = timeScaleFor(longest, envelopeArea(1).width);
    const Algorithm& a = algorithm(sentField(voice, Field::ALG) + 1);
    for (int op = 1; op <= kOperatorCount; ++op)
        drawOperator(d, voice, op, on[static_cast<std::size_t>(op - 1)], a.isCarrier(op), scale);
    return d;
}

}  // namespace voxtrail::draw
