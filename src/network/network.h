// Network records and the loaded-oracle slots.
//
// (Placeholder: the network subsystem defines its records here. The run
// context holds one LoadedNetworks value: at most one network or one ensemble
// loaded at a time.)
#pragma once

namespace silvix {

struct LoadedNetworks {};

}  // namespace silvix
