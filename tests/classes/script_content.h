// Content for class tests written as script: the source is compiled into the first frame's
// DoAction of a one-frame file that the production-wired player plays.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/bitmapdata_class.h"
#include "runtime/member_access.h"
#include "runtime/vm.h"
#include "script_compiler.h"
#include "support/content_player.h"
#include "support/swf_writer.h"

namespace script_content {

// A one-frame file whose frame runs `source` (extra tags, such as definitions, come first).
inline std::vector<uint8_t> movie(const std::string& source, uint8_t version = 6,
                                  const std::vector<uint8_t>& extra_tags = {}, int32_t width = 240,
                                  int32_t height = 320) {
    const ascript::CompileResult r = ascript::compile_script(source, "test.as");
    EXPECT_TRUE(r.ok) << r.error.text();
    fixture::SwfHeader h;
    h.version = version;
    h.frame = fixture::TwipsRect{0, width * 20, 0, height * 20};
    fixture::SwfWriter w(h);
    if (!extra_tags.empty()) w.raw(extra_tags);
    w.do_action(r.code);
    w.show_frame();
    w.end();
    return w.finish();
}

// Opens the script's file and plays its first frame; the traces.
inline std::vector<std::string> run(fixture::ContentPlayer& p, const std::string& source, uint8_t version = 6) {
    EXPECT_EQ(p.open(movie(source, version)), 0);
    p.step();
    return p.take_traces();
}

// A file of version 8 whose frames run the sources, one frame each (extra tags, such as
// definitions, come first).
inline std::vector<uint8_t> frames(const std::vector<std::string>& sources,
                                   const std::vector<uint8_t>& extra_tags = {}) {
    fixture::SwfHeader h;
    h.version = 8;
    h.frame_count = static_cast<uint16_t>(sources.size());
    fixture::SwfWriter w(h);
    if (!extra_tags.empty()) w.raw(extra_tags);
    for (const std::string& source : sources) {
        const ascript::CompileResult r = ascript::compile_script(source, "test.as");
        EXPECT_TRUE(r.ok) << r.error.text();
        w.do_action(r.code).show_frame();
    }
    w.end();
    return w.finish();
}

// A two-frame file of version 8: the first frame runs `setup`, the second stops, traces "calling",
// runs `call` and traces `after`.
inline std::vector<uint8_t> setup_then_call(const std::string& setup, const std::string& call,
                                            const std::string& after) {
    return frames({setup, "stop(); trace(\"calling\");\n" + call + "\ntrace(\"" + after + "\");"});
}

// The 32-bit pixels (0xAARRGGBB) of the root clip's BitmapData `name`, or none.
inline std::vector<uint32_t> bitmap_pixels(fixture::ContentPlayer& p, const char* name) {
    ValueGuard v;
    object_get_member(p.root_clip(), p.root_clip(), name, v.get(), nullptr);
    BitmapDataObject* d = v->tag == VALUE_OBJECT ? bitmapdata_of(v->object) : nullptr;
    const uint32_t* px = d != nullptr ? bitmap_store_pixels32(&d->store) : nullptr;
    if (px == nullptr) return {};
    return std::vector<uint32_t>(px, px + size_t{d->store.bitmap.width} * d->store.bitmap.height);
}

}  // namespace script_content
