// The members of a GPU feature ring's uniform block (std140, 32 bytes, as AudioUniforms on
// the CPU). A scene that reads two rings declares two blocks with these members:
//   layout(std140, binding = N) uniform CqtAudioUniforms { FEATURE_RING_UNIFORM_MEMBERS } cqt_audio;
#define FEATURE_RING_UNIFORM_MEMBERS \
    uint frame_index;                \
    uint history_frames;             \
    uint freq_bins;                  \
    uint channels;                   \
    float sample_rate;               \
    uint hop_size;                   \
    float frame_period_seconds;      \
    uint padding;
