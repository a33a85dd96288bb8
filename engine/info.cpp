// The informational options -h, -version, -L and -formats. Each writes its
// text and ends the run with status 1.
#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/parseutils.h>
}

#include "engine_state.h"
#include "messages.h"
#include "option_handlers.h"
#include "option_table.h"

#ifndef TAVELO_VERSION
// Used when the build passes no version. Any definition must be a string literal, since it is
// joined to its neighbours at compile time.
#define TAVELO_VERSION "unknown"
#endif

namespace engine {

namespace {

// Each handler below calls this before printing its own text. It writes through msg, while the
// listings use printf.
void version_block() {
    // One integer packs the three parts, with major above bit 16 and minor above bit 8: 0x010203
    // prints as 1.2.3.
    const unsigned lavc = avcodec_version();
    msg("Tavelo engine version " TAVELO_VERSION ", Copyright (c) the Tavelo developers\n");
    msg("  configuration: %s\n", avcodec_configuration());
    msg("  libavcodec version: %u.%u.%u\n", AV_VERSION_MAJOR(lavc), AV_VERSION_MINOR(lavc), AV_VERSION_MICRO(lavc));
    // Date and time are those of compiling this source file, so a rebuild that skips it keeps the
    // old ones.
    msg("  built on " __DATE__ " " __TIME__ ", gcc: " __VERSION__ "\n");
}

// The title waits for the first matching option, so a group without matches prints nothing. The
// caller's first_group carries over between calls to put a blank line before every printed group
// but the first.
void print_group(const char* title, uint32_t mask, uint32_t value, bool* first_group) {
    bool first = true;
    for (const EngineOption& o : option_table()) {
        // Bits outside the mask are ignored. With mask 0x74 and value 0x10, flags 0x11 match, but
        // 0x14 do not and fall to the group with value 0x14.
        if ((o.flags & mask) != value) continue;
        if (first) {
            printf("%s%s", *first_group ? "" : "\n", title);
            first = false;
            *first_group = false;
        }
        std::string label = o.name;
        if (o.flags & takes_value) {
            label += ' ';
            label += o.arg_name;
        }
        // The 17 columns below are a minimum width, not a limit: a longer label pushes its help
        // text to the right.
        if (label.size() > 63) label.resize(63);
        printf("-%-17s  %s\n", label.c_str(), o.help);
    }
}

}  // namespace

void show_help(const char*) {
    version_block();
    printf("usage: ffmpeg [[infile options] -i infile]... {[outfile options] outfile}...\n"
           "Hyper fast Audio and Video encoder\n"
           "\n");
    // Must be shared by all the calls below, or the blank lines between groups would be lost.
    bool first_group = true;
    print_group("Main options:\n", 0x34, 0x0, &first_group);
    print_group("Video options:\n", 0x74, 0x10, &first_group);
    print_group("Advanced Video options:\n", 0x74, 0x14, &first_group);
    print_group("Audio options:\n", 0x74, 0x20, &first_group);
    print_group("Advanced Audio options:\n", 0x74, 0x24, &first_group);
    // Tests bit 0x40 alone, whatever else is set: flags 0x50 are listed here and not under the
    // video options, whose mask includes 0x40.
    print_group("Audio/Video grab options:\n", 0x40, 0x40, &first_group);
    print_group("Advanced options:\n", 0x74, 0x4, &first_group);
    engine_exit(1);
}

void show_version(const char*) {
    version_block();
    const unsigned lavc = avcodec_version(), lavf = avformat_version();
    printf("libavcodec   %u.%u.%u\nlibavformat  %u.%u.%u\n", AV_VERSION_MAJOR(lavc), AV_VERSION_MINOR(lavc),
           AV_VERSION_MICRO(lavc), AV_VERSION_MAJOR(lavf), AV_VERSION_MINOR(lavf), AV_VERSION_MICRO(lavf));
    engine_exit(1);
}

void show_license(const char*) {
    version_block();
    printf("The Tavelo engine is free software; you can redistribute it and/or\n"
           "modify it under the terms of the GNU Lesser General Public\n"
           "License as published by the Free Software Foundation; either\n"
           "version 2.1 of the License, or (at your option) any later version.\n"
           "\n"
           "It is distributed in the hope that it will be useful,\n"
           "but WITHOUT ANY WARRANTY; without even the implied warranty of\n"
           "MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the GNU\n"
           "Lesser General Public License for more details.\n"
           "\n"
           "The media libraries it uses are covered by their own licences:\n"
           "%s\n",
           avformat_license());
    engine_exit(1);
}

// Lists what the linked libraries offer at run time, D for reading or decoding and E for writing
// or encoding; the abbreviations and motion methods at the end are fixed text.
void show_formats(const char*) {
    version_block();
    printf("File formats:\n");
    {
        // Two passes give one list: first the muxers, marked D too if a demuxer answers to the
        // name, then the demuxers that no muxer matches. A demuxer's name may be a comma-separated
        // list, and the lookup accepts any entry in it.
        void* it = nullptr;
        while (const AVOutputFormat* f = av_muxer_iterate(&it))
            printf(" %s%s %-15s %s\n", av_find_input_format(f->name) ? "D" : " ", "E", f->name,
                   f->long_name ? f->long_name : "");
        // The cursor belongs to one iterator; the demuxer walk has to start from null again.
        it = nullptr;
        while (const AVInputFormat* f = av_demuxer_iterate(&it))
            if (!av_guess_format(f->name, nullptr, nullptr))
                printf(" D  %-15s %s\n", f->name, f->long_name ? f->long_name : "");
    }

    printf("\nImage formats:\n");
    for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d; d = avcodec_descriptor_next(d)) {
        // Selection is by the intra-only property, so video codecs that code each picture by
        // itself appear here beside true image formats, and again under Codecs.
        if (d->type != AVMEDIA_TYPE_VIDEO || !(d->props & AV_CODEC_PROP_INTRA_ONLY)) continue;
        // Descriptors exist even for codecs this library build cannot handle, so both lookups are
        // needed to tell what is usable.
        const bool dec = avcodec_find_decoder(d->id) != nullptr, enc = avcodec_find_encoder(d->id) != nullptr;
        if (dec || enc) printf(" %s%s %s\n", dec ? "D" : " ", enc ? "E" : " ", d->name);
    }

    printf("\nCodecs:\n");
    for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d; d = avcodec_descriptor_next(d)) {
        const bool dec = avcodec_find_decoder(d->id) != nullptr, enc = avcodec_find_encoder(d->id) != nullptr;
        if (!dec && !enc) continue;
        // Data and attachment codecs get the question mark.
        const char type = d->type == AVMEDIA_TYPE_VIDEO ? 'V' : d->type == AVMEDIA_TYPE_AUDIO ? 'A' :
                          d->type == AVMEDIA_TYPE_SUBTITLE ? 'S' : '?';
        printf(" %s%s%c %s\n", dec ? "D" : " ", enc ? "E" : " ", type, d->name);
    }

    printf("\nSupported file protocols:\n");
    {
        // Starts null, as the cursor of the protocol walk; the 0 passed with it selects input
        // protocols.
        void* opaque = nullptr;
        while (const char* name = avio_enum_protocols(&opaque, 0)) printf(" %s:", name);
        printf("\n");
    }

    printf("\nFrame size, frame rate abbreviations:\n");
    // Kept by hand: nothing here compares these names with what the size and rate parsers accept.
    static const char* const kAbbreviations[] = {"ntsc", "pal",  "qntsc", "qpal", "sntsc", "spal",
                                                 "film", "ntsc-film", "sqcif", "qcif", "cif", "4cif"};
    for (const char* a : kAbbreviations) printf(" %s", a);
    printf("\n");

    // The default marked here has to agree with the initial me_method in EngineSettings, which is
    // 5 (epzs), the fifth name in this list.
    printf("\nMotion estimation methods:\n"
           " zero (fastest)\n full (slowest)\n log\n phods\n epzs (default)\n x1\n");
    engine_exit(1);
}

}  // namespace engine
