// Whether a lowered address-space limit (RLIMIT_AS) makes this process's
// allocations fail, for the tests that refuse a plug-in its working memory
// that way. It does not under qemu-user, which accepts the limit and ignores
// it (it would bind the emulator's own memory too). Linux only.
#ifndef TESTS_ADDRESS_SPACE_HPP
#define TESTS_ADDRESS_SPACE_HPP

#if defined(__linux__)

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

inline bool address_space_limit_binds() {
  size_t pages = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%zu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  rlimit saved{};
  if (pages == 0 || getrlimit(RLIMIT_AS, &saved) != 0) return false;
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) +
                                         (size_t{64} << 20));
  if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur)
    lowered.rlim_cur = saved.rlim_cur;
  if (setrlimit(RLIMIT_AS, &lowered) != 0) return false;
  void *volatile block = std::malloc(size_t{256} << 20);  // volatile: kept
  const bool refused = block == nullptr;
  std::free(block);
  setrlimit(RLIMIT_AS, &saved);
  return refused;
}

}  // namespace testing_support

#endif  // __linux__

#endif  // TESTS_ADDRESS_SPACE_HPP
