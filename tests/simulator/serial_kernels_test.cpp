// The host's vector kernels against the library's own serial ones: the same bits for every
// operation IDA calls, on lengths that leave every tail of the four-wide loops, with zeros, signed
// zeros, infinities and masked-out entries among the values.
#include <gtest/gtest.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "solver/serial_kernels.h"

namespace quorlen::sim {
namespace {

// SUNContext_Free takes the address of the handle, so it is given that of the local copy.
struct ContextFree {
  void operator()(SUNContext context) const { SUNContext_Free(&context); }
};
struct VectorFree {
  void operator()(N_Vector vector) const { N_VDestroy(vector); }
};
using Context = std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextFree>;
using Vector = std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorFree>;

// The context must outlive the vectors made in it; the test declares it first, so it is destroyed
// last.
Context MakeContext() {
  SUNContext context = nullptr;
  SUNContext_Create(nullptr, &context);
  return Context(context);
}

// With host set, the vector's operations are replaced by the host's kernels; otherwise it keeps
// the library's. The values are copied in either case.
Vector MakeVector(SUNContext context, const std::vector<double>& values, bool host) {
  Vector v(N_VNew_Serial(static_cast<sunindextype>(values.size()), context));
  std::copy(values.begin(), values.end(), N_VGetArrayPointer(v.get()));
  if (host) UseHostSerialKernels(v.get());
  return v;
}

// Compares bytes because == would take -0.0 for 0.0 and reject equal NaNs. Both vectors must have
// the length of the first.
bool SameBits(N_Vector a, N_Vector b) {
  return std::memcmp(N_VGetArrayPointer(a), N_VGetArrayPointer(b), sizeof(double) * N_VGetLength(a)) == 0;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Values of every kind, cycled to the length asked.
std::vector<double> Values(std::size_t n, std::size_t shift) {
  // A shift of 7 starts at 0.1, then infinity, then 42. The shifts 0, 3 and 7 used below put the
  // infinities at different indices (8, 5 and 1 of each ten), so no sum subtracts one infinity
  // from another and makes a NaN.
  const double kinds[] = {1.5, -0.0, 3e-300, -2.25, 0.0, 1e300, -7.0, 0.1,
                          std::numeric_limits<double>::infinity(), 42.0};
  std::vector<double> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = kinds[(i + shift) % std::size(kinds)];
  return values;
}

TEST(SerialKernels, GiveTheLibrarysBits) {
  const Context context = MakeContext();
  SUNContext c = context.get();
  // Lengths 1 to 3 are too short for a four-wide pass, 4, 8 and 300 leave no tail, and the others
  // leave one or three entries.
  for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 300u}) {
    SCOPED_TRACE(n);
    const std::vector<double> xs = Values(n, 0), ys = Values(n, 3), ws = Values(n, 7);
    std::vector<double> mask(n);
    // Every third entry is masked out, so the zeros move across the four lanes: 0, 1, 1, 0 and
    // then 1, 1, 0, 1. At n = 1 nothing is left in the norm.
    for (std::size_t i = 0; i < n; ++i) mask[i] = i % 3 == 0 ? 0.0 : 1.0;
    const Vector x = MakeVector(c, xs, true), y = MakeVector(c, ys, true), w = MakeVector(c, ws, true);
    const Vector id = MakeVector(c, mask, true);
    // Both are overwritten by each operation in turn. The generic calls go through the vectors'
    // operation tables, while the functions ending in _Serial are called by name and bypass them.
    const Vector z = MakeVector(c, xs, true), reference = MakeVector(c, xs, false);
    // The weights of a norm are positive, as IDA's error weights.
    const Vector weights = MakeVector(c, std::vector<double>(n, 0.5), true);
    // The library has separate loops for factors of 1 and -1 and for equal or opposite factors;
    // these pairs reach them as well as the general one.
    for (const double a : {1.0, -1.0, 2.5})
      for (const double b : {1.0, -1.0, 2.5, -2.5}) {
        N_VLinearSum(a, x.get(), b, y.get(), z.get());
        N_VLinearSum_Serial(a, x.get(), b, y.get(), reference.get());
        EXPECT_TRUE(SameBits(z.get(), reference.get())) << "linear sum " << a << ", " << b;
      }
    N_VScale(-3.0, x.get(), z.get());
    N_VScale_Serial(-3.0, x.get(), reference.get());
    EXPECT_TRUE(SameBits(z.get(), reference.get())) << "scale";
    N_VAbs(x.get(), z.get());
    N_VAbs_Serial(x.get(), reference.get());
    EXPECT_TRUE(SameBits(z.get(), reference.get())) << "abs";
    // The zeros among the values give infinities whose sign follows that of the zero, which the
    // bit comparison checks.
    N_VInv(x.get(), z.get());
    N_VInv_Serial(x.get(), reference.get());
    EXPECT_TRUE(SameBits(z.get(), reference.get())) << "inverse";
    N_VAddConst(x.get(), 1e-8, z.get());
    N_VAddConst_Serial(x.get(), 1e-8, reference.get());
    EXPECT_TRUE(SameBits(z.get(), reference.get())) << "add constant";
    // A fill that lost the sign of the zero would fail here.
    N_VConst(-0.0, z.get());
    N_VConst_Serial(-0.0, reference.get());
    EXPECT_TRUE(SameBits(z.get(), reference.get())) << "constant";
    // For the norms, finite values of like sizes whose squares round: their sum depends on its order.
    std::vector<double> finite(n);
    for (std::size_t i = 0; i < n; ++i) finite[i] = 1.0 + 0.37 * std::sin(1.0 + static_cast<double>(i));
    const Vector f = MakeVector(c, finite, true);
    EXPECT_TRUE(SameBits(N_VWrmsNorm(f.get(), weights.get()), N_VWrmsNorm_Serial(f.get(), weights.get())));
    EXPECT_TRUE(SameBits(N_VWrmsNormMask(f.get(), weights.get(), id.get()),
                         N_VWrmsNormMask_Serial(f.get(), weights.get(), id.get())));
    // Three vectors, because the library passes one or two on to its scale and linear sum.
    double coefficients[] = {0.5, -1.25, 3.0};
    N_Vector vectors[] = {x.get(), y.get(), w.get()};
    N_VLinearCombination(3, coefficients, vectors, z.get());
    N_VLinearCombination_Serial(3, coefficients, vectors, reference.get());
    EXPECT_TRUE(SameBits(z.get(), reference.get())) << "linear combination";
  }
}

} // namespace
} // namespace quorlen::sim
