// A run that ends by an exception: its message in quorlen-sim's one-line form on stderr, and the
// exit status of its kind (InputError 2; SimulationError, any other exception 3).
#pragma once

#include <exception>

namespace quorlen::sim {

// Call with the exception being handled; returns the exit status.
int ReportFailure(const std::exception_ptr& failure);

} // namespace quorlen::sim
