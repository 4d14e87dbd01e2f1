// The one process-wide pseudo-random generator. It is seeded from the clock at start and
// reseeded from the clock where the game says so (avatar colours, delivery stages). Tests fix
// the seed; while a fixed seed is in force, "reseed from the clock" draws its new seed from
// the generator itself so that runs stay repeatable.
#pragma once

#include <cstdint>
#include <random>

using TRandomEngine = std::mt19937_64;

TRandomEngine& Random_engine();

// A uniform whole number in 0 .. range - 1 (0 when range <= 0).
std::int32_t Random_int(std::int32_t range);
// A uniform float in [0, 1).
double Random_float();
// Reseeds from the high-resolution clock, mixed with one draw of the generator itself.
void Randomize();
// Fixes the seed (tests); Randomize() then stays deterministic.
void Set_random_seed(std::uint64_t seed);
// Back to clock seeding.
void Release_random_seed();
