// The flat LU factors against KLU itself: after a fresh KLU factorization and then new values on
// the same pattern, the refactorization and the solve must give KLU's own results to the bit; and
// the linear solver built on them must not solve after a factorization that failed.
#include <gtest/gtest.h>

#include <suitesparse/klu.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "solver/klu_solver.h"
#include "solver/lu_factors.h"

#include <sunmatrix/sunmatrix_sparse.h>

namespace quorlen::sim {
namespace {

using Index = SuiteSparse_long;

struct Matrix {
  Index n;
  std::vector<Index> starts, rows;
  std::vector<double> first, second; // the values of the fresh factorization, then of the refactorization
};

// Column by column, as the network's matrix; a value of 0 in the pattern is kept.
struct Case {
  const char* name;
  Matrix matrix;
};

class Klu {
public:
  explicit Klu(const Matrix& m) : m_(m) {
    klu_l_defaults(&common_);
    common_.btf = 0; // as the host factors
    symbolic_ = klu_l_analyze(m.n, const_cast<Index*>(m.starts.data()), const_cast<Index*>(m.rows.data()), &common_);
    numeric_ = klu_l_factor(const_cast<Index*>(m.starts.data()), const_cast<Index*>(m.rows.data()),
                            const_cast<double*>(m.first.data()), symbolic_, &common_);
  }
  ~Klu() {
    klu_l_free_numeric(&numeric_, &common_);
    klu_l_free_symbolic(&symbolic_, &common_);
  }
  Klu(const Klu&) = delete;
  Klu& operator=(const Klu&) = delete;

  bool Adopt(LuFactors& factors) {
    return factors.Adopt(*symbolic_, *numeric_, common_, m_.starts.data(), m_.rows.data());
  }
  bool Refactor(const std::vector<double>& values) {
    return klu_l_refactor(const_cast<Index*>(m_.starts.data()), const_cast<Index*>(m_.rows.data()),
                          const_cast<double*>(values.data()), symbolic_, numeric_, &common_) != 0;
  }
  std::vector<double> Solve(std::vector<double> b) {
    klu_l_solve(symbolic_, numeric_, m_.n, 1, b.data(), &common_);
    return b;
  }
  double ReciprocalCondition() {
    klu_l_rcond(symbolic_, numeric_, &common_);
    return common_.rcond;
  }
  bool Factored() const { return numeric_ != nullptr; }

private:
  const Matrix& m_;
  klu_l_common common_{};
  klu_l_symbolic* symbolic_ = nullptr;
  klu_l_numeric* numeric_ = nullptr;
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const Case kCases[] = {
    // Pivoting moves rows: the first column's largest entry is in the last row.
    {"pivoted", {3, {0, 3, 5, 7}, {0, 1, 2, 0, 1, 1, 2}, {1e-3, 2.0, 5.0, 4.0, 1.0, 3.0, 7.0},
                 {2e-3, 2.5, 4.0, 4.5, 1.5, 2.0, 6.0}}},
    // Two independent blocks with rows of very different sizes (a stop's 1e16 beside volts).
    {"two blocks", {4, {0, 2, 4, 6, 8}, {0, 1, 0, 1, 2, 3, 2, 3}, {1e16, 1.0, 2.0, 3.0, 0.5, 1e-4, 2e-4, 7.0},
                    {2e16, 1.5, 2.0, 3.5, 0.25, 3e-4, 1e-4, 6.0}}},
    // A full 4x4 with fill-in, and an entry of the pattern that is 0 at first.
    {"fill-in", {4, {0, 4, 8, 12, 16}, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
                 {4, 1, 2, 0.5, 1, 5, 0, 1, 2, 1, 6, 1, 0.5, 2, 1, 7},
                 {4.5, 1, 2.5, 0.5, 1.5, 5, 0.75, 1, 2, 1.25, 6, 1, 0.5, 2, 1.5, 7.5}}},
};

TEST(LuFactors, RefactorAndSolveGiveKlusBits) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Klu klu(c.matrix);
    ASSERT_TRUE(klu.Factored());
    LuFactors factors;
    ASSERT_TRUE(klu.Adopt(factors));
    std::vector<double> b(static_cast<std::size_t>(c.matrix.n));
    for (std::size_t i = 0; i < b.size(); ++i)
      b[i] = 1.0 + 0.37 * static_cast<double>(i) - 0.1 * static_cast<double>(i * i);
    std::vector<double> x(b.size());
    factors.Solve(b.data(), x.data());
    EXPECT_TRUE(SameBits(x, klu.Solve(b))) << "after the fresh factorization";
    EXPECT_EQ(factors.ReciprocalCondition(), klu.ReciprocalCondition());

    ASSERT_TRUE(factors.Refactor(c.matrix.second.data()));
    ASSERT_TRUE(klu.Refactor(c.matrix.second));
    std::vector<double> inPlace = b;
    factors.Solve(inPlace.data(), inPlace.data());
    EXPECT_TRUE(SameBits(inPlace, klu.Solve(b))) << "after the refactorization, b and x the same";
    EXPECT_EQ(factors.ReciprocalCondition(), klu.ReciprocalCondition());

    // And it is the solution: A x = b.
    for (Index row = 0; row < c.matrix.n; ++row) {
      double sum = 0.0;
      double size = 0.0;
      for (Index col = 0; col < c.matrix.n; ++col)
        for (Index p = c.matrix.starts[col]; p < c.matrix.starts[col + 1]; ++p)
          if (c.matrix.rows[p] == row) {
            sum += c.matrix.second[p] * inPlace[col];
            size = std::max(size, std::abs(c.matrix.second[p] * inPlace[col]));
          }
      EXPECT_NEAR(sum, b[row], 1e-14 * std::max(size, std::abs(b[row])));
    }
  }
}

TEST(LuFactors, ZeroPivotFailsTheRefactorization) {
  // Diagonal at first; then the pivot KLU chose for the first column is 0.
  const Matrix m{2, {0, 2, 4}, {0, 1, 0, 1}, {2.0, 0.0, 0.0, 3.0}, {0.0, 1.0, 1.0, 3.0}};
  Klu klu(m);
  LuFactors factors;
  ASSERT_TRUE(klu.Adopt(factors));
  EXPECT_FALSE(factors.Refactor(m.second.data()));
  EXPECT_EQ(factors.ReciprocalCondition(), 0.0);
  // The work array is clean again: the first values factor as before.
  ASSERT_TRUE(factors.Refactor(m.first.data()));
  std::vector<double> x(2);
  const std::vector<double> b{4.0, 9.0};
  factors.Solve(b.data(), x.data());
  EXPECT_EQ(x, (std::vector<double>{2.0, 3.0}));
}

// Through the linear solver IDA uses: after a factorization that fails (a matrix of zeros), a solve
// fails too instead of answering with the factors from before.
TEST(LuFactors, NoSolveAfterAFailedFactorization) {
  SUNContext context = nullptr;
  ASSERT_EQ(SUNContext_Create(nullptr, &context), 0);
  {
    const MatrixPtr matrix(SUNSparseMatrix(2, 2, 2, CSC_MAT, context));
    const Index starts[] = {0, 1, 2};
    const Index rows[] = {0, 1};
    std::copy(std::begin(starts), std::end(starts), SM_INDEXPTRS_S(matrix.get()));
    std::copy(std::begin(rows), std::end(rows), SM_INDEXVALS_S(matrix.get()));
    double* values = SM_DATA_S(matrix.get());
    const VectorPtr b(N_VNew_Serial(2, context)), x(N_VNew_Serial(2, context));
    const LinearSolverPtr solver = MakeKluSolver(x.get(), matrix.get(), context);
    N_VConst(6.0, b.get());
    values[0] = 2.0;
    values[1] = 3.0;
    ASSERT_EQ(SUNLinSolSetup(solver.get(), matrix.get()), 0);
    ASSERT_EQ(SUNLinSolSolve(solver.get(), matrix.get(), x.get(), b.get(), 0.0), 0);
    EXPECT_EQ(N_VGetArrayPointer(x.get())[1], 2.0);
    values[0] = values[1] = 0.0;
    EXPECT_NE(SUNLinSolSetup(solver.get(), matrix.get()), 0);
    EXPECT_NE(SUNLinSolSolve(solver.get(), matrix.get(), x.get(), b.get(), 0.0), 0);
  }
  SUNContext_Free(&context);
}

} // namespace
} // namespace quorlen::sim
