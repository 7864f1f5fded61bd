// Kernels that have a vector form beside a plain twin computing the same.
// Each module keeps its kernels in a small table and chooses one table
// once at start: the vector one where this build has it and the processor
// runs it, else the plain one. Built with -DSIMD=OFF (PLAIN_KERNELS_ONLY),
// the programs have the plain tables only.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(PLAIN_KERNELS_ONLY)
#define VECTOR_KERNELS 1
#endif

#if defined(VECTOR_KERNELS)
// Whether this processor has SSSE3, for the byte shuffles of the kernels;
// SSE2 is part of every x86-64 processor.
inline bool ProcessorHasSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}
#endif

// The table to run: the vector one when there is one, else the plain.
template <typename Table>
const Table& ChooseKernels(const Table* vector, const Table& plain) {
  return vector != nullptr ? *vector : plain;
}
