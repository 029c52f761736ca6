// The effects' shared sample helpers: the copies of what they hand on
// unchanged (which values each keeps) and the test for non-finite samples,
// the same in the four-wide part of a span as in its scalar tail.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/effects/all_finite.h"
#include "dsp/effects/clean_span.h"
#include "dsp/wide_path.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = FLT_MIN / 8.0f;

using Copy = void (*)(const float*, float*, int);

TEST(CleanSpanTest, EachCopyKeepsWhatItPromisesWhereverTheValueFalls) {
    struct Case {
        float value;
        float clean;     // copy: finite and normal only
        float finite;    // copyFinite: every finite value
        float numbers;   // copyNumbers: everything but NaN
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f},
        {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX},
        {FLT_MIN, FLT_MIN, FLT_MIN, FLT_MIN},
        {kDenormal, 0.0f, kDenormal, kDenormal},
        {-kDenormal, 0.0f, -kDenormal, -kDenormal},
        {kInf, 0.0f, 0.0f, kInf},
        {-kInf, 0.0f, 0.0f, -kInf},
        {kNaN, 0.0f, 0.0f, 0.0f},
        {-kNaN, 0.0f, 0.0f, 0.0f},
    };
    const struct {
        const char* name;
        Copy copy;
        float Case::*expected;
    } copies[] = {
        {"copy", &clean_span::copy, &Case::clean},
        {"copyFinite", &clean_span::copyFinite, &Case::finite},
        {"copyNumbers", &clean_span::copyNumbers, &Case::numbers},
    };
    constexpr int kCount = 19;  // eight or four in one step, three one by one
    // On the wide path (where the processor has one) and on the baseline.
    for (const bool wide : {true, false}) {
        wide_path::allow(wide);
        for (const auto& copy : copies) {
            for (const Case& c : cases) {
                for (int at = 0; at < kCount; ++at) {
                    std::vector<float> in(kCount, 0.25f);
                    std::vector<float> out(kCount, -1.0f);
                    in[static_cast<std::size_t>(at)] = c.value;
                    copy.copy(in.data(), out.data(), kCount);
                    for (int k = 0; k < kCount; ++k) {
                        const float expected = k == at ? c.*copy.expected : 0.25f;
                        ASSERT_EQ(out[static_cast<std::size_t>(k)], expected)
                            << copy.name << " of " << c.value << " at " << at << ", sample " << k
                            << (wide ? "" : ", baseline path");
                    }
                }
            }
        }
    }
    wide_path::allow(true);
}

TEST(AllFiniteTest, FindsABadSampleWhereverItFalls) {
    constexpr int kCount = 7;  // four in one step, three one by one
    for (float bad : {kNaN, kInf, -kInf}) {
        for (int at = 0; at < kCount; ++at) {
            std::vector<float> samples(kCount, kDenormal);
            EXPECT_TRUE(allFinite(samples.data(), kCount));
            samples[static_cast<std::size_t>(at)] = bad;
            EXPECT_FALSE(allFinite(samples.data(), kCount)) << bad << " at " << at;
        }
    }
}

}  // namespace
