/*
 * Finds a grid's cyclic autocorrelation by transforming it, squaring each coefficient's magnitude
 * and transforming back. Owning pointers hold buffers and plans, so an early return releases
 * whatever was obtained. Plan creation and destruction share one mutex, while the transforms run
 * outside it.
 */
#include "invisible/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <mutex>

namespace quillora {

namespace {

    // FFTW's planner and plan destruction are not thread-safe; executing a plan is.
    std::mutex& planner()
    {
        static std::mutex mutex;
        return mutex;
    }

    struct FreeFloats {
        void operator()(float* p) const { fftwf_free(p); }
    };
    struct FreeComplex {
        void operator()(fftwf_complex* p) const { fftwf_free(p); }
    };
    struct DestroyPlan {
        void operator()(fftwf_plan_s* plan) const
        {
            const std::lock_guard lock(planner());
            fftwf_destroy_plan(plan);
        }
    };
    using Plan = std::unique_ptr<fftwf_plan_s, DestroyPlan>;

} // namespace

int smooth_size_at_most(int n)
{
    // Counts down until dividing out 2, 3 and 5 leaves 1: from 14, 14 leaves 7, 13 leaves 13, and
    // 12 is returned. Zero and negative n skip the loop and give 1.
    for (int m = n; m > 1; --m) {
        int rest = m;
        for (const int p : { 2, 3, 5 })
            while (rest % p == 0)
                rest /= p;
        if (rest == 1)
            return m;
    }
    return 1;
}

bool autocorrelate(std::vector<float>& values, int rows, int cols)
{
    const std::size_t real = static_cast<std::size_t>(rows) * cols;
    // A real input's spectrum is conjugate-symmetric, so cols / 2 + 1 columns suffice: 4 for 6
    // columns.
    const std::size_t spectrum = static_cast<std::size_t>(rows) * (cols / 2 + 1);
    // fftwf_malloc aligns alike every time, so FFTW_ESTIMATE picks the same algorithm every run.
    std::unique_ptr<float, FreeFloats> space(static_cast<float*>(fftwf_malloc(real * sizeof(float))));
    std::unique_ptr<fftwf_complex, FreeComplex> freq(
        static_cast<fftwf_complex*>(fftwf_malloc(spectrum * sizeof(fftwf_complex))));
    if (!space || !freq)
        return false;
    Plan forward;
    Plan backward;
    {
        // The lock must end with this block, because DestroyPlan takes the same non-recursive
        // mutex when the function returns.
        const std::lock_guard lock(planner());
        forward.reset(fftwf_plan_dft_r2c_2d(rows, cols, space.get(), freq.get(), FFTW_ESTIMATE));
        backward.reset(fftwf_plan_dft_c2r_2d(rows, cols, freq.get(), space.get(), FFTW_ESTIMATE));
    }
    if (!forward || !backward)
        return false;
    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(real), space.get());
    fftwf_execute(forward.get());
    for (std::size_t i = 0; i < spectrum; ++i) {
        const float re = freq.get()[i][0];
        const float im = freq.get()[i][1];
        freq.get()[i][0] = re * re + im * im;
        freq.get()[i][1] = 0;
    }
    // FFTW does not normalise, so the result is rows * cols times the plain sum of products.
    fftwf_execute(backward.get());
    std::copy(space.get(), space.get() + real, values.begin());
    return true;
}

} // namespace quillora
