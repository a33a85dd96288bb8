// The packet loop: chooses the input that keeps the outputs in step, enforces
// the time, size and frame limits, hands packets to decoding or stream copy,
// reports progress, pumps the application's events and honours the stop
// request; then flushes decoders and encoders.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "messages.h"
#include "transcode_internal.h"

namespace engine {

namespace {

AVMediaType type_of(const OutputStreamState& o) {
    return o.st && o.st->codecpar ? o.st->codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN;
}

int frame_limit_index(AVMediaType t) {
    switch (t) {
    case AVMEDIA_TYPE_VIDEO: return 0;
    case AVMEDIA_TYPE_AUDIO: return 1;
    default: return 2;
    }
}

// One packet read from an input goes to every copied output stream it feeds.
void copy_packet(Transcode& tc, InputStreamState& ist, const AVPacket* pkt) {
    const EngineSettings& s = settings();
    RunState& r = run();
    const InputFileState& fs = tc.files[ist.file_index];
    for (int index : ist.outputs) {
        OutputStreamState& o = tc.ost[index];
        if (o.encoding_needed || !passes_start(tc, ist)) continue;
        o.input_time = input_time(tc, ist);
        AVPacket* op = tc.out_pkt.get();
        if (av_packet_ref(op, pkt) < 0) continue;
        // Same time line as the re-encoded streams: file offset, start and
        // output start applied.
        const int64_t shift =
            av_rescale_q(fs.ts_offset - fs.start_correction - s.start_time, AV_TIME_BASE_Q, ist.st->time_base);
        if (op->pts != AV_NOPTS_VALUE) op->pts += shift;
        if (op->dts != AV_NOPTS_VALUE) op->dts += shift;
        const int size = op->size;
        const AVMediaType t = type_of(o);
        send_packet(tc, o, op, ist.st->time_base);
        if (t == AVMEDIA_TYPE_VIDEO) {
            r.video_size += size;
            ++o.out_pos;
        } else if (t == AVMEDIA_TYPE_AUDIO) {
            r.audio_size += size;
        }
        ++o.frames_written;
    }
}

void pace(InputStreamState& ist) {
    const AVRational rate = ist.st->avg_frame_rate.num > 0 ? ist.st->avg_frame_rate : ist.st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return;
    const int64_t target = av_rescale(static_cast<int64_t>(ist.paced_frames) * 1000000, rate.den, rate.num);
    const int64_t elapsed = clock_us() - ist.start_clock;
    if (target > elapsed) std::this_thread::sleep_for(std::chrono::milliseconds((target - elapsed) / 1000));
    ++ist.paced_frames;
}

// Packet processing for one input stream (pkt null: end of stream).
int process_input_packet(Transcode& tc, InputStreamState& ist, const AVPacket* pkt) {
    const AVMediaType type = ist.st->codecpar->codec_type;
    if (pkt) {
        if (pkt->dts != AV_NOPTS_VALUE)
            ist.pts = ist.next_pts = av_rescale_q(pkt->dts, ist.st->time_base, AV_TIME_BASE_Q);
        if (pkt->size <= 0) return 0;
    } else if (ist.next_pts != AV_NOPTS_VALUE) {
        ist.pts = ist.next_pts;
    }
    if (ist.decoding_needed) {
        int ret;
        if (type == AVMEDIA_TYPE_VIDEO) {
            ret = decode_video_packet(tc, ist, pkt);
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            ret = decode_audio_packet(tc, ist, pkt);
        } else {
            msg("Abort at %s:%d\n", __FILE__, __LINE__);
            return -1;
        }
        if (ret < 0) return ret;
        // The pictures keep their own clock (video_path.cpp); what the reading
        // compares the next packet's timestamp with moves on by one picture
        // per packet, whenever the decoder returns it.
        if (type == AVMEDIA_TYPE_VIDEO && pkt && ist.next_pts != AV_NOPTS_VALUE) {
            const AVRational r = ist.st->avg_frame_rate.num > 0 ? ist.st->avg_frame_rate : ist.st->r_frame_rate;
            if (r.num > 0 && r.den > 0) ist.next_pts += static_cast<int64_t>(1000000) * r.den / r.num;
        }
    } else if (pkt && ist.next_pts != AV_NOPTS_VALUE) {
        const AVCodecParameters* par = ist.st->codecpar;
        if (type == AVMEDIA_TYPE_VIDEO) {
            const AVRational r = ist.st->avg_frame_rate.num > 0 ? ist.st->avg_frame_rate : ist.st->r_frame_rate;
            if (r.num > 0 && r.den > 0) ist.next_pts += static_cast<int64_t>(1000000) * r.den / r.num;
        } else if (type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0 && par->ch_layout.nb_channels > 0) {
            ist.next_pts += static_cast<int64_t>(1000000) * par->frame_size /
                            (static_cast<int64_t>(par->sample_rate) * par->ch_layout.nb_channels);
        }
    }
    if (pkt && ist.rate_emu && type == AVMEDIA_TYPE_VIDEO) pace(ist);
    if (pkt) copy_packet(tc, ist, pkt);
    return 0;
}

// Encoding side of the end of stream: encoder flushes, then the silent
// tracks up to the end of their file's video.
// Where the video of output file f ends (seconds; encoding side).
double video_end(const Transcode& tc, int f) {
    double end = 0.0;
    for (const OutputStreamState& o : tc.ost)
        if (o.file_index == f && type_of(o) == AVMEDIA_TYPE_VIDEO && output_time(o) > end) end = output_time(o);
    return end;
}

void flush_encoders(Transcode& tc) {
    for (size_t k = 0; k < tc.ost.size(); ++k) {
        OutputStreamState& o = tc.ost[k];
        if (!o.encoding_needed || o.silent) continue;
        if (type_of(o) == AVMEDIA_TYPE_VIDEO) flush_video_encoder(tc, o);
    }
    for (size_t k = 0; k < tc.ost.size(); ++k) {
        OutputStreamState& o = tc.ost[k];
        if (!o.encoding_needed || o.silent || type_of(o) != AVMEDIA_TYPE_AUDIO) continue;
        if (k < tc.on_audio_thread.size() && tc.on_audio_thread[k]) {
            Work w;
            w.kind = Work::Kind::audio_flush;
            w.ost = static_cast<int>(k);
            w.input_time = video_end(tc, o.file_index);
            to_audio_thread(tc, std::move(w));
        } else {
            flush_audio_encoder(tc, o, video_end(tc, o.file_index));
        }
    }
    for (OutputStreamState& q : tc.ost) {
        if (!q.silent) continue;
        feed_silence(tc, q, video_end(tc, q.file_index), true);
        flush_audio_encoder(tc, q);
    }
}

// Output time of output stream k on a view.
double view_time(const Transcode& tc, const LoopView& v, size_t k) {
    const OutputStreamState& o = tc.ost[k];
    const StreamView& sv = v.streams[k];
    if (type_of(o) == AVMEDIA_TYPE_VIDEO)
        return o.rate.num > 0 && o.rate.den > 0 ? static_cast<double>(sv.out_pos) * o.rate.den / o.rate.num : 0.0;
    return sv.reached;
}

}  // namespace

StreamView stream_view(const OutputStreamState& o) {
    StreamView v{o.frames_written, o.out_pos, o.reached, false};
    const int64_t t = settings().recording_time;
    if (t > 0 && type_of(o) == AVMEDIA_TYPE_AUDIO && o.enc && o.enc->sample_rate > 0 && o.fifo) {
        // The same count the audio path stops at.
        const int64_t limit = std::llround(static_cast<double>(t) / 1000000.0 * o.enc->sample_rate);
        v.fed_to_limit = o.out_pos + av_audio_fifo_size(o.fifo.get()) >= limit;
    }
    return v;
}

void snapshot(const Transcode& tc, LoopView& v) {
    v.streams.resize(tc.ost.size());
    for (size_t k = 0; k < tc.ost.size(); ++k) {
        if (k < tc.on_audio_thread.size() && tc.on_audio_thread[k]) continue;  // the audio thread's own
        v.streams[k] = stream_view(tc.ost[k]);
    }
}

double output_time(const OutputStreamState& o) {
    if (type_of(o) == AVMEDIA_TYPE_VIDEO)
        return o.rate.num > 0 && o.rate.den > 0 ? static_cast<double>(o.out_pos) * o.rate.den / o.rate.num : 0.0;
    return o.reached;
}

bool passes_start(const Transcode& tc, const InputStreamState& ist) {
    const int64_t start = settings().start_time;
    if (start == 0) return true;
    return ist.pts - tc.files[ist.file_index].start_correction >= start;
}

double input_time(const Transcode& tc, const InputStreamState& ist) {
    const InputFileState& fs = tc.files[ist.file_index];
    return static_cast<double>(ist.pts - fs.start_correction + fs.ts_offset - settings().start_time) / 1000000.0;
}

void send_packet(Transcode& tc, OutputStreamState& o, AVPacket* pkt, AVRational src_tb) {
    pkt->stream_index = o.stream_index;
    av_packet_rescale_ts(pkt, src_tb, o.st->time_base);
    // The container wants increasing decoding timestamps per stream.
    if (pkt->dts != AV_NOPTS_VALUE && o.last_dts != AV_NOPTS_VALUE && pkt->dts <= o.last_dts) {
        pkt->dts = o.last_dts + 1;
        if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    }
    if (pkt->dts != AV_NOPTS_VALUE) o.last_dts = pkt->dts;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE) {
        const double end = static_cast<double>(ts + (pkt->duration > 0 ? pkt->duration : 0)) * av_q2d(o.st->time_base);
        if (end > o.reached) o.reached = end;
    }
    Output out;
    out.kind = Output::Kind::packet;
    out.ost = static_cast<int>(&o - tc.ost.data());
    if (!tc.pipe) {
        // One thread: straight to the container, no copy.
        write_packet(tc, o, pkt);
        return;
    }
    out.pkt = av::make_packet();
    if (!out.pkt) {
        av_packet_unref(pkt);
        return;
    }
    av_packet_move_ref(out.pkt.get(), pkt);
    to_muxer(tc, std::move(out));
}

int write_packet(Transcode& tc, OutputStreamState& o, AVPacket* pkt) {
    AVFormatContext* oc = run().outputs[o.file_index].ctx.get();
    int ret;
    {
        ProfileTimer t(process().profile.mux_us);
        ret = av_interleaved_write_frame(oc, pkt);
    }
    av_packet_unref(pkt);
    if (ret >= 0 && oc->pb && oc->pb->error < 0) ret = oc->pb->error;
    if (ret < 0) output_write_failed(tc, static_cast<size_t>(o.file_index), ret);
    return ret;
}

void encode_work(Transcode& tc, Work& w) {
    if (tc.discarding && w.kind != Work::Kind::finish) return;  // beyond the loop's end
    pass_on(w.messages);
    switch (w.kind) {
    case Work::Kind::picture:
        encode_picture(tc, w);
        break;
    case Work::Kind::samples:
        encode_samples(tc, w);
        break;
    case Work::Kind::conversion:
        for (AudioConversion& c : w.conversions) apply_audio_conversion(tc.ost[c.ost], c);
        break;
    case Work::Kind::audio_flush:
        flush_audio_encoder(tc, tc.ost[w.ost], w.input_time);
        break;
    case Work::Kind::audio_place:
        keep_audio_place(tc, w);
        break;
    case Work::Kind::packet_end: {
        if (w.end.status == PacketEnd::Status::eof) tc.enc_view.eof[w.end.file] = 1;
        if (w.end.video_ist >= 0) tc.video_read[w.end.video_ist] = w.end.video_sent;
        snapshot(tc, tc.enc_view);
        // The loop ends here when a limit is reached: what the decoding side
        // made after this point (it may have read on) is not encoded, exactly
        // as if it had never been read.
        int file = -1;
        if (loop_checks(tc, tc.enc_view, &file) == LoopEnd::limit) tc.discarding = true;
        Output out;
        out.kind = Output::Kind::packet_end;
        out.end = w.end;
        out.view = tc.enc_view;
        to_muxer(tc, std::move(out));
        if (tc.pipe && tc.stop_after_packets > 0 && ++tc.enc_packet_ends == tc.stop_after_packets) cut_here(tc);
        break;
    }
    case Work::Kind::finish: {
        flush_encoders(tc);
        snapshot(tc, tc.enc_view);
        Output out;
        out.kind = Output::Kind::done;
        out.view = tc.enc_view;
        to_muxer(tc, std::move(out));
        break;
    }
    }
}

void mux_output(Transcode& tc, Output& o) {
    pass_on(o.messages);
    switch (o.kind) {
    case Output::Kind::packet:
        if (o.pkt) write_packet(tc, tc.ost[o.ost], o.pkt.get());
        break;
    case Output::Kind::packet_end:
    case Output::Kind::done:
        tc.view = std::move(o.view);
        if (o.kind == Output::Kind::packet_end) tc.last_end = o.end;
        // Streams encoded on the audio thread: as its last result had them.
        for (size_t k = 0; k < tc.on_audio_thread.size() && k < tc.view.streams.size(); ++k)
            if (tc.on_audio_thread[k]) tc.view.streams[k] = tc.audio_view[k];
        break;
    case Output::Kind::audio:
        mux_audio_results(tc);
        break;
    case Output::Kind::audio_done:
        break;
    }
}

LoopEnd loop_checks(const Transcode& tc, const LoopView& v, int* file) {
    const EngineSettings& s = settings();
    // 2. Choose the input whose output lags most; frame limits.
    *file = -1;
    double smallest = 0.0;
    bool limit_reached = false;
    const double recording_time = static_cast<double>(s.recording_time) / 1000000.0;
    bool all_recorded = true;  // every stream still read has reached the recording time
    for (size_t k = 0; k < tc.ost.size(); ++k) {
        const OutputStreamState& o = tc.ost[k];
        if (o.source < 0) continue;
        if (v.streams[k].frames_written >= s.max_frames[frame_limit_index(type_of(o))]) limit_reached = true;
        const InputStreamState& ist = tc.ist[o.source];
        if (v.eof[ist.file_index]) continue;
        const double ot = view_time(tc, v, k);
        if (*file < 0 || ot < smallest) {
            *file = ist.file_index;
            smallest = ot;
        }
        if (ot < recording_time && !v.streams[k].fed_to_limit) all_recorded = false;
    }
    if (limit_reached) return LoopEnd::limit;
    // 3. Every source has ended.
    if (*file < 0) return LoopEnd::no_input;
    // 4. Recording time: nothing read later would be encoded.
    if (s.recording_time > 0 && all_recorded) return LoopEnd::limit;
    return LoopEnd::none;
}

PacketEnd read_and_process(Transcode& tc, int file) {
    const EngineSettings& s = settings();
    RunState& r = run();
    AVPacket* pkt = tc.pkt.get();
    PacketEnd end;
    end.file = file;

    // 6. Read.
    AVFormatContext* ic = r.inputs[file].ctx.get();
    int ret;
    {
        ProfileTimer t(process().profile.demux_us);
        ret = av_read_frame(ic, pkt);
    }
    if (ret < 0) {
        end.status = PacketEnd::Status::eof;
    } else {
        InputFileState& fs = tc.files[file];
        const bool known = pkt->stream_index >= 0 && pkt->stream_index < fs.nb_streams &&
                           pkt->stream_index < static_cast<int>(ic->nb_streams);
        // 7. Dump.
        if (s.do_pkt_dump && known) av_pkt_dump2(stdout, pkt, s.do_hex_dump, ic->streams[pkt->stream_index]);

        // 8. Streams nobody takes.
        InputStreamState* ist = known ? &tc.ist[fs.first_stream + pkt->stream_index] : nullptr;
        if (ist && !ist->idle && !ist->discard) {
            // 9. Timestamp jump.
            if (pkt->dts != AV_NOPTS_VALUE && ist->next_pts != AV_NOPTS_VALUE) {
                const int64_t dts = av_rescale_q(pkt->dts, ist->st->time_base, AV_TIME_BASE_Q);
                const int64_t delta = dts - ist->next_pts;
                if (std::llabs(delta) > 10000000 && !s.copy_ts) {
                    fs.ts_offset -= delta;
                    if (s.verbose > 2)
                        msg("timestamp discontinuity %lld, new offset= %lld\n", static_cast<long long>(delta),
                            static_cast<long long>(fs.ts_offset));
                    for (int k = 0; k < fs.nb_streams; ++k) {
                        InputStreamState& other = tc.ist[fs.first_stream + k];
                        if (other.next_pts != AV_NOPTS_VALUE) other.next_pts += delta;
                        other.at_start = true;
                        if (other.decoding_needed && other.st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                            clock_jump(other, delta, fs.ts_offset);
                    }
                }
            }
            // 10. Process.
            const int status = process_input_packet(tc, *ist, pkt);
            if (ist->decoding_needed && ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                end.video_ist = static_cast<int>(ist - tc.ist.data());
                end.video_sent = ist->clock.next_seq;
            }
            if (status < 0) {
                // Reported by the muxing side, which knows whether a write failed meanwhile.
                end.status = PacketEnd::Status::failed;
                end.stream = ist->stream_index;
                end.video = ist->st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            }
        }
        av_packet_unref(pkt);
    }
    // A decoder on threads of its own that met damage (it may tell on one of
    // its threads) ends this making of the run: it is made again.
    end.abort = tc.read_abort || process().damage_on_decoder_threads.load(std::memory_order_relaxed);
    Work w;
    w.kind = Work::Kind::packet_end;
    w.end = end;
    to_encoder(tc, std::move(w));
    return end;
}

void flush_decoders(Transcode& tc) {
    for (InputStreamState& ist : tc.ist)
        if (ist.decoding_needed && ist.decoder_open) process_input_packet(tc, ist, nullptr);
}

void packet_loop(Transcode& tc) {
    const EngineSettings& s = settings();
    RunState& r = run();
    ProcessState& ps = process();
    snapshot(tc, tc.view);
    tc.view.eof.assign(tc.files.size(), 0);
    tc.enc_view = tc.view;
    int file = -1;
    if (loop_checks(tc, tc.enc_view, &file) == LoopEnd::limit) tc.discarding = true;
    tc.video_read.assign(tc.ist.size(), 0);
    tc.last_picture.assign(tc.ist.size(), AV_NOPTS_VALUE);
    if (const char* n = getenv("TAVELO_ENGINE_STOP_AFTER_PACKETS")) tc.stop_after_packets = std::max(0LL, atoll(n));
    if (can_run_threaded(tc)) start_pipeline(tc);
    for (;;) {
        // 1. Stop request, or a failure.
        if (ps.stop_flag || tc.abort) break;
        // 2 to 4. Frame limits, inputs left, recording time.
        if (loop_checks(tc, tc.view, &file) != LoopEnd::none) break;
        // 5. Size limit (a signed 32-bit product, as the option defines it).
        if (s.limit_filesize != 0 && !r.outputs.empty() && r.outputs[0].ctx && r.outputs[0].ctx->pb) {
            const int32_t limit = static_cast<int32_t>(static_cast<uint32_t>(s.limit_filesize) * 1024u);
            if (avio_tell(r.outputs[0].ctx->pb) > limit) break;
        }
        // 6 to 10. Read and process one packet.
        const PacketEnd end = tc.pipe ? next_packet_end(tc) : (read_and_process(tc, file), tc.last_end);
        if (end.abort) tc.abort = true;
        if (tc.stop_after_packets > 0 && ++tc.packet_ends == tc.stop_after_packets) ps.stop_flag = 1;
        if (end.status == PacketEnd::Status::eof) {
            if (s.opt_shortest || ps.stop_flag) break;
            continue;
        }
        if (end.status == PacketEnd::Status::failed) {
            if (tc.abort) break;  // a write failed: no point in going on
            if (end.video) ++ps.damaged_pictures;
            if (s.verbose >= 0) msg("A>Error while decoding stream #%d.%d\n", end.file, end.stream);
            continue;
        }
        // 11. Report.
        print_report(tc, false);
        // 12. Keep the application alive.
        drain_message_queue();
        // 13. Stop request.
        if (ps.stop_flag) break;
    }
    if (tc.pipe) {
        finish_pipeline(tc);
    } else {
        flush_decoders(tc);
        Work w;
        w.kind = Work::Kind::finish;
        to_encoder(tc, std::move(w));
    }
}

}  // namespace engine
