// The refusing heap of failing_heap.hpp, for Linux with glibc: this program
// defines malloc, calloc and operator new, which the dynamic linker then
// binds for every module, the plug-ins included; each passes on to glibc's
// own allocator unless armed and called from the armed module's code.
#include "failing_heap.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);

namespace {

struct Armed {
  bool on = false;
  uintptr_t begin = 0;  // the module's loaded segments
  uintptr_t end = 0;
  long refuse_at = 0;
  long seen = 0;
  bool refused = false;
};
Armed g_armed;  // test program state, not a plug-in's

struct Search {
  const char *path;
  uintptr_t begin;
  uintptr_t end;
};

int find_module(dl_phdr_info *info, size_t, void *data) {
  auto *search = static_cast<Search *>(data);
  if (info->dlpi_name == nullptr || std::strcmp(info->dlpi_name, search->path) != 0) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t lo = info->dlpi_addr + ph.p_vaddr;
    const uintptr_t hi = lo + ph.p_memsz;
    if (search->begin == 0 || lo < search->begin) search->begin = lo;
    if (hi > search->end) search->end = hi;
  }
  return 1;
}

// Whether this allocation, called from `caller`, is to be refused.
bool refuse(const void *caller) {
  Armed &a = g_armed;
  if (!a.on) return false;
  const auto at = reinterpret_cast<uintptr_t>(caller);
  if (at < a.begin || at >= a.end) return false;
  if (a.seen++ != a.refuse_at) return false;
  a.refused = true;
  return true;
}

void *allocate_or_throw(size_t size, const void *caller) {
  if (refuse(caller)) throw std::bad_alloc();
  void *p = __libc_malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void *allocate_or_null(size_t size, const void *caller) noexcept {
  if (refuse(caller)) return nullptr;
  return __libc_malloc(size != 0 ? size : 1);
}

}  // namespace

namespace failing_heap {

bool available() { return true; }

void arm(const std::string &module_path, long n) {
  Search search{module_path.c_str(), 0, 0};
  dl_iterate_phdr(find_module, &search);
  g_armed = Armed{};
  g_armed.begin = search.begin;
  g_armed.end = search.end;
  g_armed.refuse_at = n;
  g_armed.on = search.begin != 0;
}

bool disarm() {
  g_armed.on = false;
  return g_armed.refused;
}

}  // namespace failing_heap

extern "C" void *malloc(size_t size) {
  if (refuse(__builtin_return_address(0))) return nullptr;
  return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size) {
  if (refuse(__builtin_return_address(0))) return nullptr;
  return __libc_calloc(count, size);
}

void *operator new(size_t size) { return allocate_or_throw(size, __builtin_return_address(0)); }
void *operator new[](size_t size) { return allocate_or_throw(size, __builtin_return_address(0)); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
  return allocate_or_null(size, __builtin_return_address(0));
}
void *operator new[](size_t size, const std::nothrow_t &) noexcept {
  return allocate_or_null(size, __builtin_return_address(0));
}
