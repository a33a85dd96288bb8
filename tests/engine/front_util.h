// Helpers shared by the engine front-end tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_internal.h"
#include "engine/engine_state.h"

namespace front_test {

// An argument vector that owns its texts; argv[0] is "tavelo-engine".
class Args {
public:
    Args(std::initializer_list<std::string> words) : words_{"tavelo-engine"} {
        words_.insert(words_.end(), words.begin(), words.end());
    }
    explicit Args(const std::vector<std::string>& words) : words_{"tavelo-engine"} {
        words_.insert(words_.end(), words.begin(), words.end());
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() {
        ptrs_.clear();
        for (std::string& w : words_) ptrs_.push_back(w.data());
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }

private:
    std::vector<std::string> words_;
    std::vector<char*> ptrs_;
};

// Parses without transcoding and keeps the state until destroyed.
class Parsed {
public:
    explicit Parsed(Args args, bool capture = false) {
        if (capture) testing::internal::CaptureStderr();
        status_ = engine::engine_parse_only(args.argc(), args.argv());
        if (capture) err_ = testing::internal::GetCapturedStderr();
    }
    ~Parsed() { engine::engine_release_run(); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    // Exit status of a fatal condition, nothing when the walk ended normally.
    std::optional<int> status() const { return status_; }
    const std::string& err() const { return err_; }
    engine::EngineSettings& s() const { return engine::settings(); }
    engine::RunState& r() const { return engine::run(); }

private:
    std::optional<int> status_;
    std::string err_;
};

}  // namespace front_test
