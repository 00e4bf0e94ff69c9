// Numbers read the way C's atoi reads them, without its undefined behaviour on overflow.
#pragma once

#include <string_view>

namespace dialora::text {

// White space (" \t\n\v\f\r") skipped, an optional sign, then decimal digits up to the first
// other byte; no digits give 0. A number beyond the range of int stops at its limit.
// "  42abc" gives 42, "-7" gives -7, "x1" gives 0, "99999999999" gives INT_MAX.
int AtoiLike(std::string_view text);

}  // namespace dialora::text
