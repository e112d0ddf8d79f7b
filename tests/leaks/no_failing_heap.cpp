// Builds without the refusing heap (Windows, the sanitizer build): arming
// does nothing and nothing is ever refused.
#include "failing_heap.hpp"

namespace failing_heap {

bool available() { return false; }
void arm(const std::string &, long) {}
bool disarm() { return false; }

}  // namespace failing_heap
