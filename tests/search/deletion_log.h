// A search observer that keeps the conditions backfitting deletes, in order.
#pragma once

#include <vector>

#include "search/search_observer.h"
#include "tree/model.h"

namespace silvix {

struct DeletionLog : SearchObserver {
  std::vector<MofNCondition> deleted;
  void backfit_improvement(const MofNCondition& condition) override { deleted.push_back(condition); }
};

}  // namespace silvix
