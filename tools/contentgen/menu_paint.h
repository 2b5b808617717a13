// The painters the menu pages' art shares: a rounded button slab, a page
// header bar, an option label and a class badge, each plain and selected.
#pragma once

#include <string>

#include "contentgen/picture.h"

namespace contentgen {

// A rounded slab with a lit top, its label centred; the selected one glows
// amber.
Picture paintSlab(int w, int h, const std::string& label, bool selected);
// A header bar: a dark band with an amber rule and its title (512 x 64).
Picture paintHeader(const std::string& title);
// An option label: its text on a faint bar; amber when selected.
Picture paintLabel(int w, const std::string& text, bool selected);
// A class badge (128 x 64).
Picture paintClassBadge(const std::string& text, bool selected);

}  // namespace contentgen
