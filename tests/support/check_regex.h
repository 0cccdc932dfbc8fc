// Regular expressions for the money checks of long seeded series, built fast. Building a
// std::regex tests each of the 256 byte values against every bracket and class in the pattern
// (`\d`, `[^)]*`), and the standard traits look the locale's character table up and collate the
// byte anew for each test: a pattern with a few `\d` cost about 0.1 ms, more than a check's
// search. These traits keep the table they were given and skip the collation, which only
// equivalence classes (`[[=a=]]`) use and no check does: the same matches, built about eight
// times faster.
#pragma once

#include <locale>
#include <regex>
#include <string>

namespace ps::test {

struct CheckRegexTraits : std::regex_traits<char> {
    CheckRegexTraits() : ctype_(&std::use_facet<std::ctype<char>>(getloc())) {}

    locale_type imbue(locale_type loc) {
        locale_type old = std::regex_traits<char>::imbue(loc);
        ctype_ = &std::use_facet<std::ctype<char>>(getloc());
        return old;
    }

    // As the standard traits: the class's table bits, or the word class's underscore.
    bool isctype(char c, char_class_type f) const {
        return ctype_->is(f._M_base, c) ||
               ((f._M_extended & char_class_type::_S_under) && c == ctype_->widen('_'));
    }

    // Only an equivalence class compares against this key; no check has one.
    template <class It>
    string_type transform_primary(It, It) const {
        return {};
    }

  private:
    const std::ctype<char>* ctype_;
};

using CheckRegex = std::basic_regex<char, CheckRegexTraits>;
using CheckMatches = std::regex_iterator<std::string::const_iterator, char, CheckRegexTraits>;

}  // namespace ps::test
