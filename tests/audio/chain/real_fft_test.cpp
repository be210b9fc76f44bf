// The real FFT against the DFT summed term by term (in long double), and its inverse against the inverse
// sum, at every size the equaliser's block convolution uses; every instruction path bit-identical.
#include "audio/chain/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

namespace sorvin {
namespace {

using Instructions = VectorInstructions;
const Instructions kPaths[] = {Instructions::Baseline, Instructions::Avx2, Instructions::Avx512};

struct Spectrum {
  std::vector<double> re, im;
};

Spectrum forward(RealFft& fft, const std::vector<double>& x, std::size_t count) {
  Spectrum s{std::vector<double>(fft.SpectrumLength(), 7.0), std::vector<double>(fft.SpectrumLength(), 7.0)};
  fft.Forward(x.data(), count, s.re.data(), s.im.data());
  return s;
}

TEST(RealFft, ForwardIsTheDftAndInverseTheInverseSumOnEveryPath) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> value(-32768.0, 32767.0);
  for (std::size_t size : {32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u}) {
    std::vector<double> x(size);
    for (double& v : x) v = value(rng);
    // The last quarter left out: Forward pads with zeros.
    const std::size_t count = size - size / 4;
    const std::size_t bins = size / 2 + 1;
    // cos and sin of 2 pi j / size.
    std::vector<long double> cosine(size), sine(size);
    const long double pi = std::numbers::pi_v<long double>;
    for (std::size_t j = 0; j < size; ++j) {
      cosine[j] = std::cos(2 * pi * static_cast<long double>(j) / size);
      sine[j] = std::sin(2 * pi * static_cast<long double>(j) / size);
    }
    std::vector<long double> dft_re(bins), dft_im(bins);
    for (std::size_t k = 0; k < bins; ++k)
      for (std::size_t t = 0; t < count; ++t) {
        dft_re[k] += x[t] * cosine[(k * t) % size];
        dft_im[k] -= x[t] * sine[(k * t) % size];
      }
    // The upper half of the inverse sum of the spectrum (the full Hermitian spectrum).
    std::vector<long double> inverse(size / 2);
    for (std::size_t t = size / 2; t < size; ++t)
      for (std::size_t k = 0; k < size; ++k) {
        const std::size_t bin = k < bins ? k : size - k;
        const long double sign = k < bins ? 1 : -1;
        inverse[t - size / 2] += dft_re[bin] * cosine[(k * t) % size] - sign * dft_im[bin] * sine[(k * t) % size];
      }
    const double scale = 32768.0 * static_cast<double>(size);  // a sum of size values of that size
    Spectrum first;
    std::vector<double> first_inverse;
    for (Instructions path : kPaths) {
      if (!VectorInstructionsAvailable(path)) continue;
      RealFft fft(size, path);
      ASSERT_EQ(fft.SpectrumLength() % 8, 0u);
      const Spectrum s = forward(fft, x, count);
      double error = 0.0;
      for (std::size_t k = 0; k < bins; ++k)
        error = std::max({error, std::abs(static_cast<double>(s.re[k] - dft_re[k])),
                          std::abs(static_cast<double>(s.im[k] - dft_im[k]))});
      EXPECT_LE(error, 1e-13 * scale) << size;
      EXPECT_EQ(s.im[0], 0.0) << size;
      for (std::size_t k = bins; k < fft.SpectrumLength(); ++k) EXPECT_TRUE(s.re[k] == 0.0 && s.im[k] == 0.0);

      std::vector<double> upper(size / 2);
      fft.InverseUpperHalf(s.re.data(), s.im.data(), upper.data());
      double inverse_error = 0.0;
      for (std::size_t t = 0; t < size / 2; ++t)
        inverse_error = std::max(inverse_error, std::abs(static_cast<double>(upper[t] - inverse[t])));
      EXPECT_LE(inverse_error, 1e-13 * scale * static_cast<double>(size)) << size;
      // Inverse(Forward(x)) is size x x: the padding zeros come back as zeros.
      for (std::size_t t = 0; t < size / 2; ++t) {
        const double expected = size / 2 + t < count ? x[size / 2 + t] : 0.0;
        ASSERT_NEAR(upper[t] / static_cast<double>(size), expected, 1e-9) << size << " at " << t;
      }

      if (first.re.empty()) {
        first = s;
        first_inverse = upper;
      } else {
        EXPECT_EQ(std::memcmp(s.re.data(), first.re.data(), bins * sizeof(double)), 0) << size;
        EXPECT_EQ(std::memcmp(s.im.data(), first.im.data(), bins * sizeof(double)), 0) << size;
        EXPECT_EQ(std::memcmp(upper.data(), first_inverse.data(), upper.size() * sizeof(double)), 0) << size;
      }
    }
  }
}

TEST(RealFft, RefusesASizeItCannotTransform) {
  for (std::size_t size : {0u, 16u, 48u, 1000u}) EXPECT_THROW(RealFft{size}, std::invalid_argument) << size;
}

}  // namespace
}  // namespace sorvin
