// Golden feature CSVs: short fixtures made here (a tone, a chord with noise, clicks) are
// analysed and every column is compared by name with the stored output under golden/,
// within the tolerance golden/tolerances.csv states for that column (the dominant tonal
// frequency only in frames whose tonality, in both, is at least 0.01). Two columns swapped,
// a column fed from another value or a changed model all show up as a difference.
//
// scripts/regenerate-golden rewrites the stored files on purpose (the diff is then reviewed):
// with CORVANITE_REGENERATE_GOLDEN=1 this test writes the fresh output over them.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>

#include "e2e/analyze/analyze_support.hpp"

namespace corvanite::e2e {
namespace {

const fs::path kGoldenDir = CORVANITE_GOLDEN_DIR;

struct Fixture {
    const char* name;
    int rate_hz;
    std::size_t frames;
    std::function<double(std::size_t, int)> sample;
};

double sine_at(double frequency_hz, std::size_t frame, int rate_hz) {
    return std::sin(2.0 * std::numbers::pi * frequency_hz * static_cast<double>(frame) / rate_hz);
}

// The ears differ in every fixture, so a left/right mix-up shows.
std::vector<Fixture> fixtures() {
    return {
        // Left: a steady 440 Hz tone; right: 660 Hz with a 6 Hz vibrato of about 50 cents. 3.5 s,
        // so that the short-term loudness (3 s) appears.
        {"tone", 48000, 168000,
         [](std::size_t frame, int channel) {
             if (channel == 0) {
                 return 0.25 * sine_at(440.0, frame, 48000);
             }
             const double t = static_cast<double>(frame) / 48000.0;
             const double depth = std::numbers::ln2 * 50.0 / 1200.0;
             const double phase = 2.0 * std::numbers::pi * 660.0 * t +
                                  660.0 * depth / 6.0 * (1.0 - std::cos(2.0 * std::numbers::pi * 6.0 * t));
             return 0.125 * std::sin(phase);
         }},
        {"chord_noise", 44100, 88200,
         [noise = corvanite::testing::noise(0.05)](std::size_t frame, int channel) {
             const double root = channel == 0 ? 261.63 : 220.0;
             return 0.15 * (sine_at(root, frame, 44100) + sine_at(root * 1.25, frame, 44100) +
                            sine_at(root * 1.5, frame, 44100)) +
                    noise(frame, channel);
         }},
        {"clicks", 48000, 96000,
         [](std::size_t frame, int channel) {
             // Left: a click every 250 ms; right: every 125 ms, half as strong.
             const std::size_t period = channel == 0 ? 12000 : 6000;
             const std::size_t phase = frame % period;
             return phase < 48 ? (channel == 0 ? 0.8 : 0.4) * (1.0 - static_cast<double>(phase) / 48.0) : 0.0;
         }},
    };
}

std::map<std::string, double> read_tolerances() {
    std::map<std::string, double> tolerances;
    std::ifstream in(kGoldenDir / "tolerances.csv");
    EXPECT_TRUE(in.good()) << "no " << (kGoldenDir / "tolerances.csv");
    std::string line;
    bool header_seen = false;
    while (std::getline(in, line)) {
        if (line.empty() || line.starts_with("#")) {
            continue;
        }
        if (!header_seen) {
            header_seen = true;
            continue;
        }
        const auto fields = fields_of(line);
        tolerances[fields.at(0)] = std::stod(fields.at(1));
    }
    return tolerances;
}

// The tonality below which a frame's dominant tonal frequency is noise, not a result.
constexpr double kMeaningfulTonality = 0.01;

// The tonality column of the same ear for a dominant-frequency column, else "".
std::string tonality_column_of(const std::string& column) {
    for (const char* ear : {"left", "right"}) {
        if (column == std::string("tonality_dominant_") + ear + "_hz") {
            return std::string("tonality_") + ear + "_tuhms";
        }
    }
    return "";
}

// Whether row `row` of `csv` has a tonality of at least kMeaningfulTonality in `column`.
bool tonal_at(const FeatureCsv& csv, std::size_t row, const std::string& column) {
    const std::string& value = csv.rows[row].at(csv.index_of(column));
    return !value.empty() && std::stod(value) >= kMeaningfulTonality;
}

bool regenerating() {
    const char* flag = std::getenv("CORVANITE_REGENERATE_GOLDEN");
    return flag != nullptr && std::string(flag) == "1";
}

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

class AnalyzeGolden : public ::testing::TestWithParam<Fixture> {
protected:
    TempDir home_;
    TempDir work_;
};

TEST_P(AnalyzeGolden, EveryColumnMatchesTheStoredOutputByName) {
    const Fixture& fixture = GetParam();
    const fs::path input = work_ / (std::string(fixture.name) + ".wav");
    corvanite::testing::write_wav(input, fixture.rate_hz, 2, WavEncoding::S16, fixture.frames, fixture.sample);
    const fs::path out = work_ / "out.csv";
    const auto run = run_analyze({input.string(), out.string()}, home_);
    ASSERT_EQ(run.exit_status, 0) << run.err;

    const fs::path golden_path = kGoldenDir / (std::string(fixture.name) + ".features.csv");
    if (regenerating()) {
        fs::copy_file(out, golden_path, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "rewrote " << golden_path;
    }
    ASSERT_TRUE(fs::exists(golden_path)) << "no golden file; run scripts/regenerate-golden";
    const FeatureCsv golden = read_feature_csv(golden_path);
    const FeatureCsv actual = read_feature_csv(out);
    const auto tolerances = read_tolerances();

    EXPECT_EQ(actual.comments, golden.comments);
    ASSERT_EQ(actual.header.size(), golden.header.size());
    ASSERT_EQ(actual.rows.size(), golden.rows.size());
    ASSERT_FALSE(golden.rows.empty());
    for (std::size_t g = 0; g < golden.header.size(); ++g) {
        const std::string& name = golden.header[g];
        const std::size_t a = actual.index_of(name);
        ASSERT_LT(a, actual.header.size()) << "column " << name << " is missing";
        const auto tolerance = tolerances.find(name);
        ASSERT_NE(tolerance, tolerances.end()) << "tolerances.csv states no tolerance for " << name;
        // The dominant tonal frequency has a meaning only where the ear's tonality has one.
        const std::string tonality_column = tonality_column_of(name);
        std::size_t reported = 0;
        for (std::size_t row = 0; row < golden.rows.size(); ++row) {
            const std::string& expected = golden.rows[row].at(g);
            const std::string& got = actual.rows[row].at(a);
            if (!tonality_column.empty() &&
                !(tonal_at(golden, row, tonality_column) && tonal_at(actual, row, tonality_column))) {
                continue;
            }
            bool same = expected == got;
            if (!same && !expected.empty() && !got.empty()) {
                const double difference = std::fabs(std::stod(got) - std::stod(expected));
                same = difference <= tolerance->second * (1.0 + 1e-6);
            }
            if (!same && reported++ < 3) {
                ADD_FAILURE() << fixture.name << " row " << row << " column " << name << ": expected \"" << expected
                              << "\", got \"" << got << "\" (tolerance " << tolerance->second << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AnalyzeGolden, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanite::e2e
