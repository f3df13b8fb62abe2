#include "core/options.h"

#include <cmath>

namespace silvix {

double kernel_width_square_root(double n) { return std::sqrt(n); }

double kernel_width_log(double n) { return std::log(n); }

}  // namespace silvix
