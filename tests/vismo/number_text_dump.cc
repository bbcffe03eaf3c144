// Writes every value of number_values.h through the build's number text:
// a float's bits and its text, a decimal and the bits it reads as. The
// browser build's output must equal the native build's byte for byte
// (tests/web/CMakeLists.txt compares them).
#include <cinttypes>
#include <cstdio>

#include "number_text.h"
#include "number_values.h"

int main() {
  for (const float value : number_values::floats(50000)) {
    std::printf("%08" PRIx32 " %s\n", number_values::bits_of<std::uint32_t>(value), vismo::format_float(value).c_str());
  }
  for (const std::string& text : number_values::decimals(20000)) {
    const auto read = vismo::read_decimal(text);
    std::printf("%s %016" PRIx64 "\n", text.c_str(), read ? number_values::bits_of<std::uint64_t>(*read) : 0U);
  }
  return 0;
}
