#include "failure_report.h"

#include <cstdio>
#include <new>

#include "common/errors.h"

namespace quorlen::sim {

int ReportFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const InputError& error) {
    std::fprintf(stderr, "quorlen-sim: %s\n", error.what());
    return kExitBadInput;
  } catch (const SimulationError& error) {
    std::fprintf(stderr, "quorlen-sim: %s\n", error.what());
    return kExitSimulationFailed;
  } catch (const std::bad_alloc&) {
    std::fputs("quorlen-sim: out of memory\n", stderr);
    return kExitSimulationFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quorlen-sim: the run failed: %s\n", error.what());
    return kExitSimulationFailed;
  } catch (...) {
    std::fputs("quorlen-sim: the run failed for a cause no message names\n", stderr);
    return kExitSimulationFailed;
  }
}

} // namespace quorlen::sim
