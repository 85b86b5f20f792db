// Content the program plays that draws with script: a path long enough to need more than the
// engine's initial heap is drawn, as the heap grows up to the program's maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "content_input.h"
#include "contentwriter/action_assembler.h"
#include "contentwriter/swf_writer.h"
#include "platform/headless/png_canvas.h"
#include "program_fixtures.h"

using namespace program_test;

namespace {

using swfout::ActionAssembler;
using swfout::PushValue;

// A movie whose one frame strokes a red band of `segments` segments 1 pixel wide: rows of 50
// segments, 4 pixels apart, zigzagging 16 pixels up and down, every second one a curve, each row
// a pixel below the last (x 10..206, y 12..286 once the rows wrap); then it traces "drawn".
std::vector<uint8_t> BandMovie(int32_t segments) {
    ActionAssembler a;
    const auto get = [&a](const char* name) { a.push({PushValue::string(name)}).op("GetVariable"); };
    // this.lineStyle(1, 0xFF0000, 100); this.moveTo(10, 20)
    a.push({PushValue::integer(100), PushValue::integer(0xFF0000), PushValue::integer(1), PushValue::integer(3)});
    get("this");
    a.push({PushValue::string("lineStyle")}).op("CallMethod").op("Pop");
    a.push({PushValue::integer(20), PushValue::integer(10), PushValue::integer(2)});
    get("this");
    a.push({PushValue::string("moveTo")}).op("CallMethod").op("Pop");
    a.push({PushValue::string("i"), PushValue::integer(0)}).op("SetVariable");
    auto top = a.new_label();
    auto done = a.new_label();
    auto line = a.new_label();
    auto next = a.new_label();
    a.bind(top);
    get("i");
    a.push({PushValue::integer(segments)}).op("Less2").op("Not").branch_if(done);
    // x = 10 + (i % 50) * 4; y = 20 + (i % 2) * 16 + ((i - i % 50) / 50) % 250
    a.push({PushValue::string("x")});
    get("i");
    a.push({PushValue::integer(50)}).op("Modulo").push({PushValue::integer(4)}).op("Multiply");
    a.push({PushValue::integer(10)}).op("Add2").op("SetVariable");
    a.push({PushValue::string("y")});
    get("i");
    a.push({PushValue::integer(2)}).op("Modulo").push({PushValue::integer(16)}).op("Multiply");
    get("i");
    get("i");
    a.push({PushValue::integer(50)}).op("Modulo").op("Subtract").push({PushValue::integer(50)}).op("Divide");
    a.push({PushValue::integer(250)}).op("Modulo").op("Add2").push({PushValue::integer(20)}).op("Add2");
    a.op("SetVariable");
    get("i");
    a.push({PushValue::integer(2)}).op("Modulo").push({PushValue::integer(0)}).op("Equals2").branch_if(line);
    // this.curveTo(x - 2, y - 8, x, y)
    get("y");
    get("x");
    get("y");
    a.push({PushValue::integer(8)}).op("Subtract");
    get("x");
    a.push({PushValue::integer(2)}).op("Subtract").push({PushValue::integer(4)});
    get("this");
    a.push({PushValue::string("curveTo")}).op("CallMethod").op("Pop").jump(next);
    a.bind(line);
    // this.lineTo(x, y)
    get("y");
    get("x");
    a.push({PushValue::integer(2)});
    get("this");
    a.push({PushValue::string("lineTo")}).op("CallMethod").op("Pop");
    a.bind(next);
    a.push({PushValue::string("i")});
    get("i");
    a.op("Increment").op("SetVariable").jump(top);
    a.bind(done);
    a.push({PushValue::string("drawn")}).op("Trace").end();
    swfout::SwfHeader h;
    h.version = 8;
    swfout::SwfWriter w(h);
    w.set_background_color(255, 255, 255);
    w.do_action(a.bytes()).show_frame().end();
    return w.finish();
}

// The share of the band's inside (x 20..200, y 40..270) that the screenshot shows red.
double RedShare(const std::filesystem::path& png) {
    platform::CanvasBuffer565 shot;
    if (!platform::read_png(png, &shot)) return -1;
    int red = 0, all = 0;
    for (int y = 40; y < 270; ++y) {
        for (int x = 20; x < 200; ++x, ++all) {
            const std::uint16_t p = shot.at(x, y);
            if ((p >> 11) >= 24 && ((p >> 5) & 0x3F) < 16 && (p & 0x1F) < 8) ++red;
        }
    }
    return static_cast<double>(red) / all;
}

// 20,000 segments need more than the program's initial engine heap of 3 MB for their edges: the
// heap grows towards its 10 MB maximum and the path is drawn (the rows overlap into a solid
// band). 2,000 segments, within the initial heap, draw the band's first rows the same way.
TEST(DrawingProcess, ALongDrawnPathIsDrawnWithTheHeapGrownPastItsInitialSize) {
    for (const int32_t segments : {2000, 20000}) {
        SCOPED_TRACE(segments);
        TempFolder work;
        const std::vector<uint8_t> movie = BandMovie(segments);
        std::ofstream(work.path() / "path.swf", std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
        WriteFile(work.path() / "events.json", Events({"{\"type\": \"Wait\"}"}));
        const ProcessResult run =
            RunProcess(SUBWAY_PROGRAM,
                       {"--headless", "--content", (work.path() / "path.swf").string(), "--input",
                        (work.path() / "events.json").string(), "--screenshots", (work.path() / "shots").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> trace = Lines(run.out);
        EXPECT_TRUE(HasLine(trace, "<Trace> drawn"));
        // 2,000 segments make the band's top 40 rows.
        EXPECT_GT(RedShare(work.path() / "shots" / "frame-0000.png"), segments == 2000 ? 0.1 : 0.9);
    }
}

// A movie the content loads that turns out damaged is dropped by the engine, which plays on: the
// program neither closes nor says the content stopped, and the main timeline goes on to its next
// frame.
TEST(DrawingProcess, ADamagedMovieTheContentLoadsLeavesTheProgramRunning) {
    TempFolder work;
    ActionAssembler load;
    load.push({PushValue::string("start")}).op("Trace").get_url("broken.swf", "_level1").end();
    ActionAssembler next;
    next.push({PushValue::string("played on")}).op("Trace").end();
    swfout::SwfHeader h;
    h.version = 8;
    h.frame_count = 2;
    swfout::SwfWriter w(h);
    w.do_action(load.bytes()).show_frame().do_action(next.bytes()).show_frame().end();
    const std::vector<uint8_t> movie = w.finish();
    std::ofstream(work.path() / "main.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));
    // A header that promises a body the file does not hold.
    WriteFile(work.path() / "broken.swf", std::string("FWS\x08\xff\xff\x00\x00", 8) + std::string(40, '\xee'));
    WriteFile(work.path() / "events.json",
              Events({"{\"type\": \"Wait\"}", "{\"type\": \"Wait\"}", "{\"type\": \"Wait\"}", "{\"type\": \"Wait\"}"}));
    const ProcessResult run = RunProcess(
        SUBWAY_PROGRAM, {"--headless", "--content", (work.path() / "main.swf").string(), "--input",
                         (work.path() / "events.json").string(), "--screenshots", (work.path() / "shots").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(HasLine(Lines(run.out), "<Trace> start")) << run.out;
    EXPECT_TRUE(HasLine(Lines(run.out), "<Trace> played on")) << run.out;
    EXPECT_EQ(run.err.find("stopped"), std::string::npos) << run.err;
}

}  // namespace
