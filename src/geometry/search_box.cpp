/*
 * Gives the refusal that leaves a record to every search.
 */
#include "geometry/search_box.h"

namespace lumivex {

bool no_search_box(const object&, search_box&) { return false; }

} // namespace lumivex
