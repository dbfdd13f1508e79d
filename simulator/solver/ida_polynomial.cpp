#include "solver/ida_polynomial.h"

// IDA's own record (phi, psi, the order used): the polynomial's only source besides IDAGetDky.
#include <ida/ida_impl.h>
#include <nvector/nvector_serial.h>

namespace quorlen::sim {
namespace {

constexpr int kMostTerms = MXORDP1;

// The coefficients c_j^(k)(t) of IDAGetDky for derivative `order`, by its recurrence: the value
// (or derivative) is sum over j from `order` to kused of c[j] phi_j.
void Coefficients(const IDAMemRec& memory, double t, int order, double* c) {
  double previous[kMostTerms] = {};
  for (int j = 0; j < kMostTerms; ++j) c[j] = 0.0;
  const double delta = t - memory.ida_tn;
  const int used = memory.ida_kused;
  for (int i = 0; i <= order; ++i) {
    double psiBefore = 0.0;
    if (i == 0) {
      c[i] = 1.0;
    } else {
      c[i] = c[i - 1] * i / memory.ida_psi[i - 1];
      psiBefore = memory.ida_psi[i - 1];
    }
    for (int j = i + 1; j <= used - order + i; ++j) {
      c[j] = (i * previous[j - 1] + c[j - 1] * (delta + psiBefore)) / memory.ida_psi[j - 1];
      psiBefore = memory.ida_psi[j - 1];
    }
    for (int j = i + 1; j <= used - order + i; ++j) previous[j] = c[j];
  }
}

} // namespace

void InterpolateIdaPolynomial(void* ida, double t, double* y, double* yp) {
  const IDAMemRec& memory = *static_cast<const IDAMemRec*>(ida);
  double values[kMostTerms];
  double slopes[kMostTerms];
  Coefficients(memory, t, 0, values);
  Coefficients(memory, t, 1, slopes);
  const int used = memory.ida_kused;
  const double* phi[kMostTerms];
  for (int j = 0; j <= used; ++j) phi[j] = NV_DATA_S(memory.ida_phi[j]);
  const auto n = NV_LENGTH_S(memory.ida_phi[0]);
  // Term by term over all unknowns, as the vector kernels sum: z = c0 X0, then z = cj Xj + z.
  for (sunindextype i = 0; i < n; ++i) {
    y[i] = values[0] * phi[0][i];
    yp[i] = slopes[1] * phi[1][i];
  }
  for (int j = 1; j <= used; ++j) {
    const double* from = phi[j];
    const double weight = values[j];
    for (sunindextype i = 0; i < n; ++i) y[i] = weight * from[i] + y[i];
  }
  for (int j = 2; j <= used; ++j) {
    const double* from = phi[j];
    const double weight = slopes[j];
    for (sunindextype i = 0; i < n; ++i) yp[i] = weight * from[i] + yp[i];
  }
}

} // namespace quorlen::sim
