// Exact draws for the parametric bootstrap: uniforms, binomials and
// multinomials from a 64-bit Mersenne twister, the same numbers with every
// standard library.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace rps {

// The generator of draw b (from 0) of a stream: seeded through
// std::seed_seq, whose mixing the standard fixes, from the seed, the number
// and a tag that keeps streams of one seed apart.
std::mt19937_64 stream_generator(std::uint64_t seed, int b, std::uint32_t tag);

// Uniform on [0, 1) from the top 53 bits of the generator: the same numbers
// with every standard library.
double unit_uniform(std::mt19937_64& gen);

// Binomial(n, p), drawn exactly: by inversion of the distribution function
// when n min(p, 1-p) is small, otherwise by splitting at a beta-distributed
// order statistic of n uniforms.
std::int64_t draw_binomial(std::mt19937_64& gen, std::int64_t n, double p);

// Multinomial sample of n over cells with the given non-negative weights
// (probabilities up to a common factor), as a sequence of conditional
// binomials; counts receives one count per weight, summing to n.
void draw_multinomial(std::mt19937_64& gen, std::int64_t n, const std::vector<double>& weights,
                      std::vector<std::int64_t>& counts);

}  // namespace rps
