// Numbers to text and back, where the trace and the scene loader need them
// exact: the trace writes every float as the shortest decimal that reads
// back to the same bits, and the loader reads the scene's decimals to the
// nearest double. One whole file per standard library implements these,
// chosen by CMake (vismo/CMakeLists.txt): number_text_charconv.cc where
// <charconv> converts floating point, number_text_stdio.cc where it does
// not (the browser's library). Both write the same characters for every
// float; tests/vismo/number_text_test.cc holds them to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vismo {

// The shortest decimal that reads back as the same float, in the shorter
// of plain and exponent notation (plain on a tie): 70, 0.1, -0, 1e-07,
// 1e+05, 16777216, inf, -nan.
std::string format_float(float value);

// Reads a decimal the scene grammar has already checked: an optional '-',
// digits, and optionally a point and more digits. Nothing when the text
// does not read whole or the value is not finite.
std::optional<double> read_decimal(std::string_view text);

}  // namespace vismo
