// The oracle of an extraction, chosen in one place by one rule.
//
// The rule: an oracle the caller hands over (a program that embeds the
// extraction and labels with a model of its own) wins over a loaded network
// or ensemble; without a handed-over oracle the loaded network's (else the
// ensemble's) is the oracle; with neither, "tried to use an oracle when no
// network loaded" ends the run. Plain runs, tuning's candidates, the labelling
// of example sets and the fidelity measures all take the value chosen here.
//
// The value says whether it may be shared across threads. A handed-over
// oracle says so itself (its `label_shared`); a loaded network's label may not
// be shared (the forward pass writes into the network's units), so it forks:
// a fork labels with its own copy of the networks as they stand and, when kept,
// writes its state back. Its block form only reads the network and may be
// shared. The value refers to `networks`, which must outlive it.
#pragma once

#include "core/oracle.h"
#include "network/network.h"

namespace silvix {

// The oracle in force: `handed` when it has a label (its block form, flags
// and fork as the caller set them), else the oracle of `networks`.
OracleInForce choose_oracle(const OracleInForce& handed, LoadedNetworks& networks);

}  // namespace silvix
