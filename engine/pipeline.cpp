// The threads of a transcode: the decoding side on one thread, the encoding
// side on another and, in runs without limits, the audio conversion and
// encoding on a third, joined by bounded queues; the thread that called
// engine_main muxes, reports and pumps events (packet_loop.cpp). Each side
// handles its items in order, and the encoding side keeps the audio
// thread's place among its outputs, so the container receives exactly the
// packets of a single-threaded run, in the same order.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "transcode.h"
#include "transcode_internal.h"

namespace engine {

namespace {

// A few pictures wait between the decoding and the encoding side, with the
// small items between them (packet ends, the places of audio chunks), which
// are bounded apart so that a run of them does not hold the decoding side
// back; encoded packets are small.
constexpr size_t kWorkPictures = 12;
constexpr size_t kWorkItems = 512;
constexpr size_t kOutputItems = 32;
// Audio chunks waiting for the audio thread, and its results waiting for the
// muxing side: these bound how far the audio thread runs ahead of the muxing
// (a chunk gives about two results), and so how much audio lies beyond the
// point where a stop finds the muxing side.
constexpr size_t kAudioItems = 128;
constexpr size_t kAudioResults = 16;

// Waking a thread for every item costs a switch of cores' work each time, so
// a queue wakes its sleeping reader (or writers) once several items (or
// places) have come, and every thread hands on what it has held back before
// it sleeps itself or ends: no thread waits for an item (or a place) that
// sits unannounced behind a sleeping thread. A busy thread may keep a few
// unannounced for a while, which delays the other side but never stops it.
constexpr int kWakeBatch = 8;

class HeldWakeups {
public:
    virtual void wake_held() = 0;

protected:
    ~HeldWakeups() = default;
};

// The queues this thread has held wakeups back on.
thread_local std::vector<HeldWakeups*> t_held;

void hold_wakeup(HeldWakeups* q) {
    for (HeldWakeups* h : t_held)
        if (h == q) return;
    t_held.push_back(q);
}

// Hands on every wakeup this thread has held back.
void wake_all_held() {
    for (HeldWakeups* q : t_held) q->wake_held();  // holds nothing back itself
    t_held.clear();
}

template <typename T>
class BoundedQueue final : public HeldWakeups {
public:
    // At most `capacity` items, of which at most `heavy_capacity` heavy ones
    // (0: no bound apart).
    explicit BoundedQueue(size_t capacity, size_t heavy_capacity = 0)
        : capacity_(capacity), heavy_capacity_(heavy_capacity ? heavy_capacity : capacity) {}

    // False when the queue was closed (the item is dropped).
    bool push(T&& item, bool heavy = false) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto room = [&] { return closed_ || (items_.size() < capacity_ && (!heavy || heavy_ < heavy_capacity_)); };
        if (!room()) {
            lock.unlock();
            wake_all_held();
            lock.lock();
            ++writers_asleep_;
            not_full_.wait(lock, room);
            --writers_asleep_;
        }
        if (closed_) return false;
        items_.push_back(Entry{std::move(item), heavy});
        heavy_ += heavy ? 1 : 0;
        if (readers_asleep_ > 0) {
            if (++held_items_ >= kWakeBatch) {
                held_items_ = 0;
                not_empty_.notify_one();
            } else {
                hold_wakeup(this);
            }
        }
        return true;
    }
    // False when the queue is closed and empty.
    bool pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!closed_ && items_.empty()) {
            lock.unlock();
            wake_all_held();
            lock.lock();
            ++readers_asleep_;
            not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
            --readers_asleep_;
        }
        if (items_.empty()) return false;
        item = std::move(items_.front().item);
        heavy_ -= items_.front().heavy ? 1 : 0;
        items_.pop_front();
        if (writers_asleep_ > 0) {
            if (++held_places_ >= kWakeBatch) {
                held_places_ = 0;
                not_full_.notify_all();  // the audio queue has two writers
            } else {
                hold_wakeup(this);
            }
        }
        return true;
    }
    // Wakes every waiter; later pushes fail, pops return what is left.
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        not_full_.notify_all();
        not_empty_.notify_all();
    }
    bool closed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return closed_;
    }
    size_t heavy_items() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heavy_;
    }
    void wake_held() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (held_items_ > 0 && readers_asleep_ > 0) not_empty_.notify_one();
        if (held_places_ > 0 && writers_asleep_ > 0) not_full_.notify_all();
        held_items_ = held_places_ = 0;
    }

private:
    struct Entry {
        T item;
        bool heavy;
    };
    const size_t capacity_, heavy_capacity_;
    std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::deque<Entry> items_;
    size_t heavy_ = 0;
    int readers_asleep_ = 0, writers_asleep_ = 0;
    int held_items_ = 0, held_places_ = 0;  // not yet announced to the sleeper
    bool closed_ = false;
};

}  // namespace

class Pipeline {
public:
    BoundedQueue<Work> work{kWorkItems, kWorkPictures};
    BoundedQueue<Output> out{kOutputItems};
    BoundedQueue<Work> audio_work{kAudioItems};
    BoundedQueue<Output> audio_out{kAudioResults};
    std::thread reader, encoder, audio;
    std::atomic<bool> halt{false};
    // The loop ended early (a stop request or a failure): what is still
    // queued lies beyond the point where a single-threaded run would have
    // stopped reading, and is not encoded.
    std::atomic<bool> cut{false};
    bool scale_early = false;  // the decoding side scales every picture it can (tests)
    int file = 0;       // the one input both sides work on
    bool done = false;  // muxing side: the encoding side's last item arrived

    ~Pipeline() { stop_and_join(); }

    // Pictures the encoding side has finished with go back to the decoding
    // side, which drops them: the memory of a decoded picture (its side data,
    // a pool the decoder tears down when the stream changes) is then freed on
    // the thread that made it, after a lock that orders every read of the
    // encoding side before the free. The reference counts alone order them
    // too, but inside the libraries, where a race detector cannot see it.
    void give_back(av::FramePtr&& picture) {
        if (!picture) return;
        std::lock_guard<std::mutex> lock(spent_mutex_);
        spent_.push_back(std::move(picture));
    }
    void drop_spent() {
        std::vector<av::FramePtr> spent;
        {
            std::lock_guard<std::mutex> lock(spent_mutex_);
            spent.swap(spent_);
        }
    }

    void keep_error() {
        std::lock_guard<std::mutex> lock(error_mutex_);
        if (!error_) error_ = std::current_exception();
    }
    std::exception_ptr error() {
        std::lock_guard<std::mutex> lock(error_mutex_);
        return error_;
    }
    void stop_and_join() {
        halt = true;
        close_all();
        if (reader.joinable()) reader.join();
        if (encoder.joinable()) encoder.join();
        if (audio.joinable()) audio.join();
        drop_spent();
        // The queues are closed: nobody sleeps on them any more, and they go.
        t_held.clear();
    }
    // Wakes every side; what is still queued can be taken, nothing more added.
    void close_all() {
        work.close();
        out.close();
        audio_work.close();
        audio_out.close();
    }

private:
    std::mutex error_mutex_;
    std::exception_ptr error_;
    std::mutex spent_mutex_;
    std::vector<av::FramePtr> spent_;
};

Transcode::Transcode() = default;
Transcode::~Transcode() = default;

namespace {

// The queue this thread's outputs go to (the encoding side's or the audio
// thread's).
thread_local BoundedQueue<Output>* t_out = nullptr;

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

// Decoding side: reads and decodes until the input ends, the transcode fails
// or the muxing side asks it to stop; then the decoders' last pictures.
void reader_main(Transcode& tc) {
    name_thread("tavelo-decode");
    Pipeline& p = *tc.pipe;
    HeldMessages held;
    hold_messages(&held);
    try {
        while (!p.halt.load(std::memory_order_relaxed) && !p.work.closed()) {
            p.drop_spent();
            const PacketEnd end = read_and_process(tc, p.file);
            if (end.status == PacketEnd::Status::eof || end.abort) break;
        }
        flush_decoders(tc);
    } catch (...) {
        p.keep_error();
    }
    Work last;
    last.kind = Work::Kind::finish;
    to_encoder(tc, std::move(last));
    wake_all_held();
    hold_messages(nullptr);
    p.drop_spent();
}

// Encoding side: handles work items in order until the decoding side's last.
void encoder_main(Transcode& tc) {
    name_thread("tavelo-encode");
    Pipeline& p = *tc.pipe;
    t_out = &p.out;
    HeldMessages held;
    hold_messages(&held);
    Work w;
    try {
        while (p.work.pop(w)) {
            const bool last = w.kind == Work::Kind::finish;
            // An audio item's place is kept even after a cut: the audio
            // thread may have encoded the item already, and that is muxed.
            // So are the pictures of packets read before the cut, which
            // come out of the decoder late (its delay, or its threads).
            const bool kept = last || w.kind == Work::Kind::audio_place;
            if (!kept && p.cut.load(std::memory_order_relaxed) && !drained_after_stop(tc, w)) {
                p.give_back(std::move(w.picture));
                w = Work{};
                continue;
            }
            encode_work(tc, w);
            p.give_back(std::move(w.picture));
            w = Work{};
            if (last) break;
        }
    } catch (...) {
        p.keep_error();
    }
    p.give_back(std::move(w.picture));
    hold_messages(nullptr);
    // Nothing more comes from this side; a decoding side still pushing stops,
    // and the audio thread ends once it has done what it was given.
    p.work.close();
    p.out.close();
    p.audio_work.close();
    wake_all_held();
    t_out = nullptr;
}

// Audio thread: rate and channel conversion, audio sync and encoding of the
// items the encoding side hands over, in order; after each item, the state
// of its streams for the muxing side's view.
void audio_main(Transcode& tc) {
    name_thread("tavelo-audio");
    Pipeline& p = *tc.pipe;
    t_out = &p.audio_out;
    HeldMessages held;
    hold_messages(&held);
    try {
        Work w;
        while (p.audio_work.pop(w)) {
            if (w.kind == Work::Kind::audio_flush || !p.cut.load(std::memory_order_relaxed)) encode_work(tc, w);
            w = Work{};
            Output done;
            done.kind = Output::Kind::audio_done;
            done.view.streams.resize(tc.ost.size());
            for (size_t k = 0; k < tc.ost.size(); ++k) {
                if (tc.on_audio_thread[k]) done.view.streams[k] = stream_view(tc.ost[k]);
            }
            to_muxer(tc, std::move(done));
        }
    } catch (...) {
        p.keep_error();
        p.close_all();  // every side stops; the muxing side finds the error
    }
    hold_messages(nullptr);
    p.audio_out.close();
    wake_all_held();
    t_out = nullptr;
}

// With a frame limit or a recording time the encoding side decides at each
// packet end whether the loop ends there, from the state of every stream;
// audio then stays on the encoding thread. Without, the audio of a source
// is encoded on a thread of its own.
void assign_audio_thread(Transcode& tc) {
    const EngineSettings& s = settings();
    tc.on_audio_thread.clear();
    if (s.recording_time > 0) return;
    for (int k = 0; k < 3; ++k)
        if (s.max_frames[k] != 2147483647) return;
    std::vector<char> own(tc.ost.size(), 0);
    bool any = false;
    for (size_t k = 0; k < tc.ost.size(); ++k) {
        const OutputStreamState& o = tc.ost[k];
        if (o.encoding_needed && !o.silent && o.source >= 0 && o.st &&
            o.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            own[k] = 1;
            any = true;
        }
    }
    if (!any) return;
    tc.on_audio_thread = std::move(own);
    tc.audio_view.assign(tc.ost.size(), StreamView{});
}

bool env_set(const char* name) {
    const char* v = getenv(name);
    return v && *v && strcmp(v, "0") != 0;
}

}  // namespace

// TAVELO_ENGINE_SINGLE_THREAD=1 keeps every run on the calling thread (for
// comparing outputs and for debugging).
bool threads_forbidden() { return env_set("TAVELO_ENGINE_SINGLE_THREAD"); }

bool can_run_threaded(const Transcode& tc) {
    if (threads_forbidden()) return false;
    const EngineSettings& s = settings();
    // The size limit reads the output file's position, which only the muxing
    // side knows; packet dumps write to standard output as they are read.
    if (s.limit_filesize != 0 || s.do_pkt_dump) return false;
    // One picture (the thumbnail run) is made sooner than threads are started.
    if (s.max_frames[0] <= 1) return false;
    std::set<int> files;
    for (const OutputStreamState& o : tc.ost) {
        // Copied packets go to the container straight from the reading.
        if (!o.encoding_needed) return false;
        if (o.source >= 0) files.insert(tc.ist[o.source].file_index);
    }
    // With several sources the next input to read depends on how far each
    // output has come.
    if (files.size() != 1) return false;
    for (const InputStreamState& i : tc.ist)
        if (i.rate_emu && !i.idle) return false;  // paced reading
    return true;
}

bool start_pipeline(Transcode& tc) {
    auto p = std::make_unique<Pipeline>();
    for (const OutputStreamState& o : tc.ost)
        if (o.source >= 0) p->file = tc.ist[o.source].file_index;
    // TAVELO_ENGINE_SCALE_EARLY=1: the decoding side scales every picture it
    // can, whatever the encoding side has waiting (for comparing outputs).
    p->scale_early = env_set("TAVELO_ENGINE_SCALE_EARLY");
    tc.pipe = std::move(p);
    assign_audio_thread(tc);
    plan_prescaling(tc);
    try {
        if (!tc.on_audio_thread.empty()) tc.pipe->audio = std::thread(audio_main, std::ref(tc));
        tc.pipe->encoder = std::thread(encoder_main, std::ref(tc));
        tc.pipe->reader = std::thread(reader_main, std::ref(tc));
    } catch (const std::system_error&) {
        // No threads to be had: this run goes on on one thread.
        tc.pipe->stop_and_join();
        tc.pipe.reset();
        tc.on_audio_thread.clear();
        for (InputStreamState& ist : tc.ist) ist.prescale.ost = -1;
        return false;
    }
    return true;
}

void to_audio_thread(Transcode& tc, Work&& w) {
    Pipeline& p = *tc.pipe;
    // What was said before the item is written before its results.
    pass_on(w.messages);
    if (!p.audio_work.push(std::move(w))) return;
    Output place;
    place.kind = Output::Kind::audio;
    to_muxer(tc, std::move(place));
}

void keep_audio_place(Transcode& tc, Work& w) {
    pass_on(w.messages);
    w.messages.clear();
    Output place;
    place.kind = Output::Kind::audio;
    to_muxer(tc, std::move(place));
}

void mux_audio_results(Transcode& tc) {
    Pipeline& p = *tc.pipe;
    Output o;
    while (p.audio_out.pop(o)) {
        const Output::Kind kind = o.kind;
        if (kind == Output::Kind::audio_done) {
            pass_on(o.messages);
            for (size_t k = 0; k < tc.on_audio_thread.size(); ++k)
                if (tc.on_audio_thread[k]) tc.audio_view[k] = o.view.streams[k];
            return;
        }
        mux_output(tc, o);
        o = Output{};
    }
}

bool encoding_side_behind(const Transcode& tc) {
    return tc.pipe->scale_early || tc.pipe->work.heavy_items() >= kWorkPictures / 2;
}

void to_encoder(Transcode& tc, Work&& w) {
    if (!tc.pipe) {
        encode_work(tc, w);
        return;
    }
    if (HeldMessages* held = held_messages(); held && !held->empty()) {
        held->insert(held->end(), std::make_move_iterator(w.messages.begin()), std::make_move_iterator(w.messages.end()));
        w.messages = std::move(*held);
        held->clear();
    }
    Pipeline& p = *tc.pipe;
    if (!tc.on_audio_thread.empty() && (w.kind == Work::Kind::samples || w.kind == Work::Kind::conversion)) {
        // Audio goes to its thread at once, without waiting behind pictures;
        // the encoding side keeps its place, with what was said before it.
        Work place;
        place.kind = Work::Kind::audio_place;
        place.messages = std::move(w.messages);
        w.messages.clear();
        if (!p.audio_work.push(std::move(w))) return;
        p.work.push(std::move(place));
        return;
    }
    const bool picture = w.kind == Work::Kind::picture;
    p.work.push(std::move(w), picture);
}

void to_muxer(Transcode& tc, Output&& o) {
    if (!tc.pipe) {
        mux_output(tc, o);
        return;
    }
    if (HeldMessages* held = held_messages(); held && !held->empty()) {
        o.messages = std::move(*held);
        held->clear();
    }
    (t_out ? t_out : &tc.pipe->out)->push(std::move(o));
}

PacketEnd next_packet_end(Transcode& tc) {
    Pipeline& p = *tc.pipe;
    Output o;
    while (!p.done && p.out.pop(o)) {
        const Output::Kind kind = o.kind;
        mux_output(tc, o);
        o = Output{};
        if (kind == Output::Kind::packet_end) return tc.last_end;
        if (kind == Output::Kind::done) p.done = true;
    }
    // The encoding side ended early (a failure on a worker thread).
    p.done = true;
    PacketEnd end;
    end.abort = true;
    return end;
}

void cut_here(Transcode& tc) { tc.pipe->cut = true; }

void finish_pipeline(Transcode& tc) {
    Pipeline& p = *tc.pipe;
    if (process().stop_flag || tc.abort) p.cut = true;
    p.halt = true;
    Output o;
    while (!p.done && p.out.pop(o)) {
        if (o.kind == Output::Kind::done) p.done = true;
        mux_output(tc, o);
        o = Output{};
    }
    p.stop_and_join();
    std::exception_ptr error = p.error();
    tc.pipe.reset();
    if (error) std::rethrow_exception(error);
}

}  // namespace engine
