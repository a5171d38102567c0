#pragma once

namespace pomelyn {

// Whether `c` is a letter, a mark or a digit in the Unicode sense (general categories L*, M*
// and N*): the characters that a store key keeps unencoded in its file name.
bool isLetterMarkOrDigit(char32_t c);

}  // namespace pomelyn
