// State of the plug-in call in progress on this thread, shared by libmx
// (which registers the arrays a call creates) and libmex (which reports
// errors and console output and runs the call).
#ifndef MEXHOST_CONTEXT_HPP
#define MEXHOST_CONTEXT_HPP

#include "mexhost.hpp"

#include <csetjmp>
#include <string>
#include <vector>

namespace mexhost::detail {

struct CallContext {
  ErrorExit exit = ErrorExit::exception;
  int fail_create_at = -1;
  int creations = 0;
  bool failed = false;
  std::string error;
  std::string console;
  std::vector<mxArray *> created;  // every array made during the call
  std::jmp_buf jump{};
};

// Thrown by mexErrMsgTxt in exception mode. Deliberately not derived from
// std::exception, so a plug-in's catch of std::exception cannot swallow it.
struct ErrorExitSignal {};

MEXAPI_MX CallContext *current_context();
MEXAPI_MX void set_current_context(CallContext *context);

}  // namespace mexhost::detail

#endif  // MEXHOST_CONTEXT_HPP
