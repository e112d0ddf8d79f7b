// Whether this program is built with AddressSanitizer (the sanitize preset),
// for the few tests that cannot run under it: those that cap the address
// space, where the sanitizer's own allocator fails first.
#ifndef TESTS_SANITIZERS_HPP
#define TESTS_SANITIZERS_HPP

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace testing_support

#endif  // TESTS_SANITIZERS_HPP
