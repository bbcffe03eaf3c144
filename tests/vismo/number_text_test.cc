// The printf-and-strtod number text (number_text_stdio.cc, the browser
// build's) writes and reads exactly what <charconv> does.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>

#include "number_text.h"
#include "number_values.h"

namespace {

std::string charconv_text(float value) {
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return {buffer.data(), result.ptr};
}

TEST(NumberText, FloatsAsCharconvWritesThem) {
  int mismatches = 0;
  for (const float value : number_values::floats(200000)) {
    const std::string text = vismo::format_float(value);
    if (text != charconv_text(value) && ++mismatches <= 10) {
      ADD_FAILURE() << "bits " << std::hex << number_values::bits_of<std::uint32_t>(value) << ": " << text
                    << " instead of " << charconv_text(value);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(NumberText, FloatEdges) {
  const std::pair<float, const char*> cases[] = {
      {0.0F, "0"},
      {-0.0F, "-0"},
      {70.0F, "70"},
      {0.1F, "0.1"},
      {1e-07F, "1e-07"},
      {1e+05F, "1e+05"},
      {123456.0F, "123456"},
      {16777216.0F, "16777216"},
      {123456789.0F, "123456792"},
      {1e-45F, "1e-45"},
      {3.4028235e38F, "3.4028235e+38"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(vismo::format_float(value), text);
}

TEST(NumberText, DecimalsAsCharconvReadsThem) {
  for (const std::string& text : number_values::decimals(100000)) {
    double expected = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), expected, std::chars_format::fixed);
    const auto read = vismo::read_decimal(text);
    ASSERT_TRUE(read.has_value()) << text;
    ASSERT_EQ(number_values::bits_of<std::uint64_t>(*read), number_values::bits_of<std::uint64_t>(expected)) << text;
  }
}

TEST(NumberText, DecimalsThatDoNotReadWhole) {
  EXPECT_FALSE(vismo::read_decimal("1" + std::string(400, '0')).has_value());  // not finite
  EXPECT_FALSE(vismo::read_decimal("12x").has_value());
  EXPECT_FALSE(vismo::read_decimal("").has_value());
}

}  // namespace
