// libmex: errors, console output and the plug-in loader of the embedded host.
#include "call_at_phase.hpp"
#include "context.hpp"
#include "mexapi.h"
#include "mexhost.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using mexhost::detail::CallContext;

extern "C" {

// Never returns: it records the message in the current call's context, then leaves the plug-in
// either by longjmp to run_with_jump's setjmp or by throwing ErrorExitSignal, which run catches; a
// null text is stored as empty.
void mexErrMsgTxt(const char *text) {
  CallContext *ctx = mexhost::detail::current_context();
  if (ctx == nullptr) {
    // Not inside a call: nobody to hand the error to.
    std::fprintf(stderr, "mexErrMsgTxt outside a call: %s\n", text ? text : "");
    std::abort();
  }
  ctx->failed = true;
  ctx->error.assign(text != nullptr ? text : "");
  if (ctx->exit == mexhost::ErrorExit::longjmp) std::longjmp(ctx->jump, 1);
  throw mexhost::detail::ErrorExitSignal{};
}

// Formats into a 512-byte buffer first; a longer result is formatted a second time at its exact
// size, e.g. length 600 gives a 601-byte string (room for the terminator) that is then trimmed to
// 600. Inside a call the text goes to the call's console buffer, otherwise to stdout; it returns
// the length, or vsnprintf's negative result on a format error.
int mexPrintf(const char *format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf consumes args, so the second pass needs this copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  std::string text;
  // A length of 511 still fits: 511 characters plus the terminator.
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  if (CallContext *ctx = mexhost::detail::current_context())
    ctx->console += text;
  else
    std::fputs(text.c_str(), stdout);
  return length;
}

}  // extern "C"

namespace mexhost {
namespace {

using detail::Entry;

// Calls the entry directly, or through the trampoline at a stack phase.
void enter(Entry entry, int phase, int32_t nlhs, mxArray **plhs, int32_t nrhs,
           const mxArray **prhs) {
  if (phase == kHostStackPhase)
    entry(nlhs, plhs, nrhs, prhs);
  else
    mexhost_call_at_phase(entry, nlhs, plhs, nrhs, prhs, phase);
}

// The stack phase of a call: the option, else MEXHOST_STACK_PHASE, else the
// host's own. Throws std::invalid_argument for one the host cannot take.
int stack_phase(const CallOptions &options) {
  // MEXHOST_STACK_PHASE is read only when the option is left at the host's phase, and it must be
  // entirely decimal digits ("16x" throws); an empty value is ignored. The alignment check below
  // applies to either source, and `from` names which one failed.
  int phase = options.stack_phase;
  const char *from = "stack phase";
  const char *variable = std::getenv("MEXHOST_STACK_PHASE");
  if (phase == kHostStackPhase && variable != nullptr && *variable != '\0') {
    char *end = nullptr;
    const long value = std::strtol(variable, &end, 10);
    if (*end != '\0' || value < 0 || value >= kStackPhaseModulus)
      throw std::invalid_argument(std::string("MEXHOST_STACK_PHASE=") + variable +
                                  " is not a stack phase");
    phase = static_cast<int>(value);
    from = "MEXHOST_STACK_PHASE";
  }
  if (phase == kHostStackPhase) return phase;
  if (!kStackPhases)
    throw std::invalid_argument("this host cannot set the stack phase on this architecture");
  if (phase < 0 || phase >= kStackPhaseModulus || phase % kStackAlignment != 0)
    throw std::invalid_argument(std::string(from) + " " + std::to_string(phase) +
                                " is not a multiple of " + std::to_string(kStackAlignment) +
                                " below " + std::to_string(kStackPhaseModulus));
  return phase;
}

// Extra output slots past those offered: a plug-in that writes one of them
// fails its call instead of corrupting the host.
constexpr int32_t kGuardSlots = 4;

// Runs the entry with a jump target for mexErrMsgTxt; false when it jumped.
bool run_with_jump(Entry entry, int phase, CallContext &ctx, int32_t nlhs, mxArray **plhs,
                   int32_t nrhs, const mxArray **prhs) {
  // A nonzero return means mexErrMsgTxt jumped here, skipping the plug-in's frames instead of
  // unwinding them; this frame stays live for the whole call, so the jump target is valid.
  if (setjmp(ctx.jump) != 0) return false;
  enter(entry, phase, nlhs, plhs, nrhs, prhs);
  return true;
}

void run(Entry entry, int phase, CallContext &ctx, int32_t nlhs, mxArray **plhs, int32_t nrhs,
         const mxArray **prhs) {
  try {
    // The result is not needed, because mexErrMsgTxt sets ctx.failed before it jumps.
    if (ctx.exit == ErrorExit::longjmp)
      run_with_jump(entry, phase, ctx, nlhs, plhs, nrhs, prhs);
    else
      enter(entry, phase, nlhs, plhs, nrhs, prhs);
  } catch (const detail::ErrorExitSignal &) {
    // ctx already holds the error.
  } catch (const std::exception &e) {
    ctx.failed = true;
    ctx.error = std::string("plug-in raised an exception: ") + e.what();
  } catch (...) {
    ctx.failed = true;
    ctx.error = "plug-in raised an exception";
  }
}

// A trailing newline yields no empty last line: "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a",
// "", "b"} and "" gives no lines.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool created_in(const CallContext &ctx, const mxArray *a) {
  return std::find(ctx.created.begin(), ctx.created.end(), a) != ctx.created.end();
}

// One call of the entry with the host's output slots, error exit and
// bookkeeping; nlhs is not negative.
CallResult call_entry(Entry entry, int32_t nlhs, const std::vector<const mxArray *> &inputs,
                      const CallOptions &options) {
  // At least one slot is offered even when nlhs is 0; with nlhs 0, plhs holds slot 0 plus four
  // guard slots (1 to 4).
  const int32_t offered = std::max<int32_t>(nlhs, 1);
  const auto nrhs = static_cast<int32_t>(inputs.size());
  const int phase = stack_phase(options);

  // Exactly sized, so a read past the inputs is a read past an allocation.
  std::unique_ptr<const mxArray *[]> prhs(new const mxArray *[inputs.size()]);
  std::copy(inputs.begin(), inputs.end(), prhs.get());
  std::vector<mxArray *> plhs(static_cast<size_t>(offered + kGuardSlots), nullptr);

  CallContext ctx;
  ctx.exit = effective_exit(options.exit);
  ctx.fail_create_at = options.fail_create_at;
  // The previous context is restored afterwards, so a call that starts while another is in
  // progress on this thread does not lose the outer one; run catches everything, so the restore
  // always happens.
  detail::CallContext *outer = detail::current_context();
  detail::set_current_context(&ctx);
  run(entry, phase, ctx, nlhs, plhs.data(), nrhs, prhs.get());
  detail::set_current_context(outer);

  CallResult result;
  if (!ctx.failed) {
    // The message counts slots from 1: with 2 offered, a write to index 2 reports "slot 3 of the 2
    // offered".
    for (int32_t k = offered; k < offered + kGuardSlots; ++k) {
      if (plhs[static_cast<size_t>(k)] != nullptr) {
        ctx.failed = true;
        ctx.error = "plug-in wrote output slot " + std::to_string(k + 1) +
                    " of the " + std::to_string(offered) + " offered";
        break;
      }
    }
  }
  if (!ctx.failed) {
    // Outputs must be filled from slot 0 with no gaps. The first null ends the scan, and it is an
    // error only below nlhs; each array must have been created during this call and appear only
    // once.
    for (int32_t k = 0; k < offered; ++k) {
      mxArray *out = plhs[static_cast<size_t>(k)];
      if (out == nullptr) {
        if (k < nlhs) {
          ctx.failed = true;
          ctx.error = "One or more output arguments not assigned during call.";
        }
        break;
      }
      const auto before = plhs.begin() + k;
      if (!created_in(ctx, out) || std::find(plhs.begin(), before, out) != before) {
        ctx.failed = true;
        ctx.error = "plug-in returned an array it did not create, or one twice";
        break;
      }
    }
  }
  if (!ctx.failed) {
    // Taking an output out of ctx.created keeps the sweep below from destroying it.
    for (int32_t k = 0; k < offered && plhs[static_cast<size_t>(k)] != nullptr; ++k) {
      mxArray *out = plhs[static_cast<size_t>(k)];
      ctx.created.erase(std::remove(ctx.created.begin(), ctx.created.end(), out),
                        ctx.created.end());
      result.outputs.emplace_back(out);
    }
  }
  // Whatever is left was made during the call and not handed back.
  std::vector<mxArray *> strays;
  // On failure this frees every array the call made, including those placed in plhs. Because the
  // context has already been restored, each mxDestroyArray edits the outer list, not this one.
  strays.swap(ctx.created);
  for (mxArray *a : strays) mxDestroyArray(a);

  result.failed = ctx.failed;
  result.error = ctx.error;
  result.console = ctx.console;
  result.lines = split_lines(ctx.console);
  return result;
}

}  // namespace

namespace detail {

// Loads the library and resolves mexFunction. On any error the library is released, handle and
// entry are left unchanged, and the thrown exception becomes a Failure; RTLD_NOW makes unresolved
// symbols fail here instead of later during a call.
bool open_plugin(const std::string &path, void *&handle, void *&entry, Failure &failure) {
  try {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) throw std::runtime_error("cannot load " + path);
    FARPROC found = GetProcAddress(module, "mexFunction");
    if (found == nullptr) {
      FreeLibrary(module);
      throw std::runtime_error("no mexFunction in " + path);
    }
    handle = reinterpret_cast<void *>(module);
    entry = reinterpret_cast<void *>(found);
#else
    void *opened = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened == nullptr) {
      // dlerror may return null, hence the "?" fallback.
      const char *why = dlerror();
      throw std::runtime_error("cannot load " + path + ": " + (why ? why : "?"));
    }
    void *found = dlsym(opened, "mexFunction");
    if (found == nullptr) {
      dlclose(opened);
      throw std::runtime_error("no mexFunction in " + path);
    }
    handle = opened;
    entry = found;
#endif
    return true;
  } catch (const std::bad_alloc &) {
    failure = {Failure::Kind::bad_alloc, {}};
  } catch (const std::exception &e) {
    failure = {Failure::Kind::runtime_error, e.what()};
  }
  return false;
}

void close_plugin(void *handle) {
  if (handle == nullptr) return;
#if defined(_WIN32)
  FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
  dlclose(handle);
#endif
}

// Plug-in errors come back as result.failed; only host-side problems, such as an invalid stack
// phase or a failed allocation, become a Failure. invalid_argument derives from std::exception, so
// it must be caught first.
bool call_plugin(void *entry, int32_t nlhs, const std::vector<const mxArray *> &inputs,
                 const CallOptions &options, CallResult &result, Failure &failure) {
  if (nlhs < 0) {
    failure = {Failure::Kind::invalid_argument, "negative output count"};
    return false;
  }
  try {
    result = call_entry(reinterpret_cast<Entry>(entry), nlhs, inputs, options);
    return true;
  } catch (const std::bad_alloc &) {
    failure = {Failure::Kind::bad_alloc, {}};
  } catch (const std::invalid_argument &e) {
    failure = {Failure::Kind::invalid_argument, e.what()};
  } catch (const std::exception &e) {
    failure = {Failure::Kind::runtime_error, e.what()};
  }
  return false;
}

}  // namespace detail

}  // namespace mexhost
