/*
 * Turns the weight counts of a test into a number that ranks it. score_counts picks the measure:
 * gain is built from class_entropy and conditional_entropy over the determined weight, gain ratio
 * then divides by split_info in a second pass, and ORT compares the class weights of two branches
 * directly. Nothing is kept between calls; the results go into the caller's score list.
 */
#include "search/split_criterion.h"

#include <cmath>

#include "core/error.h"

namespace silvix {

namespace {

constexpr double kLog2E = 1.4426950408889634;

// x log2 x; callers leave zero weights out.
double x_log_x(double x) { return x * (std::log(x) * kLog2E); }

}  // namespace

// With W the determined weight and c each class total, (W log2 W - sum of c log2 c) / W equals the
// usual entropy without forming a probability per class. Two classes of weight 4 give (24 - 8 - 8)
// / 8 = 1 bit.
double class_entropy(const BranchCounts& counts) {
  const double determined = static_cast<double>(counts.total_weight) - counts.undetermined_weight;
  if (determined == 0.0) return 0.0;
  double class_terms = 0.0;
  for (int32_t j = 0; j < counts.class_count; ++j) {
    double class_total = 0.0;
    for (int32_t b = 0; b < counts.branch_count; ++b) class_total += counts.class_weight(b, j);
    if (class_total != 0.0) class_terms += x_log_x(class_total);
  }
  return (x_log_x(determined) - class_terms) / determined;
}

double conditional_entropy(const BranchCounts& counts) {
  if (counts.total_weight == counts.undetermined_weight) return 0.0;
  double sum = 0.0;
  for (int32_t b = 0; b < counts.branch_count; ++b) {
    const float branch_weight = counts.branch_weight[b];
    if (branch_weight == 0.0f) continue;
    double class_terms = 0.0;
    for (int32_t j = 0; j < counts.class_count; ++j) {
      const float weight = counts.class_weight(b, j);
      if (weight != 0.0f) class_terms += x_log_x(weight);
    }
    sum += x_log_x(branch_weight) - class_terms;
  }
  return sum / (static_cast<double>(counts.total_weight) - counts.undetermined_weight);
}

// A total of 8 in branches of 4 and 2 with 2 undetermined gives (24 - 8 - 2 - 2) / 8 = 1.5 bits.
double split_info(const BranchCounts& counts) {
  const double total = counts.total_weight;
  if (total == 0.0) return 0.0;
  double branch_terms = 0.0;
  for (int32_t b = 0; b < counts.branch_count; ++b) {
    if (counts.branch_weight[b] != 0.0f) branch_terms += x_log_x(counts.branch_weight[b]);
  }
  const float undetermined = counts.undetermined_weight;
  const double undetermined_term = undetermined != 0.0f ? x_log_x(undetermined) : 0.0;
  return (x_log_x(total) - branch_terms - undetermined_term) / total;
}

double split_gain(const BranchCounts& counts) {
  const double total = counts.total_weight;
  if (total == 0.0) return 0.0;
  const double determined_share = (total - counts.undetermined_weight) / total;
  return determined_share * (class_entropy(counts) - conditional_entropy(counts));
}

double ort_measure(const BranchCounts& counts) {
  if (counts.branch_count != 2) {
    fatal_error(kSystemErrorTitle, "cannot use ORT measure for non-binary splits");
  }
  double dot = 0.0;
  double length0 = 0.0;
  double length1 = 0.0;
  for (int32_t j = 0; j < counts.class_count; ++j) {
    const double x = counts.class_weight(0, j);
    const double y = counts.class_weight(1, j);
    dot += x * y;
    length0 += x * x;
    length1 += y * y;
  }
  length0 = std::sqrt(length0);
  length1 = std::sqrt(length1);
  // A branch without class weight has a zero vector and so no angle; returning here also avoids
  // dividing by zero.
  if (length0 == 0.0 || length1 == 0.0) return 0.0;
  return 1.0 - dot / (length0 * length1);
}

void score_counts(SplitEvaluation criterion, std::span<const BranchCounts> counts,
                  int32_t training_count, std::span<float> scores) {
  if (scores.size() != counts.size()) {
    fatal_error(kSystemErrorTitle, "score list does not match the counted tests");
  }
  switch (criterion) {
    case EVALUATE_GAIN:
    case EVALUATE_GAIN_RATIO: {
      const double branch_limit = 0.3 * static_cast<double>(training_count);
      double gain_sum = 0.0;
      int32_t gain_count = 0;
      for (size_t i = 0; i < counts.size(); ++i) {
        const double gain = split_gain(counts[i]);
        scores[i] = static_cast<float>(gain);
        if (gain > -0.001 && static_cast<double>(counts[i].branch_count) < branch_limit) {
          gain_sum += gain;
          ++gain_count;
        }
      }
      if (criterion != EVALUATE_GAIN_RATIO) return;
      // With no qualifying test the average is set far beyond any gain in bits, so the second pass
      // divides nothing.
      const double average = gain_count > 0 ? gain_sum / gain_count : 1000000.0;
      // The average needs every gain first, hence a second pass. Qualifying gains 0.4 and 0.1
      // average 0.25: with split information 0.5 the first becomes 0.8, while the second stays
      // 0.1.
      for (size_t i = 0; i < counts.size(); ++i) {
        if (scores[i] < average - 0.001) continue;
        const double info = split_info(counts[i]);
        if (info > 0.001) scores[i] = static_cast<float>(scores[i] / info);
      }
      return;
    }
    case EVALUATE_ORT:
      for (size_t i = 0; i < counts.size(); ++i) scores[i] = static_cast<float>(ort_measure(counts[i]));
      return;
    default:
      for (float& score : scores) score = 0.0f;
      return;
  }
}

}  // namespace silvix
