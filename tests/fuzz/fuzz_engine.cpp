// libFuzzer target: every input is written to a file and converted by the
// engine exactly as the converter does for a PSP job (in-process, not
// standalone, so a fatal condition only ends the run).
//
//   fuzz_engine --make-corpus=DIR     writes the seed corpus (small generated
//                                     files of many kinds, plus cut and damaged
//                                     variants) into DIR and exits
//   fuzz_engine [libFuzzer flags] CORPUS...
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/engine.h"
#include "tools/mkmedia/mkmedia.h"

namespace {

std::string g_dir;  // private scratch folder of this fuzzing process
std::string g_in, g_out;

void remove_scratch() {
    if (!g_dir.empty()) mkmedia::remove_tree(g_dir);
}

// Shrinks a preset so that each seed stays a few kilobytes and converts fast.
mkmedia::MediaRecipe seed_spec(const std::string& name) {
    mkmedia::MediaRecipe s = mkmedia::preset(name);
    s.duration = 0.4;
    if (s.audio_start > 0) s.audio_start = 0.2;
    if (s.timestamp_jump_at >= 0) s.timestamp_jump_at = 0.2;
    if (s.video_codec == "h263") {
        s.width = 128;  // sub-QCIF, the smallest size H.263 takes
        s.height = 96;
    } else if (!s.video_codec.empty() && s.video_codec != "dvvideo") {
        s.width = 64;
        s.height = 48;
    }
    s.video_bit_rate = 100000;
    s.gop_size = 5;
    return s;
}

int make_corpus(const std::string& dir) {
    static const char* const kPresets[] = {
        "avi_mpeg4_mp3", "avi_mpeg4_pcm", "asf_wmv2_wma",      "mp4_h264_aac", "mov_h264_aac",
        "mpeg_ps_mpeg2_mp2", "flv_flv1_mp3", "mkv_h264_ac3_51", "webm_vp9_opus", "3gp_h263",
        "rm_rv10",       "swf_flv1_mp3",  "video_only",        "audio_only",   "audio_late",
        "timestamp_jump", "wav_pcm",      "bframes",           "interlaced_mpeg2",
    };
    int written = 0;
    for (const char* name : kPresets) {
        const std::string path = dir + "/" + name;
        mkmedia::Result r = mkmedia::make_media(seed_spec(name), path);
        if (!r.ok) {
            fprintf(stderr, "fuzz_engine: seed %s: %s\n", name, r.error.c_str());
            return 1;
        }
        ++written;
    }
    // Cut and damaged variants of a few container kinds.
    static const char* const kDamaged[] = {"avi_mpeg4_mp3", "mp4_h264_aac", "mpeg_ps_mpeg2_mp2", "asf_wmv2_wma",
                                           "mkv_h264_ac3_51"};
    unsigned seed = 1;
    for (const char* name : kDamaged) {
        const std::string cut = dir + "/" + name + "-cut";
        const std::string bad = dir + "/" + name + "-damaged";
        mkmedia::Result r = mkmedia::make_media(seed_spec(name), cut);
        if (r.ok) r = mkmedia::truncate_file(cut, 0.6);
        if (r.ok) r = mkmedia::make_media(seed_spec(name), bad);
        if (r.ok) r = mkmedia::damage_file(bad, 0.5, 256, seed++);
        if (!r.ok) {
            fprintf(stderr, "fuzz_engine: seed %s: %s\n", name, r.error.c_str());
            return 1;
        }
        written += 2;
    }
    mkmedia::Result r = mkmedia::write_garbage_file(dir + "/garbage", 2048, 5);
    if (!r.ok) {
        fprintf(stderr, "fuzz_engine: %s\n", r.error.c_str());
        return 1;
    }
    fprintf(stderr, "fuzz_engine: wrote %d seed files to %s\n", written + 1, dir.c_str());
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    for (int i = 1; i < *argc; ++i) {
        const char* a = (*argv)[i];
        if (!strncmp(a, "--make-corpus=", 14)) {
            av_log_set_level(AV_LOG_ERROR);  // the encoders' chatter is of no interest here
            exit(make_corpus(a + 14));
        }
    }
    g_dir = mkmedia::temp_dir("fuzz-engine");
    if (g_dir.empty()) {
        perror("fuzz_engine: temporary folder");
        abort();
    }
    atexit(remove_scratch);
    g_in = g_dir + "/input";
    g_out = g_dir + "/output.mp4";
    engine_set_standalone(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(g_in.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
    unlink(g_out.c_str());

    // The vector the converter builds for a small PSP job.
    std::vector<std::string> args = {"tavelo-engine", "-i",  g_in,  "-f",  "psp",  "-bitexact", "-r",
                                     "14.985",        "-s",  "160X112", "-b", "200", "-ac",       "2",
                                     "-ar",           "24000", "-ab", "32",  "-y",   g_out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    engine_main(static_cast<int>(args.size()), argv.data());
    return 0;
}
