#include "service/oracle_choice.h"

#include <memory>
#include <utility>

#include "network/evaluation.h"

namespace silvix {
namespace {

// The oracle of `networks`; `owner`, when given, owns them (a fork's copy) and
// is kept alive by the oracle.
OracleInForce networks_oracle(LoadedNetworks& networks, const std::shared_ptr<LoadedNetworks>& owner,
                              const BlockOracle& block) {
  OracleInForce oracle;
  const Oracle label = install_oracle(networks);
  oracle.label = label;
  if (owner) {
    oracle.label = [label, owner](const Example& example, const AttributeSet& attributes) {
      return label(example, attributes);
    };
  }
  // The block form only reads the network: every fork shares it.
  oracle.block = block;
  oracle.block_shared = static_cast<bool>(block);
  oracle.label_shared = false;
  LoadedNetworks* model = &networks;
  // A fork copies the networks as they stand (`owner` keeps a fork's own
  // copy alive for the forks made of it).
  oracle.fork = [model, owner, block] {
    auto copy = std::make_shared<LoadedNetworks>(*model);
    OracleInForce forked = networks_oracle(*copy, copy, block);
    forked.keep_state = [model, copy] { *model = std::move(*copy); };
    return forked;
  };
  return oracle;
}

}  // namespace

OracleInForce choose_oracle(const OracleInForce& handed, LoadedNetworks& networks) {
  if (handed.label) return handed;
  return networks_oracle(networks, nullptr, install_block_oracle(networks));
}

}  // namespace silvix
