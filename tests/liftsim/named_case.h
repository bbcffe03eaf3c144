// Test cases that carry a `name` print as that name, so that parameterised
// tests read "Launch/code_1234" rather than a dump of bytes.
#pragma once

#include <ostream>
#include <string>

namespace named_case {

template <typename Case>
requires requires(const Case& c) {
  *static_cast<std::ostream*>(nullptr) << c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The test-name generator of INSTANTIATE_TEST_SUITE_P for such cases:
// "Launch/code_1234".
struct Name {
  template <typename Info>
  std::string operator()(const Info& test) const {
    return test.param.name;
  }
};

}  // namespace named_case
