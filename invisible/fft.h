#pragma once

#include <memory>
#include <vector>

namespace quillora {

// A real 2-D autocorrelation through FFTW (single precision, planned with FFTW_ESTIMATE so every
// run computes the same sums): the input, rows × cols row by row, is replaced by its cyclic
// autocorrelation. False when FFTW could not plan or allocate.
[[nodiscard]] bool autocorrelate(std::vector<float>& values, int rows, int cols);

// The largest size at most n whose prime factors are 2, 3 and 5, which FFTW transforms fastest.
[[nodiscard]] int smooth_size_at_most(int n);

} // namespace quillora
