// Writing a drawing as SVG; see SvgWriter.h.
#include "SvgWriter.h"

#include <cstdio>

namespace voxtrail::draw {
namespace {

// Coordinates to two decimals, without trailing zeros.
std::string number(double v) {
    char buffer[32];
    // Whole numbers get two decimals too, so the stripping below stops at the point: "100.00"
    // becomes "100." and then "100", not "1".
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    std::string s = buffer;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // A small negative such as -0.001 prints as "-0.00" and is stripped to "-0".
    if (s == "-0") s = "0";
    return s;
}

// The leading space lets calls follow each other straight after the tag name. Only the value is
// escaped; the name goes out as given and must be a valid XML name.
void attribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += xmlEscaped(value);
    out += '"';
}

void marks(std::string& out, const Shape& s) {
    if (!s.cssClass.empty()) attribute(out, "class", s.cssClass);
    for (const auto& [name, value] : s.data) attribute(out, "data-" + name, value);
}

void paint(std::string& out, const Shape& s) {
    // SVG fills a shape black when it has no fill attribute, so an empty fill must be written as
    // "none"; a missing stroke already means no line.
    attribute(out, "fill", s.fill.empty() ? "none" : s.fill);
    if (!s.stroke.empty()) {
        attribute(out, "stroke", s.stroke);
        attribute(out, "stroke-width", number(s.strokeWidth));
        if (s.dashed) attribute(out, "stroke-dasharray", "4 3");
    }
}

// A shape with too few points returns before the first append, so out is not left with half an
// element.
void shape(std::string& out, const Shape& s) {
    switch (s.kind) {
        case Shape::Kind::Rect: {
            if (s.points.size() < 2) return;
            const Point a = s.points[0], b = s.points[1];
            out += "<rect";
            marks(out, s);
            attribute(out, "x", number(a.x));
            attribute(out, "y", number(a.y));
            attribute(out, "width", number(b.x - a.x));
            attribute(out, "height", number(b.y - a.y));
            paint(out, s);
            out += "/>\n";
            return;
        }
        case Shape::Kind::Path: {
            if (s.points.empty()) return;
            std::string d;
            for (std::size_t i = 0; i < s.points.size(); ++i) {
                // Points (1, 2) and (3, 4) give "M1 2 L3 4"; with no closing Z the path stays
                // open.
                d += i == 0 ? "M" : " L";
                d += number(s.points[i].x) + " " + number(s.points[i].y);
            }
            out += "<path";
            marks(out, s);
            attribute(out, "d", d);
            paint(out, s);
            out += " stroke-linejoin=\"round\"/>\n";
            return;
        }
        case Shape::Kind::Text: {
            if (s.points.empty()) return;
            out += "<text";
            marks(out, s);
            attribute(out, "x", number(s.points[0].x));
            attribute(out, "y", number(s.points[0].y));
            attribute(out, "font-size", number(s.fontSize));
            if (s.bold) attribute(out, "font-weight", "bold");
            if (s.anchor == Shape::Anchor::Middle) attribute(out, "text-anchor", "middle");
            if (s.anchor == Shape::Anchor::End) attribute(out, "text-anchor", "end");
            // Text ignores the stroke and falls back to black, since "none" would make it
            // invisible.
            attribute(out, "fill", s.fill.empty() ? "#000000" : s.fill);
            // Without this, the runs of spaces that separate values in a line would collapse to
            // one.
            out += " xml:space=\"preserve\">";
            out += xmlEscaped(s.text);
            out += "</text>\n";
            return;
        }
    }
}

}  // namespace

std::string xmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte works for UTF-8: the bytes of a multi-byte character are 0x80 or above,
    // so they cannot match these five.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string toSvg(const Drawing& drawing) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
    attribute(out, "width", number(drawing.width));
    attribute(out, "height", number(drawing.height));
    attribute(out, "viewBox", "0 0 " + number(drawing.width) + " " + number(drawing.height));
    attribute(out, "font-family", "DejaVu Sans, Arial, sans-serif");
    out += ">\n";
    if (!drawing.background.empty())
        out += "<rect width=\"100%\" height=\"100%\" fill=\"" + xmlEscaped(drawing.background) +
               "\"/>\n";
    // SVG paints in document order, so later groups and shapes cover earlier ones; that is why the
    // background was written first.
    for (const Group& g : drawing.groups) {
        out += "<g";
        if (!g.id.empty()) attribute(out, "id", g.id);
        if (!g.cssClass.empty()) attribute(out, "class", g.cssClass);
        out += ">\n";
        for (const Shape& s : g.shapes) shape(out, s);
        out += "</g>\n";
    }
    out += "</svg>\n";
    return out;
}

}  // namespace voxtrail::draw
