// The threads of a transcode: the decoding side on one thread, the encoding
// side on another, joined by bounded queues; the thread that called
// engine_main muxes, reports and pumps events (packet_loop.cpp). Each side
// handles its items in order, so the container receives exactly the packets
// of a single-threaded run, in the same order.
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

#include "transcode_internal.h"

namespace engine {

namespace {

// A few pictures (with the packet ends and audio chunks between them) wait
// between the decoding and the encoding side; encoded packets are small.
constexpr size_t kWorkItems = 16;
constexpr size_t kOutputItems = 64;

template <typename T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

    // False when the queue was closed (the item is dropped).
    bool push(T&& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        not_empty_.notify_one();
        return true;
    }
    // False when the queue is closed and empty.
    bool pop(T& item) {
        std::unique_lock<std::mutex> lock(mutex_);
        not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
        if (items_.empty()) return false;
        item = std::move(items_.front());
        items_.pop_front();
        not_full_.notify_one();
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

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable not_full_, not_empty_;
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace

class Pipeline {
public:
    BoundedQueue<Work> work{kWorkItems};
    BoundedQueue<Output> out{kOutputItems};
    std::thread reader, encoder;
    std::atomic<bool> halt{false};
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
        work.close();
        out.close();
        if (reader.joinable()) reader.join();
        if (encoder.joinable()) encoder.join();
        drop_spent();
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
    hold_messages(nullptr);
    p.drop_spent();
}

// Encoding side: handles work items in order until the decoding side's last.
void encoder_main(Transcode& tc) {
    name_thread("tavelo-encode");
    Pipeline& p = *tc.pipe;
    HeldMessages held;
    hold_messages(&held);
    Work w;
    try {
        while (p.work.pop(w)) {
            const bool last = w.kind == Work::Kind::finish;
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
    // Nothing more comes from this side; a decoding side still pushing stops.
    p.work.close();
    p.out.close();
}

bool env_set(const char* name) {
    const char* v = getenv(name);
    return v && *v && strcmp(v, "0") != 0;
}

// TAVELO_ENGINE_SINGLE_THREAD=1 keeps every run on the calling thread (for
// comparing outputs and for debugging).
bool single_thread_forced() { return env_set("TAVELO_ENGINE_SINGLE_THREAD"); }

}  // namespace

bool can_run_threaded(const Transcode& tc) {
    if (single_thread_forced()) return false;
    const EngineSettings& s = settings();
    // The size limit reads the output file's position, which only the muxing
    // side knows; packet dumps write to standard output as they are read.
    if (s.limit_filesize != 0 || s.do_pkt_dump) return false;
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
    tc.pipe = std::move(p);
    try {
        tc.pipe->encoder = std::thread(encoder_main, std::ref(tc));
        tc.pipe->reader = std::thread(reader_main, std::ref(tc));
    } catch (const std::system_error&) {
        // No threads to be had: this run goes on on one thread.
        tc.pipe->stop_and_join();
        tc.pipe.reset();
        return false;
    }
    return true;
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
    tc.pipe->work.push(std::move(w));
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
    tc.pipe->out.push(std::move(o));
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

void finish_pipeline(Transcode& tc) {
    Pipeline& p = *tc.pipe;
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
