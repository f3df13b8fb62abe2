// The events of the split search, for whoever watches an extraction.
//
// A SearchObserver is told of each condition that backfitting deletes from an
// m-of-n test and keeps deleted, at the moment it does. It is also a
// SamplingObserver, so that the growth's observer, which watches the whole
// extraction, is one of these. The base observer ignores every event; the
// record handed to an event is borrowed for the call only.
#pragma once

#include "sampling/sampling_observer.h"
#include "tree/model.h"

namespace silvix {

class SearchObserver : public SamplingObserver {
 public:
  // Backfitting kept the deletion of this condition.
  virtual void backfit_improvement(const MofNCondition& /*deleted*/) {}
};

}  // namespace silvix
