#pragma once

#include <cstdint>
#include <functional>

// The process-wide pseudo-random generator. Start-up seeds it once (Randomize); every draw of the
// program (the list shuffle) comes from here, so a test can seed it, or script its draws, and know what
// the program will do.
namespace velmora {

// Seeds the generator from the system's entropy source.
void Randomize();
// Seeds the generator with a fixed value: the same seed gives the same draws.
void RandSeed(std::uint64_t seed);
// An integer drawn uniformly from 0 to n-1; 0 when n < 1.
std::int32_t Random(std::int32_t n);

// Replaces the generator's draws by fn (given n, it returns the draw) until reset with an empty
// function. For tests that need particular draws.
using RandomFunction = std::function<std::int32_t(std::int32_t n)>;
void SetRandomFunction(RandomFunction fn);

} // namespace velmora
