/*
 * Draws all numbers from one shared engine, so every draw shifts the sequence for later callers. A
 * flag decides whether reseeding may use the clock.
 */
#include "base/game_random.h"

#include <chrono>

namespace {
TRandomEngine engine{static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count())};
bool fixed_seed = false;
} // namespace

TRandomEngine& Random_engine() { return engine; }

std::int32_t Random_int(std::int32_t range)
{
    if (range <= 0)
        return 0;
    // Both bounds are inclusive, hence range - 1: a range of 2 gives 0 or 1.
    std::uniform_int_distribution<std::int32_t> d(0, range - 1);
    return d(engine);
}

double Random_float()
{
    std::uniform_real_distribution<double> d(0.0, 1.0);
    return d(engine);
}

void Randomize()
{
    const std::uint64_t mix = engine();
    if (fixed_seed) {
        engine.seed(mix);
        return;
    }
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    engine.seed(now ^ (mix * 0x9E3779B97F4A7C15ull));
}

void Set_random_seed(std::uint64_t seed)
{
    fixed_seed = true;
    engine.seed(seed);
}

void Release_random_seed()
{
    // Cleared first, since Randomize would otherwise still take the repeatable branch.
    fixed_seed = false;
    Randomize();
}
