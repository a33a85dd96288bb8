// Progress report: the hook call about twice a second while packets flow and
// once at the end, and the final summary line.
#include "messages.h"
#include "transcode_internal.h"

namespace engine {

void print_report(Transcode& tc, bool is_last) {
    ProcessState& ps = process();
    const EngineSettings& s = settings();
    RunState& r = run();

    if (!is_last) {
        const int64_t now = clock_us();
        // The first call only starts the clock, so the first report comes at least half a second
        // later.
        if (ps.report_clock == 0) {
            ps.report_clock = now;
            return;
        }
        if (now - ps.report_clock < 500000) return;
        ps.report_clock = now;
    }

    // Only the first output is measured; a failed avio_tell is negative and counts as 0.
    int64_t total = 0;
    if (!r.outputs.empty() && r.outputs[0].ctx && r.outputs[0].ctx->pb) total = avio_tell(r.outputs[0].ctx->pb);
    if (total < 0) total = 0;

    // The streams as the encoding side had them at the last packet end.
    const std::vector<StreamView>& v = tc.view.streams;
    // tc.ost and the view are matched by index, and the first video stream supplies the frame
    // count.
    int64_t frames = 0;
    for (size_t k = 0; k < tc.ost.size() && k < v.size(); ++k) {
        const OutputStreamState& o = tc.ost[k];
        if (o.st && o.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            frames = v[k].frames_written;
            break;
        }
    }
    // The stream that is furthest behind sets the time: with 12.4 and 12.1 seconds reached, 12.1
    // is reported. Streams still at 0 are passed over.
    double seconds = 10000000000.0;
    for (const StreamView& sv : v)
        if (sv.reached > 0 && sv.reached < seconds) seconds = sv.reached;
    if (seconds < 0.01) seconds = 0.01;

    // At verbosity 0 the hook is called only for the last report; below 0 it is not called at all.
    if (!is_last && s.verbose == 0) return;
    if (s.verbose < 0) return;

    ps.progress.frames = frames;
    ps.progress.seconds = seconds;
    ps.progress.kbytes = total / 1024;
    if (ps.hook) ps.hook(&ps.progress, ps.hook_context);

    // Overhead is what the file holds beyond its packets and headers: 1000 kB of these in a file
    // of 1020 kB gives 2%.
    if (is_last) {
        const double raw = static_cast<double>(r.video_size + r.audio_size + r.extra_size);
        msg("\n");
        msg("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\n", r.video_size / 1024.0,
            r.audio_size / 1024.0, r.extra_size / 1024.0, raw > 0 ? 100.0 * (static_cast<double>(total) - raw) / raw : 0.0);
        if (s.verbose > 1) msg("frames duplicated=%d dropped=%d\n", r.nb_frames_dup, r.nb_frames_drop);
    }
}

}  // namespace engine
