// The engine's option table: one ordered, declarative row per option word.
// The argument walk, the -h listing and the reset of the settings all read
// this one table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine_state.h"

namespace engine {

// Flag bits of a row.
enum OptionFlag : uint32_t {
    takes_value = 0x1,   // consumes the next word
    stores_one = 0x2,    // stores the integer 1 into its setting
    expert_group = 0x4,  // listed in the advanced help groups
    stores_text = 0x8,   // stores a copy of the word
    video_group = 0x10,
    audio_group = 0x20,
    grab_group = 0x40,
    stores_int = 0x80,    // stores the word's decimal value
    stores_float = 0x100, // stores the word's leading decimal number as a float
};

// Typed targets. A setting target names the field through an accessor, so
// that array elements (the frame limits) can be targets too.
using OptionHandler = void (*)(const char* arg);  // arg is null for rows without a value
struct IntSetting {
    int* (*field)(EngineSettings&);
};
struct FloatSetting {
    float* (*field)(EngineSettings&);
};
struct TextSetting {
    std::string* (*field)(EngineSettings&);
};
using OptionTarget = std::variant<OptionHandler, IntSetting, FloatSetting, TextSetting>;

struct EngineOption {
    const char* name;  // without the leading dash
    uint32_t flags;
    OptionTarget target;
    const char* help;
    const char* arg_name;  // shown by -h after the name of takes_value rows
};

// The 177 rows in table order.
std::span<const EngineOption> option_table();

// The row whose name equals name exactly, or null.
const EngineOption* find_option(std::string_view name);

}  // namespace engine
