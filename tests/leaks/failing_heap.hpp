// A heap that refuses, on request, the n-th allocation one plug-in makes
// itself (malloc, calloc and every form of operator new called from its own
// code), so the leak run can walk every working-memory failure of a plug-in.
// The allocations of the host, the C++ runtime and the test go through
// untouched. Linux test programs only (see failing_heap.cpp); elsewhere
// `available` is false and arming does nothing.
#ifndef TESTS_LEAKS_FAILING_HEAP_HPP
#define TESTS_LEAKS_FAILING_HEAP_HPP

#include <string>

namespace failing_heap {

bool available();
// Refuse the (n + 1)-th allocation made from the code of the loaded module
// at `module_path`, from now until disarm().
void arm(const std::string &module_path, long n);
// Stop refusing; true when an allocation was refused since arm().
bool disarm();

}  // namespace failing_heap

#endif  // TESTS_LEAKS_FAILING_HEAP_HPP
