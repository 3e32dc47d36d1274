#ifndef HOST_STORE_HEAPSTEPS_H
#define HOST_STORE_HEAPSTEPS_H

#include <malloc.h>

/// Makes the C library's heaps grow in large steps, for the whole process.
/// Threads that grow their heaps at the same time queue on the kernel's lock
/// of the address space, and the threads of a large load grow theirs by a
/// small step at every turn; large steps keep that rare, and the pages stay
/// untouched, costing no memory, until used. A setting of the process, not
/// of the loader: a program that loads large repositories calls it once at
/// its start.
inline void GrowHeapsInLargeSteps() {
  mallopt(M_TOP_PAD, 64 << 20);
}

#endif
