// The host's vector kernels against plain library vectors called through the same operations: the
// same bits for every operation IDA calls, on lengths that leave every tail of the four-wide loops,
// with zeros, signed zeros, infinities and masked-out entries among the values, for linear
// combinations of 1 to 6 vectors, into a vector of their own and into each of them.
#include <gtest/gtest.h>

#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "solver/serial_kernels.h"
#include "solver/sundials_support.h"

namespace quorlen::sim {
namespace {

VectorPtr MakeVector(SUNContext context, const std::vector<double>& values, bool host) {
  VectorPtr v(CheckCreated(N_VNew_Serial(static_cast<sunindextype>(values.size()), context), "N_VNew_Serial"));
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

// The same values twice: in vectors with the host's kernels and in plain library vectors, each
// operation called through the one entry point IDA calls, so that either set meets the library's
// own dispatch (a plain vector's linear combination is a scale and linear sums).
class HostAndPlain {
public:
  HostAndPlain(SUNContext context, const std::vector<double>& values)
      : host_(MakeVector(context, values, true)), plain_(MakeVector(context, values, false)) {}
  N_Vector Host() const { return host_.get(); }
  N_Vector Plain() const { return plain_.get(); }
  bool Agree() const { return SameBits(host_.get(), plain_.get()); }

private:
  VectorPtr host_, plain_;
};

// Finite values whose products and sums round, so that the order of a sum shows in its bits, with
// the special values of Values at every fifth place.
std::vector<double> Rounding(std::size_t n, std::size_t shift) {
  std::vector<double> values = Values(n, shift);
  for (std::size_t i = 0; i < n; ++i)
    if (i % 5 != 0) values[i] = 1.0 + 0.37 * std::sin(1.0 + static_cast<double>(i + 7 * shift));
  return values;
}

TEST(SerialKernels, GiveThePlainLibraryVectorsBits) {
  const ContextPtr context = MakeContext();
  SUNContext c = context.get();
  for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 300u}) {
    SCOPED_TRACE(n);
    const std::vector<double> xs = Rounding(n, 0), ys = Rounding(n, 3);
    std::vector<double> mask(n);
    for (std::size_t i = 0; i < n; ++i) mask[i] = i % 3 == 0 ? 0.0 : 1.0;
    const HostAndPlain x(c, xs), y(c, ys), z(c, xs), id(c, mask);
    const auto both = [&](auto operation, const char* what) {
      operation(x.Host(), y.Host(), z.Host());
      operation(x.Plain(), y.Plain(), z.Plain());
      EXPECT_TRUE(z.Agree()) << what;
    };
    for (const double a : {1.0, -1.0, 2.5})
      for (const double b : {1.0, -1.0, 2.5, -2.5})
        both([&](N_Vector u, N_Vector v, N_Vector w) { N_VLinearSum(a, u, b, v, w); }, "linear sum");
    both([](N_Vector u, N_Vector, N_Vector w) { N_VScale(-3.0, u, w); }, "scale");
    both([](N_Vector u, N_Vector, N_Vector w) { N_VAbs(u, w); }, "abs");
    both([](N_Vector u, N_Vector, N_Vector w) { N_VInv(u, w); }, "inverse");
    both([](N_Vector u, N_Vector, N_Vector w) { N_VAddConst(u, 1e-8, w); }, "add constant");
    both([](N_Vector, N_Vector, N_Vector w) { N_VConst(-0.0, w); }, "constant");
    // z as an operand: IDA updates in place (z = a x + b z).
    both([](N_Vector u, N_Vector, N_Vector w) { N_VLinearSum(0.5, u, -2.0, w, w); }, "linear sum into its operand");
    both([](N_Vector, N_Vector, N_Vector w) { N_VScale(2.0, w, w); }, "scale in place");
    // For the norms, finite values of like sizes whose squares round: their sum depends on its order.
    std::vector<double> finite(n);
    for (std::size_t i = 0; i < n; ++i) finite[i] = 1.0 + 0.37 * std::sin(1.0 + static_cast<double>(i));
    const HostAndPlain f(c, finite), weights(c, std::vector<double>(n, 0.5)); // positive, as IDA's error weights
    EXPECT_TRUE(SameBits(N_VWrmsNorm(f.Host(), weights.Host()), N_VWrmsNorm(f.Plain(), weights.Plain())));
    EXPECT_TRUE(SameBits(N_VWrmsNormMask(f.Host(), weights.Host(), id.Host()),
                         N_VWrmsNormMask(f.Plain(), weights.Plain(), id.Plain())));
  }
}

// IDA combines its history (predictor, interpolation) of 1 to its maximum order + 1 vectors, into
// a vector of its own; into one of them, the library's form reads the sum so far for it.
TEST(SerialKernels, CombineAsThePlainLibraryVectorsDo) {
  const ContextPtr context = MakeContext();
  SUNContext c = context.get();
  const double coefficients[] = {0.5, -1.25, 3.0, 1.0 / 3.0, -0.7, 2.0};
  for (const std::size_t n : {1u, 5u, 300u}) {
    for (int count = 1; count <= 6; ++count) {
      for (int into = -1; into < count; ++into) { // -1: a vector of its own
        SCOPED_TRACE(::testing::Message() << "length " << n << ", " << count << " vectors, into " << into);
        std::vector<std::unique_ptr<HostAndPlain>> xs;
        for (int k = 0; k < count; ++k) xs.push_back(std::make_unique<HostAndPlain>(c, Rounding(n, 2 * k + 1)));
        const HostAndPlain z(c, Rounding(n, 5));
        std::vector<N_Vector> host, plain;
        for (const auto& x : xs) host.push_back(x->Host()), plain.push_back(x->Plain());
        std::vector<double> weights(coefficients, coefficients + count);
        N_VLinearCombination(count, weights.data(), host.data(), into < 0 ? z.Host() : host[into]);
        N_VLinearCombination(count, weights.data(), plain.data(), into < 0 ? z.Plain() : plain[into]);
        EXPECT_TRUE(into < 0 ? z.Agree() : xs[into]->Agree());
      }
    }
  }
}

} // namespace
} // namespace quorlen::sim
