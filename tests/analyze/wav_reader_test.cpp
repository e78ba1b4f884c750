/*
 * Tests WavReader::open and read_frames on files written by the wav_fixture helpers. It covers
 * exact decoding of each sample encoding, reading in blocks of whole interleaved frames, and
 * refusal of truncated, non-WAV, AIFF and missing files, plus find_wav_truncation on an intact
 * file. A fixture gives each test its own temporary folder and removes it in TearDown.
 */
#include "analyze/wav_reader.hpp"

#include <unistd.h>

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "support/wav_fixture.hpp"

namespace corvanite::analyze {
namespace {

namespace fs = std::filesystem;
using corvanite::testing::WavEncoding;

class WavReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and a random number give each test run a separate folder.
        dir_ = fs::temp_directory_path() /
               ("corvanite-wav-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Stored integers come back as sample / 2^(bits-1) exactly, for every width.
TEST_F(WavReaderTest, EveryEncodingDecodesToTheExactScaledValue) {
    // Every value, and minus half of it, is a multiple of 1/8, so even 8-bit storage holds it
    // exactly: 0.75 is 96/128 and -0.375 is -48/128. The equality checks can therefore be exact.
    const double values[] = {0.5, -0.25, -1.0, 0.0, 0.75};
    for (WavEncoding encoding : {WavEncoding::U8, WavEncoding::S16, WavEncoding::S24, WavEncoding::S32,
                                 WavEncoding::F32, WavEncoding::F64}) {
        const fs::path path = dir_ / "v.wav";
        // Five stereo frames at 44100 Hz; channel 1 carries minus half of channel 0.
        corvanite::testing::write_wav(path, 44100, 2, encoding, 5,
                                      [&](std::size_t f, int c) { return c == 0 ? values[f] : -values[f] / 2; });
        auto reader = WavReader::open(path);
        ASSERT_TRUE(reader.has_value()) << reader.error().chain();
        EXPECT_EQ(reader->format().channels, 2u);
        EXPECT_EQ(reader->format().sample_rate_hz, 44100u);
        EXPECT_EQ(reader->format().bits_per_sample, static_cast<std::uint32_t>(corvanite::testing::bits_of(encoding)));
        EXPECT_EQ(reader->format().is_float, corvanite::testing::is_float(encoding));
        EXPECT_EQ(reader->format().declared_frames, 5u);
        // 64 floats hold 32 stereo frames, so all five frames arrive in one call, interleaved left
        // then right.
        std::vector<float> block(64);
        auto frames = reader->read_frames(block);
        ASSERT_TRUE(frames.has_value());
        ASSERT_EQ(*frames, 5u);
        for (std::size_t f = 0; f < 5; ++f) {
            EXPECT_EQ(block[2 * f], static_cast<float>(values[f])) << corvanite::testing::bits_of(encoding);
            EXPECT_EQ(block[2 * f + 1], static_cast<float>(-values[f] / 2)) << corvanite::testing::bits_of(encoding);
        }
        // Once the data is used up, a further read yields zero frames rather than an error.
        EXPECT_EQ(reader->read_frames(block).value(), 0u);
    }
}

TEST_F(WavReaderTest, ReadsInBlocksOfWholeFramesWhateverTheChannelCount) {
    const fs::path path = dir_ / "many.wav";
    // Seven channels and 10000 frames; each sample is ((f*7+c) mod 100)/128, below 1 and exact in
    // 16 bits, so any frame misplaced between blocks would show.
    corvanite::testing::write_wav(path, 48000, 7, WavEncoding::S16, 10000,
                                  [](std::size_t f, int c) { return ((f * 7 + c) % 100) / 128.0; });
    auto reader = WavReader::open(path);
    ASSERT_TRUE(reader.has_value());
    std::vector<float> block(100);  // 14 whole frames per read
    std::size_t total = 0;
    for (;;) {
        auto n = reader->read_frames(block).value();
        if (n == 0) {
            break;
        }
        // A 7-channel frame is never split across reads, so 2 floats of each block stay unused.
        EXPECT_LE(n, 14u);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t f = total + k;
            // Channel 3 of each frame, indexed by the running frame total, checks that the blocks
            // follow on without gaps.
            ASSERT_EQ(block[k * 7 + 3], static_cast<float>(((f * 7 + 3) % 100) / 128.0));
        }
        total += n;
    }
    EXPECT_EQ(total, 10000u);
}

TEST_F(WavReaderTest, RefusesWhatIsNotAWholeWavFile) {
    const fs::path whole = dir_ / "whole.wav";
    // One second of 16-bit stereo at 48000 Hz: 48000 x 2 x 2 = 192000 data bytes.
    corvanite::testing::write_wav(whole, 48000, 2, WavEncoding::S16, 48000, corvanite::testing::silence());
    // Cut in the data: the header still declares the full length.
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    { std::ofstream(dir_ / "cut.wav", std::ios::binary) << bytes.substr(0, 100000); }
    // Keeping 100000 bytes leaves 99956 of sample data, so 44 bytes come before the data; the
    // error reports both counts.
    auto cut = WavReader::open(dir_ / "cut.wav");
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().message(),
              "the file is truncated: its header declares 192000 bytes of sample data but only 99956 are present");
    // On the intact file the scan succeeds and finds no truncation: an outer value holding an
    // empty inner one.
    auto truncation = find_wav_truncation(whole);
    ASSERT_TRUE(truncation.has_value());
    EXPECT_FALSE(truncation->has_value());

    // Cut in the header.
    { std::ofstream(dir_ / "stub.wav", std::ios::binary) << bytes.substr(0, 30); }
    // Thirty bytes end inside the header, before any sample data.
    EXPECT_FALSE(WavReader::open(dir_ / "stub.wav").has_value());

    { std::ofstream(dir_ / "text.wav") << "not audio at all\n"; }
    EXPECT_FALSE(WavReader::open(dir_ / "text.wav").has_value());

    // SF_FORMAT_AIFF, a libsndfile container constant, makes the fixture write an AIFF file
    // despite the .wav name; the reader names that format in its refusal.
    corvanite::testing::write_wav(dir_ / "aiff.wav", 48000, 1, WavEncoding::S16, 100, corvanite::testing::silence(),
                                  SF_FORMAT_AIFF);
    auto aiff = WavReader::open(dir_ / "aiff.wav");
    ASSERT_FALSE(aiff.has_value());
    EXPECT_TRUE(aiff.error().message().starts_with("not a WAV file (AIFF")) << aiff.error().message();

    EXPECT_FALSE(WavReader::open(dir_ / "missing.wav").has_value());
}

}  // namespace
}  // namespace corvanite::analyze
