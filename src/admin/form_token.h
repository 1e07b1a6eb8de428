// The anti-forgery token of the administration's forms: a random value drawn the first time an
// administrator's login is seen by this process and kept for the process's life, carried by
// every form that changes something and checked in constant time before the change. A page of
// another site can make the administrator's browser POST (with its stored Basic credentials) but
// cannot read the token out of our pages, so it cannot forge the form. The forms carry it as
// "FormSecret", a name the debug log's masking already hides.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::admin {

// The token of `login` (compared without regard to case), 64 hexadecimal digits.
std::string FormToken(std::string_view login);

// `presented` is the token of `login`; false for an empty one.
bool FormTokenMatches(std::string_view login, std::string_view presented);

// Equal in time that depends only on the lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace msgrelay::admin
