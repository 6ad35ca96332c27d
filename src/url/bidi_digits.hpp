#pragma once

#include <string_view>

namespace kivo::url_internal {

// One rule of the Bidi rule (RFC 5893, rule 4) that libidn2 does not apply: a right-to-left label
// may not hold both European digits (bidi class EN) and Arabic-Indic digits (class AN). Any label
// with an AN digit is right-to-left, so the test needs no further bidi classes. Takes the domain in
// Unicode (UTF-8) and looks at each label.
bool has_label_mixing_digit_kinds(std::string_view unicode_domain);

}  // namespace kivo::url_internal
