// The walk over the argument vector.
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "engine_internal.h"
#include "engine_state.h"
#include "files.h"
#include "messages.h"
#include "option_handlers.h"
#include "option_table.h"

namespace engine {

namespace {
// The first matching flag decides how the value is stored, and it must agree with the type held in
// o.target, since std::get throws std::bad_variant_access on a mismatch.
void apply(const EngineOption& o, const char* value) {
    EngineSettings& s = settings();
    if (o.flags & stores_text) {
        *std::get<TextSetting>(o.target).field(s) = value;
    } else if (o.flags & stores_one) {
        *std::get<IntSetting>(o.target).field(s) = 1;
    } else if (o.flags & stores_int) {
        *std::get<IntSetting>(o.target).field(s) = word_int(value);
    } else if (o.flags & stores_float) {
        *std::get<FloatSetting>(o.target).field(s) = static_cast<float>(word_double(value));
    } else {
        // The handler gets a null value when the option lacks takes_value.
        std::get<OptionHandler>(o.target)(value);
    }
}
// The words the walk will hand to -i, found the way the walk finds them.
std::vector<std::string> input_words(int argc, char** argv) {
    std::vector<std::string> names;
    for (int i = 1; i < argc && argv[i];) {
        const char* word = argv[i++];
        if (word[0] != '-' || word[1] == '\0') continue;
        const EngineOption* o = find_option(word + 1);
        // Stops where parse_arguments would give up, so "-i a -bad -i b" yields only "a" if "bad"
        // is not in the table.
        if (!o) break;
        if (!(o->flags & takes_value)) continue;
        if (i >= argc || !argv[i]) break;
        const char* value = argv[i++];
        if (strcmp(o->name, "i") == 0) names.emplace_back(value);
    }
    return names;
}
}  // namespace

void parse_arguments(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "";
    // This runs before any option is applied, so the announced list already holds inputs that come
    // later on the line.
    set_announced_inputs(input_words(argc, argv));
    int i = 1;
    while (i < argc) {
        const char* word = argv[i++];
        if (!word) break;
        if (word[0] == '-' && word[1] != '\0') {
            const EngineOption* o = find_option(word + 1);
            if (!o) {
                // Options applied and output files added before this point stay in effect.
                msg("A>%s: unrecognized option '%s'\n", program, word);
                return;
            }
            const char* value = nullptr;
            if (o->flags & takes_value) {
                if (i >= argc || !argv[i]) {
                    msg("A>%s: missing argument for option '%s'\n", program, word);
                    return;
                }
                // The next word is taken whatever it looks like: in "-i -y", "-y" is the input's
                // name, not an option.
                value = argv[i++];
            }
            apply(*o, value);
        } else {
            // A lone "-" also lands here.
            add_output_file(word);
        }
    }
}

}  // namespace engine
