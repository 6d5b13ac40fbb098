#include "common/random.h"

#include <random>
#include <utility>

namespace velmora {

namespace {

std::mt19937_64& Generator() {
    static std::mt19937_64 generator;
    return generator;
}

RandomFunction& Override() {
    static RandomFunction fn;
    return fn;
}

} // namespace

void Randomize() {
    std::random_device entropy;
    RandSeed((static_cast<std::uint64_t>(entropy()) << 32) ^ entropy());
}

void RandSeed(std::uint64_t seed) {
    Generator().seed(seed);
}

std::int32_t Random(std::int32_t n) {
    if (n < 1) {
        return 0;
    }
    if (const RandomFunction& fn = Override()) {
        return fn(n);
    }
    // Our own mapping instead of std::uniform_int_distribution, whose draws differ between standard
    // libraries: a seeded run then gives the same order everywhere. Rejection keeps it exactly uniform.
    const auto range = static_cast<std::uint64_t>(n);
    const std::uint64_t limit = std::mt19937_64::max() - (std::mt19937_64::max() % range + 1) % range;
    std::uint64_t value = Generator()();
    while (value > limit) {
        value = Generator()();
    }
    return static_cast<std::int32_t>(value % range);
}

void SetRandomFunction(RandomFunction fn) {
    Override() = std::move(fn);
}

} // namespace velmora
