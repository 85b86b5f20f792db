// Writes the content the shared-library program plays: a red stage of 64 x 48 pixels at version 8
// whose first frame traces the battery level fscommand2 answers, sets a variable and listens to
// the host event "SUBWAY" (it traces "event <argument>", and "delete me" for the argument DELETE).
#include <cstdio>
#include <fstream>
#include <string>

#include "contentwriter/action_assembler.h"
#include "contentwriter/swf_writer.h"

using swfout::ActionAssembler;
using swfout::PushValue;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fixture OUT.swf\n");
        return 2;
    }
    swfout::SwfHeader h;
    h.version = 8;
    h.frame = {0, 64 * 20, 0, 48 * 20};
    swfout::SwfWriter w(h);
    w.set_background_color(0xFF, 0, 0);
    ActionAssembler a;
    a.push({PushValue::string("battery "), PushValue::string("GetBatteryLevel"), PushValue::integer(1)})
        .op("FSCommand2")
        .op("StringAdd")
        .op("Trace");
    a.push({PushValue::string("v"), PushValue::string("initial")}).op("SetVariable");
    a.push({PushValue::string("l"), PushValue::integer(0), PushValue::string("Object")})
        .op("NewObject")
        .op("SetVariable");
    a.push({PushValue::string("l")}).op("GetVariable").push({PushValue::string("onEvent")});
    a.define_function("", {"name"});
    a.push({PushValue::string("event "), PushValue::string("name")}).op("GetVariable").op("StringAdd").op("Trace");
    auto keep = a.new_label();
    a.push({PushValue::string("name")})
        .op("GetVariable")
        .push({PushValue::string("DELETE")})
        .op("StringEquals")
        .op("Not");
    a.branch_if(keep);
    a.push({PushValue::string("delete me")}).op("Trace");
    a.bind(keep);
    a.end_function();
    a.op("SetMember");
    a.push({PushValue::string("l")}).op("GetVariable");
    a.push({PushValue::integer(1), PushValue::string("ExtendedEvents")}).op("GetVariable");
    a.push({PushValue::string("SUBWAY")})
        .op("GetMember")
        .push({PushValue::string("addListener")})
        .op("CallMethod")
        .op("Pop");
    a.end();
    w.do_action(a.bytes()).show_frame().end();
    const auto bytes = w.finish();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
