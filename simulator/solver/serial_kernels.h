// The serial vector operations IDA spends its time in, compiled with the host.
//
// Debian's SUNDIALS is built without optimisation: its serial kernels take some 20 instructions
// per element, and with a hundred machines IDA's interpolation and predictor alone cost more than
// the models. These do the same arithmetic in the same order, special cases included, so that the
// results keep their bits; IDA's clones of a vector inherit them. With the library's own, whole runs
// (callgrind) take 1.7 times the instructions on examples/line_start and 2.1 times on 100 machines.
#pragma once

#include <nvector/nvector_serial.h>

namespace quorlen::sim {

void UseHostSerialKernels(N_Vector vector);

} // namespace quorlen::sim
