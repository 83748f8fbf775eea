// Fixed-size arrays numbered from 1, so that code reads like the formulas:
// X(I), WGT(d, L), PROB(J, I, L). Every element starts at zero; nothing is
// ever allocated. Index checks are asserts (on in debug and sanitizer builds).
#pragma once

#include <array>
#include <cassert>

namespace rps {

template <class T, int N>
class Fixed1 {
 public:
  T& operator()(int i) {
    assert(1 <= i && i <= N);
    return a_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(int i) const {
    assert(1 <= i && i <= N);
    return a_[static_cast<std::size_t>(i - 1)];
  }

 private:
  std::array<T, N> a_{};
};

// Two indices (i, j), i running over N1 rows of N2 entries.
template <class T, int N1, int N2>
class Fixed2 {
 public:
  T& operator()(int i, int j) {
    assert(1 <= i && i <= N1 && 1 <= j && j <= N2);
    return a_[static_cast<std::size_t>((i - 1) * N2 + (j - 1))];
  }
  const T& operator()(int i, int j) const {
    assert(1 <= i && i <= N1 && 1 <= j && j <= N2);
    return a_[static_cast<std::size_t>((i - 1) * N2 + (j - 1))];
  }

 private:
  std::array<T, static_cast<std::size_t>(N1) * N2> a_{};
};

// Three indices (i, j, k).
template <class T, int N1, int N2, int N3>
class Fixed3 {
 public:
  T& operator()(int i, int j, int k) {
    assert(1 <= i && i <= N1 && 1 <= j && j <= N2 && 1 <= k && k <= N3);
    return a_[static_cast<std::size_t>(((i - 1) * N2 + (j - 1)) * N3 + (k - 1))];
  }
  const T& operator()(int i, int j, int k) const {
    assert(1 <= i && i <= N1 && 1 <= j && j <= N2 && 1 <= k && k <= N3);
    return a_[static_cast<std::size_t>(((i - 1) * N2 + (j - 1)) * N3 + (k - 1))];
  }

 private:
  std::array<T, static_cast<std::size_t>(N1) * N2 * N3> a_{};
};

}  // namespace rps
