// SPDX-License-Identifier: Apache-2.0
// Activities from fitted net areas against the simulated module's sources in Bq: each line
// takes the fit's area (flag "fitted"), the activities agree with the truth within their
// uncertainty, and their scatter over seeds is what the fit's covariance says.
// ACTIVITY_SEEDS sets the number of seeds.
#include "activity_sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace analysis;
using namespace activitysim;

namespace {

TEST(ActivityFitted, FittedAreasGiveTheTrueActivityWithTheirScatter) {
    const char* e = std::getenv("ACTIVITY_SEEDS");
    const int n = e && std::atoi(e) > 1 ? std::atoi(e) : 15;
    const EfficiencyCurve curve = calibrate(901);
    const std::vector<std::pair<std::string, double>> truth = {
        {"Cs-137", 500.0}, {"Co-60", 300.0}, {"Mn-54", 400.0}};
    for (bool fitted : {false, true}) {
        ActivityOptions o;
        o.fittedAreas = fitted;
        for (const auto& [name, bq] : truth) o.nuclides.push_back(name);
        std::map<std::string, std::vector<double>> a, u, rel;
        for (int seed = 0; seed < n; ++seed) {
            const AnalysisSpectrum s = measure(activityText(truth), 1000, 1200 + seed);
            const ActivityReport r = analyseActivity(s, curve, library(), o);
            ASSERT_TRUE(r.error.empty()) << r.error;
            for (const auto& [name, bq] : truth) {
                const NuclideResult* nr = r.find(name);
                ASSERT_NE(nr, nullptr);
                ASSERT_TRUE(nr->detected) << name << " " << nr->reason;
                a[name].push_back(nr->activity);
                u[name].push_back(nr->activityUnc);
                double counting = 0.0, w = 0.0;
                for (const auto& l : nr->lines) {
                    if (!l.usedInMean) continue;
                    EXPECT_EQ((l.flags & kFlagFitted) != 0, fitted) << name << " " << l.energyKeV;
                    counting += std::sqrt(l.area.varianceNet) / l.area.net;
                    w += 1;
                }
                rel[name].push_back(w > 0 ? counting / w / std::sqrt(w) : 0.0);
            }
        }
        for (const auto& [name, bq] : truth) {
            double mean = 0, sd = 0, meanU = 0, meanRel = 0;
            for (int i = 0; i < n; ++i) {
                mean += a[name][i] / n;
                meanU += u[name][i] / n;
                meanRel += rel[name][i] / n;
            }
            for (double v : a[name]) sd += (v - mean) * (v - mean) / (n - 1);
            sd = std::sqrt(sd);
            std::printf("%s %-6s truth %.0f Bq: mean %.1f, u %.1f, scatter %.2f %% vs counting "
                        "u %.2f %%\n",
                        fitted ? "fitted" : "region", name.c_str(), bq, mean, meanU,
                        100 * sd / mean, 100 * meanRel);
            EXPECT_NEAR(mean, bq, meanU) << name;
            // The scatter over seeds is the counting part of u (the efficiency part is the
            // same curve for every seed).
            EXPECT_NEAR(sd / mean / meanRel, 1.0, 0.25 + 2.5 / std::sqrt(2.0 * n)) << name;
        }
    }
}

} // namespace
