#include "solver/serial_kernels.h"

#include "solver/sundials6_seam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quorlen::sim {
namespace {

// Where the processor has AVX2 the loops run on four numbers at a time instead of two; without
// FMA, so that the products and sums round as before.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUORLEN_WIDE_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define QUORLEN_WIDE_KERNEL
#endif

sunindextype Length(N_Vector v) { return NV_LENGTH_S(v); }
double* Data(N_Vector v) { return NV_DATA_S(v); }

// z = a x + b y, with the library's special cases, which round differently from a x + b y.
QUORLEN_WIDE_KERNEL void LinearSum(sunrealtype a, N_Vector xv, sunrealtype b, N_Vector yv, N_Vector zv) {
  const double* x = Data(xv);
  const double* y = Data(yv);
  double* z = Data(zv);
  const sunindextype n = Length(xv);
  if (a == 1.0 && b == 1.0) {
    for (sunindextype i = 0; i < n; ++i) z[i] = x[i] + y[i];
  } else if ((a == 1.0 && b == -1.0) || (a == -1.0 && b == 1.0)) {
    const double* plus = b == -1.0 ? x : y;
    const double* minus = b == -1.0 ? y : x;
    for (sunindextype i = 0; i < n; ++i) z[i] = plus[i] - minus[i];
  } else if (a == 1.0 || b == 1.0) {
    const double c = b == 1.0 ? a : b;
    const double* scaled = b == 1.0 ? x : y;
    const double* added = b == 1.0 ? y : x;
    for (sunindextype i = 0; i < n; ++i) z[i] = c * scaled[i] + added[i];
  } else if (a == -1.0 || b == -1.0) {
    const double c = b == -1.0 ? a : b;
    const double* scaled = b == -1.0 ? x : y;
    const double* subtracted = b == -1.0 ? y : x;
    for (sunindextype i = 0; i < n; ++i) z[i] = c * scaled[i] - subtracted[i];
  } else if (a == b) {
    for (sunindextype i = 0; i < n; ++i) z[i] = a * (x[i] + y[i]);
  } else if (a == -b) {
    for (sunindextype i = 0; i < n; ++i) z[i] = a * (x[i] - y[i]);
  } else {
    for (sunindextype i = 0; i < n; ++i) z[i] = a * x[i] + b * y[i];
  }
}

QUORLEN_WIDE_KERNEL void Scale(sunrealtype c, N_Vector xv, N_Vector zv) {
  const double* x = Data(xv);
  double* z = Data(zv);
  const sunindextype n = Length(xv);
  for (sunindextype i = 0; i < n; ++i) z[i] = c * x[i];
}

// The error weights, 1 / (rel_tol |y| + abs_tol), at every step.
QUORLEN_WIDE_KERNEL void Abs(N_Vector xv, N_Vector zv) {
  const double* x = Data(xv);
  double* z = Data(zv);
  const sunindextype n = Length(xv);
  for (sunindextype i = 0; i < n; ++i) z[i] = std::abs(x[i]);
}

QUORLEN_WIDE_KERNEL void Inv(N_Vector xv, N_Vector zv) {
  const double* x = Data(xv);
  double* z = Data(zv);
  const sunindextype n = Length(xv);
  for (sunindextype i = 0; i < n; ++i) z[i] = 1.0 / x[i];
}

QUORLEN_WIDE_KERNEL void AddConst(N_Vector xv, sunrealtype b, N_Vector zv) {
  const double* x = Data(xv);
  double* z = Data(zv);
  const sunindextype n = Length(xv);
  for (sunindextype i = 0; i < n; ++i) z[i] = x[i] + b;
}

QUORLEN_WIDE_KERNEL void Const(sunrealtype c, N_Vector zv) {
  double* z = Data(zv);
  const sunindextype n = Length(zv);
  for (sunindextype i = 0; i < n; ++i) z[i] = c;
}

// Four numbers side by side: with AVX2 one register, else two.
using FourNumbers = double __attribute__((vector_size(4 * sizeof(double))));

// The sum of (x w)^2 over the unknowns (those with id > 0 where id is given), added one by one in
// their order as the library does; only the squares are formed four at a time. An unknown left out
// adds +0, which leaves the sum as it is: it starts at +0 and adds nothing negative.
QUORLEN_WIDE_KERNEL double SumOfWeightedSquares(const double* x, const double* w, const double* id, sunindextype n) {
  double sum = 0.0;
  sunindextype i = 0;
  for (; i + 4 <= n; i += 4) {
    FourNumbers product, weight, kept;
    std::memcpy(&product, x + i, sizeof product);
    std::memcpy(&weight, w + i, sizeof weight);
    product *= weight;
    product *= product;
    if (id != nullptr) {
      std::memcpy(&kept, id + i, sizeof kept);
      product = kept > 0.0 ? product : FourNumbers{};
    }
    sum += product[0];
    sum += product[1];
    sum += product[2];
    sum += product[3];
  }
  for (; i < n; ++i) {
    if (id != nullptr && !(id[i] > 0.0)) continue;
    const double product = x[i] * w[i];
    sum += product * product;
  }
  return sum;
}

sunrealtype WrmsNorm(N_Vector xv, N_Vector wv) {
  const sunindextype n = Length(xv);
  return std::sqrt(SumOfWeightedSquares(Data(xv), Data(wv), nullptr, n) / static_cast<double>(n));
}

sunrealtype WrmsNormMask(N_Vector xv, N_Vector wv, N_Vector idv) {
  const sunindextype n = Length(xv);
  return std::sqrt(SumOfWeightedSquares(Data(xv), Data(wv), Data(idv), n) / static_cast<double>(n));
}

// z = c0 X0 + c1 X1 + ... summed in the order of the library's unfused form (z = c0 X0, then
// z = ci Xi + z); z may be one of the X, with the unfused form's meaning. Block by block, so that each pass over a vector is one
// plain loop into a local sum that the compiler can vectorise.
QUORLEN_WIDE_KERNEL int LinearCombination(int count, sunrealtype* c, N_Vector* X, N_Vector zv) {
  // IDA combines at most its maximum order + 2 vectors.
  constexpr int kMostVectors = 8;
  constexpr sunindextype kBlock = 256;
  if (count < 1 || count > kMostVectors) return -1;
  const double* x[kMostVectors];
  for (int k = 0; k < count; ++k) x[k] = Data(X[k]);
  double* z = Data(zv);
  const sunindextype n = Length(zv);
  double sum[kBlock];
  for (sunindextype start = 0; start < n; start += kBlock) {
    const sunindextype length = std::min(kBlock, n - start);
    for (sunindextype j = 0; j < length; ++j) sum[j] = c[0] * x[0][start + j];
    for (int k = 1; k < count; ++k) {
      const double weight = c[k];
      // z as a later X is the sum so far, as in the library's z = ci Xi + z.
      const double* from = X[k] == zv ? sum : x[k] + start;
      for (sunindextype j = 0; j < length; ++j) sum[j] = weight * from[j] + sum[j];
    }
    for (sunindextype j = 0; j < length; ++j) z[start + j] = sum[j];
  }
  return 0;
}

} // namespace

void UseHostSerialKernels(N_Vector vector) {
  UseVectorKernels(vector, {LinearSum, Scale, Const, Abs, Inv, AddConst, WrmsNorm, WrmsNormMask, LinearCombination});
}

} // namespace quorlen::sim
