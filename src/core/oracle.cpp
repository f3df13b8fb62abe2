/*
 * Prints the forward pass counters on one line; each is loaded separately, so a line printed while
 * passes are being counted may mix different moments.
 */
#include "core/oracle.h"

namespace silvix {

void print_pass_counts(std::FILE* out, const PassCounts& counts) {
  std::fprintf(out, "forward passes: training %lld, samples %lld, validation/test %lld, purity test %lld\n",
               static_cast<long long>(counts.by_kind[PASS_TRAINING].load()),
               static_cast<long long>(counts.by_kind[PASS_SAMPLES].load()),
               static_cast<long long>(counts.by_kind[PASS_SETS].load()),
               static_cast<long long>(counts.by_kind[PASS_PURITY].load()));
}

}  // namespace silvix
