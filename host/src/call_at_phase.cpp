// mexhost_call_at_phase (call_at_phase.hpp), one version per architecture
// and calling convention:
//
//   x86-64 Windows  rcx entry, edx nlhs, r8 plhs, r9d nrhs, [rsp+40] prhs,
//                   [rsp+48] phase; 32 bytes of home space for the callee
//   x86-64 SysV     rdi entry, esi nlhs, rdx plhs, ecx nrhs, r8 prhs, r9 phase
//   i386 cdecl      all on the stack, the callee's arguments too
//   aarch64         x0 entry, w1 nlhs, x2 plhs, w3 nrhs, x4 prhs, x5 phase
//
// Each keeps the caller's stack pointer in its frame pointer, rounds the
// stack pointer down to 64 bytes, steps 128 bytes below that (room for the
// callee's stack arguments or home space) and then `phase` bytes back up, so
// the stack pointer is phase modulo 64 at the call.
#include "call_at_phase.hpp"

#if defined(__x86_64__) && defined(_WIN32)

asm(R"(
  .text
  .globl mexhost_call_at_phase
  .def mexhost_call_at_phase; .scl 2; .type 32; .endef
  .p2align 4
  .seh_proc mexhost_call_at_phase
mexhost_call_at_phase:
  pushq %rbp
  .seh_pushreg %rbp
  movq %rsp, %rbp
  .seh_setframe %rbp, 0
  .seh_endprologue
  movq 48(%rbp), %r10
  movq 56(%rbp), %r11
  andq $-64, %rsp
  subq $128, %rsp
  addq %r11, %rsp
  movq %rcx, %rax
  movl %edx, %ecx
  movq %r8, %rdx
  movl %r9d, %r8d
  movq %r10, %r9
  callq *%rax
  nop
  leaq (%rbp), %rsp
  popq %rbp
  retq
  .seh_endproc
)");

#elif defined(__x86_64__)

asm(R"(
  .text
  .globl mexhost_call_at_phase
  .hidden mexhost_call_at_phase
  .type mexhost_call_at_phase, @function
  .p2align 4
mexhost_call_at_phase:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  andq $-64, %rsp
  subq $128, %rsp
  addq %r9, %rsp
  movq %rdi, %rax
  movl %esi, %edi
  movq %rdx, %rsi
  movl %ecx, %edx
  movq %r8, %rcx
  callq *%rax
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  retq
  .cfi_endproc
  .size mexhost_call_at_phase, .-mexhost_call_at_phase
)");

#elif defined(__i386__)

#if defined(_WIN32)
#define MEXHOST_PHASE_SYMBOL "_mexhost_call_at_phase"
#define MEXHOST_PHASE_HEADER ".def _mexhost_call_at_phase; .scl 2; .type 32; .endef\n"
#define MEXHOST_PHASE_FOOTER ""
#else
#define MEXHOST_PHASE_SYMBOL "mexhost_call_at_phase"
#define MEXHOST_PHASE_HEADER \
  ".hidden mexhost_call_at_phase\n.type mexhost_call_at_phase, @function\n"
#define MEXHOST_PHASE_FOOTER ".size mexhost_call_at_phase, .-mexhost_call_at_phase\n"
#endif

asm(".text\n"
    ".globl " MEXHOST_PHASE_SYMBOL "\n" MEXHOST_PHASE_HEADER
    ".p2align 4\n"
    MEXHOST_PHASE_SYMBOL ":\n"
    R"(
  .cfi_startproc
  pushl %ebp
  .cfi_def_cfa_offset 8
  .cfi_offset %ebp, -8
  movl %esp, %ebp
  .cfi_def_cfa_register %ebp
  movl 28(%ebp), %eax
  andl $-64, %esp
  subl $128, %esp
  addl %eax, %esp
  movl 24(%ebp), %ecx
  movl %ecx, 12(%esp)
  movl 20(%ebp), %ecx
  movl %ecx, 8(%esp)
  movl 16(%ebp), %ecx
  movl %ecx, 4(%esp)
  movl 12(%ebp), %ecx
  movl %ecx, (%esp)
  calll *8(%ebp)
  movl %ebp, %esp
  popl %ebp
  .cfi_def_cfa %esp, 4
  retl
  .cfi_endproc
)" MEXHOST_PHASE_FOOTER);

#elif defined(__aarch64__)

asm(R"(
  .text
  .globl mexhost_call_at_phase
  .hidden mexhost_call_at_phase
  .type mexhost_call_at_phase, %function
  .p2align 2
mexhost_call_at_phase:
  .cfi_startproc
  stp x29, x30, [sp, #-16]!
  .cfi_def_cfa_offset 16
  .cfi_offset 29, -16
  .cfi_offset 30, -8
  mov x29, sp
  .cfi_def_cfa_register 29
  mov x9, sp
  and x9, x9, #-64
  sub x9, x9, #128
  add x9, x9, x5
  mov sp, x9
  mov x16, x0
  mov w0, w1
  mov x1, x2
  mov w2, w3
  mov x3, x4
  blr x16
  mov sp, x29
  ldp x29, x30, [sp], #16
  .cfi_def_cfa 31, 0
  .cfi_restore 29
  .cfi_restore 30
  ret
  .cfi_endproc
  .size mexhost_call_at_phase, .-mexhost_call_at_phase
)");

#endif
