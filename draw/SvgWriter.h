// A drawing as SVG text (standalone, UTF-8), with its marks as classes, ids and data-*
// attributes.
#pragma once

#include "Drawing.h"

#include <string>
#include <string_view>

namespace voxtrail::draw {

std::string toSvg(const Drawing& drawing);

//! Text for XML content and attribute values: & < > " ' as references.
std::string xmlEscaped(std::string_view text);

}  // namespace voxtrail::draw
