// A picture as plain data: groups of rectangles, open paths and texts with coordinates,
// colours and marks. The SVG writer and the window's painter both render it, so both
// show the same picture.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace voxtrail::draw {

struct Point {
    double x = 0;
    double y = 0;
};

struct Shape {
    enum class Kind { Rect, Path, Text };
    enum class Anchor { Start, Middle, End };
    Kind kind = Kind::Path;
    //! Rect: top-left and bottom-right; Path: its points in order; Text: the baseline point.
    std::vector<Point> points;
    std::string text;    // UTF-8 without control characters
    std::string stroke;  // "#rrggbb", or empty for none
    std::string fill;    // "#rrggbb", or empty for none
    double strokeWidth = 1;
    bool dashed = false;
    double fontSize = 11;
    bool bold = false;
    Anchor anchor = Anchor::Start;
    //! Marks for tools that read the picture: a class and data-NAME="value" pairs.
    std::string cssClass;
    std::vector<std::pair<std::string, std::string>> data;
};

struct Group {
    std::string id;        // empty: no id
    std::string cssClass;  // empty: no class
    std::vector<Shape> shapes;
};

struct Drawing {
    double width = 0;
    double height = 0;
    std::string background;
    std::vector<Group> groups;
};

}  // namespace voxtrail::draw
