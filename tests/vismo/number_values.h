// The floats and decimals the number text is checked on: every kind of
// edge, each power of two and of ten with its neighbours, whole numbers
// around the float's last exact integer, and a fixed pseudo-random sweep
// over all bit patterns. Shared by number_text_test.cc and
// number_text_dump.cc so that native and browser builds see the same list.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace number_values {

// std::bit_cast, which the browser build's library lacks.
template <typename To, typename From>
To bits_of(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  To to{};
  std::memcpy(&to, &from, sizeof to);
  return to;
}

inline std::vector<float> floats(int random_count) {
  std::vector<float> values = {0.0F,
                               -0.0F,
                               0.1F,
                               0.2F,
                               0.3F,
                               1.0F / 3.0F,
                               70.0F,
                               22.5F,
                               1e-07F,
                               1e+05F,
                               99999.0F,
                               100001.0F,
                               123456.0F,
                               1234567.0F,
                               16777216.0F,
                               16777218.0F,
                               1e+06F,
                               1e+07F,
                               123456789.0F,
                               0.0001F,
                               0.00012345F,
                               1e-05F,
                               -1.5F,
                               5886.0F,
                               0.5886F,
                               std::numeric_limits<float>::min(),
                               std::numeric_limits<float>::denorm_min(),
                               std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::lowest(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
  for (int e = -149; e <= 127; ++e) {
    const float p = std::ldexp(1.0F, e);
    for (const float v : {p, std::nextafter(p, 0.0F), std::nextafter(p, 2.0F * p)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (int e = -45; e <= 38; ++e) {
    const float p = std::strtof(("1e" + std::to_string(e)).c_str(), nullptr);
    for (const float v : {p, std::nextafter(p, 0.0F), std::nextafter(p, std::numeric_limits<float>::infinity())}) {
      values.push_back(v);
    }
  }
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<float>(i) * 0.25F);
  for (int i = -1000; i < 1000; ++i) values.push_back(16777216.0F + static_cast<float>(i) * 2.0F);
  std::uint32_t state = 0x2545F491U;  // xorshift32: the same sequence everywhere
  for (int i = 0; i < random_count; ++i) {
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    const float v = bits_of<float>(state);
    if (!std::isnan(v)) values.push_back(v);
  }
  return values;
}

// Decimals as the scene writes them: an optional '-', digits, and maybe a
// point and more digits.
inline std::vector<std::string> decimals(int random_count) {
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "12",
                                    "-3.5",
                                    "0.25",
                                    "6.0",
                                    "0.1",
                                    "9.81",
                                    "123456789012345678901234",
                                    "0.000000000000000000000000000001",
                                    "2.2250738585072011",
                                    "179769313486231570" + std::string(291, '0')};
  std::uint32_t state = 0x9E3779B9U;
  auto next = [&state] {
    state ^= state << 13U;
    state ^= state >> 17U;
    state ^= state << 5U;
    return state;
  };
  for (int i = 0; i < random_count; ++i) {
    std::string text = next() % 2 ? "-" : "";
    const std::uint32_t whole = next() % 12 + 1;
    for (std::uint32_t d = 0; d < whole; ++d) text += static_cast<char>('0' + next() % 10);
    if (next() % 3 != 0) {
      text += '.';
      const std::uint32_t fraction = next() % 20 + 1;
      for (std::uint32_t d = 0; d < fraction; ++d) text += static_cast<char>('0' + next() % 10);
    }
    texts.push_back(text);
  }
  return texts;
}

}  // namespace number_values
