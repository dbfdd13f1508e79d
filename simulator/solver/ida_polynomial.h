// IDA's interpolating polynomial between its last two accepted steps, read from IDA's memory: y and
// y' at a time in the last step, as two calls of IDAGetDky give them (the same coefficients, summed
// in the same order, so the same bits), in one pass over the unknowns. IDAGetDky is the library's
// unoptimised generic vector path, and a row of the output grid would pay it twice.
#pragma once

namespace quorlen::sim {

// `ida` is IDA's memory after at least one accepted step; t must lie within the last step.
void InterpolateIdaPolynomial(void* ida, double t, double* y, double* yp);

} // namespace quorlen::sim
