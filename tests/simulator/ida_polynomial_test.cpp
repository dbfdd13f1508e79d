// The output grid reads IDA's polynomial from IDA's own record; IDAGetDky is the library's reading
// of it. Both must give the same bits at every time of every step, at each order IDA goes through,
// or a change of the library's record would move the rows unseen.
#include <gtest/gtest.h>

#include <ida/ida.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "solver/ida_polynomial.h"

namespace quorlen::sim {
namespace {

// A damped oscillator beside an algebraic unknown: y0' = y1, y1' = -y0 - 0.1 y1, 0 = y2 - y0^2.
int Residual(sunrealtype, N_Vector y, N_Vector yp, N_Vector r, void*) {
  const double* v = N_VGetArrayPointer(y);
  const double* d = N_VGetArrayPointer(yp);
  double* f = N_VGetArrayPointer(r);
  f[0] = d[0] - v[1];
  f[1] = d[1] + v[0] + 0.1 * v[1];
  f[2] = v[2] - v[0] * v[0];
  return 0;
}

bool SameBits(const double* a, const double* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

TEST(IdaPolynomial, GivesIdaGetDkysBitsThroughoutEveryStep) {
  SUNContext context = nullptr;
  ASSERT_EQ(SUNContext_Create(nullptr, &context), 0);
  constexpr sunindextype kSize = 3;
  N_Vector y = N_VNew_Serial(kSize, context), yp = N_VNew_Serial(kSize, context);
  N_Vector dkyY = N_VNew_Serial(kSize, context), dkyYp = N_VNew_Serial(kSize, context);
  double* v = N_VGetArrayPointer(y);
  double* d = N_VGetArrayPointer(yp);
  v[0] = 1.0, v[1] = 0.0, v[2] = 1.0;
  d[0] = 0.0, d[1] = -1.0, d[2] = 0.0;
  void* ida = IDACreate(context);
  SUNMatrix matrix = SUNDenseMatrix(kSize, kSize, context);
  SUNLinearSolver solver = SUNLinSol_Dense(y, matrix, context);
  ASSERT_EQ(IDAInit(ida, Residual, 0.0, y, yp), IDA_SUCCESS);
  ASSERT_EQ(IDASStolerances(ida, 1e-8, 1e-10), IDA_SUCCESS);
  ASSERT_EQ(IDASetLinearSolver(ida, solver, matrix), IDA_SUCCESS);
  ASSERT_EQ(IDASetStopTime(ida, 20.0), IDA_SUCCESS);

  std::set<int> ordersSeen;
  std::vector<double> ours(kSize), oursYp(kSize);
  sunrealtype t = 0.0;
  while (t < 20.0) {
    ASSERT_GE(IDASolve(ida, 20.0, &t, y, yp, IDA_ONE_STEP), IDA_SUCCESS);
    int order = 0;
    sunrealtype h = 0.0;
    ASSERT_EQ(IDAGetLastOrder(ida, &order), IDA_SUCCESS);
    ASSERT_EQ(IDAGetLastStep(ida, &h), IDA_SUCCESS);
    ordersSeen.insert(order);
    for (const double share : {0.0, 0.125, 0.5, 0.7, 1.0}) {
      const double at = t - share * h;
      ASSERT_EQ(IDAGetDky(ida, at, 0, dkyY), IDA_SUCCESS);
      ASSERT_EQ(IDAGetDky(ida, at, 1, dkyYp), IDA_SUCCESS);
      InterpolateIdaPolynomial(ida, at, ours.data(), oursYp.data());
      ASSERT_TRUE(SameBits(ours.data(), N_VGetArrayPointer(dkyY), kSize)) << "y at " << at << ", order " << order;
      ASSERT_TRUE(SameBits(oursYp.data(), N_VGetArrayPointer(dkyYp), kSize)) << "y' at " << at << ", order " << order;
    }
  }
  EXPECT_GE(ordersSeen.size(), 3u) << "the run should pass through several orders";

  IDAFree(&ida);
  SUNLinSolFree(solver);
  SUNMatDestroy(matrix);
  for (N_Vector vector : {y, yp, dkyY, dkyYp}) N_VDestroy(vector);
  SUNContext_Free(&context);
}

} // namespace
} // namespace quorlen::sim
