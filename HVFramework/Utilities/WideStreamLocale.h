// What a std::basic_ostream<char16_t> needs to format anything but text.
//
// The C++ library here has streams of char16_t but no locale facets for
// them: without a ctype<char16_t> a stream cannot widen (std::endl throws
// std::bad_cast) and without a num_put<char16_t> every number sets badbit.
// This header supplies both: the classification members of ctype<char16_t>
// (the library declares them and leaves them undefined; they are defined once,
// in WideStreamLocale.cpp, and declared here so that every file that uses a
// char16_t stream sees them) and a number facet that formats as a narrow
// stream of the same flags would and widens the result.
#pragma once

#include <locale>

namespace std {
template <>
ctype<char16_t>::~ctype();
template <>
bool ctype<char16_t>::do_is(mask m, char16_t c) const;
template <>
const char16_t* ctype<char16_t>::do_is(const char16_t* low, const char16_t* high, mask* masks) const;
template <>
const char16_t* ctype<char16_t>::do_scan_is(mask m, const char16_t* low, const char16_t* high) const;
template <>
const char16_t* ctype<char16_t>::do_scan_not(mask m, const char16_t* low, const char16_t* high) const;
template <>
char16_t ctype<char16_t>::do_toupper(char16_t c) const;
template <>
const char16_t* ctype<char16_t>::do_toupper(char16_t* low, const char16_t* high) const;
template <>
char16_t ctype<char16_t>::do_tolower(char16_t c) const;
template <>
const char16_t* ctype<char16_t>::do_tolower(char16_t* low, const char16_t* high) const;
template <>
char16_t ctype<char16_t>::do_widen(char c) const;
template <>
const char* ctype<char16_t>::do_widen(const char* low, const char* high, char16_t* to) const;
template <>
char ctype<char16_t>::do_narrow(char16_t c, char fallback) const;
template <>
const char16_t* ctype<char16_t>::do_narrow(const char16_t* low, const char16_t* high, char fallback,
                                          char* to) const;
} // namespace std

namespace HV {

// The "C" locale with the char16_t facets added: imbue it into every
// std::basic_ostream<char16_t>. Classification and case mapping know ASCII
// only; widening takes a byte as Latin-1, narrowing gives `fallback` for
// anything outside ASCII.
const std::locale& WideStreamLocale();

} // namespace HV
