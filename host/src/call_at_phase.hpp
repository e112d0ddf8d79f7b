// Calls a plug-in's entry with the stack pointer at a chosen offset modulo
// 64 bytes (mexhost::CallOptions::stack_phase).
#ifndef MEXHOST_CALL_AT_PHASE_HPP
#define MEXHOST_CALL_AT_PHASE_HPP

#include "mexapi.h"

#include <cstdint>

namespace mexhost::detail {

using Entry = void (*)(int32_t, mxArray **, int32_t, const mxArray **);

}  // namespace mexhost::detail

// Aligns the stack pointer down to 64 bytes, moves it to `phase` bytes past
// such a boundary (phase < 64, a multiple of the ABI's call alignment) and
// calls entry(nlhs, plhs, nrhs, prhs) there: at the call instruction the
// stack pointer is phase modulo 64. It keeps a frame pointer and describes
// its frame to the unwinder (DWARF call frame information, or the SEH unwind
// codes of 64-bit Windows), so the C++ exception and longjmp exits of
// mexErrMsgTxt pass through it. Written in assembly, x86-64, i386 and
// aarch64 (see call_at_phase.cpp); mexhost::kStackPhases says whether this
// build has it.
extern "C" void mexhost_call_at_phase(mexhost::detail::Entry entry, int32_t nlhs, mxArray **plhs,
                                      int32_t nrhs, const mxArray **prhs, intptr_t phase);

#endif  // MEXHOST_CALL_AT_PHASE_HPP
