// Numbers to text and back through the C library's correctly rounded
// printf and strtod, for standard libraries without floating-point
// <charconv> (the browser build). Writes exactly what std::to_chars writes.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "number_text.h"

namespace vismo {

namespace {

// A decimal d.ddd x 10^exponent with its digits, no trailing zeros.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The `count`-digit decimal nearest `value` (positive, finite), as printf
// rounds it.
Decimal nearest_decimal(float value, int count) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.*e", count - 1, static_cast<double>(value));
  Decimal d;
  const char* p = text.data();
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits += *p;
  }
  d.exponent = std::atoi(p + 1);
  return d;
}

std::string scientific(const Decimal& d) {
  std::string out(1, d.digits[0]);
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  std::array<char, 16> exponent{};
  std::snprintf(exponent.data(), exponent.size(), "e%c%02d", d.exponent < 0 ? '-' : '+', std::abs(d.exponent));
  return out + exponent.data();
}

float read_float(const std::string& text) {
  return std::strtof(text.c_str(), nullptr);
}

// The same digits with one added to (+1) or taken from (-1) the last.
Decimal neighbour(const Decimal& d, int step) {
  Decimal n = d;
  int i = static_cast<int>(n.digits.size()) - 1;
  if (step > 0) {
    while (i >= 0 && n.digits[static_cast<std::size_t>(i)] == '9') n.digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      n.digits.insert(n.digits.begin(), '1');
      n.digits.pop_back();
      ++n.exponent;
    } else {
      ++n.digits[static_cast<std::size_t>(i)];
    }
  } else {
    while (i >= 0 && n.digits[static_cast<std::size_t>(i)] == '0') n.digits[static_cast<std::size_t>(i--)] = '9';
    --n.digits[static_cast<std::size_t>(i)];
    if (n.digits[0] == '0') {
      n.digits.erase(n.digits.begin());
      n.digits += '9';
      --n.exponent;
    }
  }
  return n;
}

void strip_trailing_zeros(Decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
}

// The fewest significant digits that read back as `value`; among those, the
// nearest. Next to a power of two the nearest may fall outside the
// narrower gap below while its upper neighbour reads back, so both
// neighbours are tried before a digit is added.
Decimal shortest_decimal(float value) {
  constexpr int float_digits = 9;  // always enough for a float
  for (int count = 1; count < float_digits; ++count) {
    Decimal d = nearest_decimal(value, count);
    if (read_float(scientific(d)) == value) return d;
    for (const int step : {1, -1}) {
      Decimal n = neighbour(d, step);
      if (read_float(scientific(n)) == value) return n;
    }
  }
  return nearest_decimal(value, float_digits);
}

}  // namespace

std::string format_float(float value) {
  const std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return sign + "nan";
  if (std::isinf(value)) return sign + "inf";
  if (value == 0.0F) return sign + "0";

  Decimal d = shortest_decimal(std::fabs(value));
  strip_trailing_zeros(d);
  const std::string exponent_form = scientific(d);
  const int count = static_cast<int>(d.digits.size());
  std::string plain_form;
  if (d.exponent < 0) {
    plain_form = "0." + std::string(static_cast<std::size_t>(-d.exponent - 1), '0') + d.digits;
  } else if (count > d.exponent + 1) {
    plain_form = d.digits.substr(0, static_cast<std::size_t>(d.exponent) + 1) + '.' +
                 d.digits.substr(static_cast<std::size_t>(d.exponent) + 1);
  } else {
    // A whole number written in full: of the equally long texts that read
    // back, the float's own exact value is the nearest.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.0f", std::fabs(static_cast<double>(value)));
    plain_form = text.data();
  }
  return sign + (exponent_form.size() < plain_form.size() ? exponent_form : plain_form);
}

std::optional<double> read_decimal(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace vismo
