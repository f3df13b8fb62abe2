#include "core/random.h"

namespace silvix {

void seed_random(RandomState& random, uint32_t seed) { random.state = seed; }

uint64_t splitmix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

RandomState path_random_state(uint32_t seed, const std::vector<int32_t>& path, uint32_t use) {
  // The depth goes into the key first, so that no path is the start of
  // another's key.
  uint64_t key = splitmix64(static_cast<uint64_t>(seed) ^ (static_cast<uint64_t>(path.size()) << 32));
  for (int32_t branch : path) key = splitmix64(key ^ static_cast<uint32_t>(branch));
  key = splitmix64(key ^ (static_cast<uint64_t>(use) << 40));
  RandomState random;
  random.state = static_cast<uint32_t>(key >> 32) ^ static_cast<uint32_t>(key);
  return random;
}

int compare_reals(float a, float b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

}  // namespace silvix
