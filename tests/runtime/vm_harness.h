// Runs assembled action blocks in the real interpreter on a clip of a chosen content version,
// with a host that records notifications and trace lines and answers notification 6 as told.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "runtime/exec_context.h"
#include "runtime/host_seam.h"
#include "runtime/script_object.h"
#include "runtime/script_runtime.h"
#include "runtime/script_string.h"
#include "runtime/vm.h"
#include "support/action_assembler.h"
#include "support/script_fixture.h"

namespace vmtest {

class VmHarness {
public:
    explicit VmHarness(int32_t version = 8) : f_(version), version_(version) {
        f_.install_core_classes();
        f_.make_global();
        fixture_hooks_ = f_.rt()->hooks;
        hooks_ = *fixture_hooks_;
        hooks_.clip_swf_version = [](ScriptObject*) { return current_->version_; };
        f_.rt()->hooks = &hooks_;
        seam_.context = this;
        seam_.notify = [](void* c, int32_t code, intptr_t arg) {
            auto* h = static_cast<VmHarness*>(c);
            h->notes.emplace_back(code, arg);
            return code == HOST_NOTIFY_MAY_CONTINUE ? h->unknown_answer : 0;
        };
        seam_.debug_out = [](void* c, const char* text) { static_cast<VmHarness*>(c)->lines.emplace_back(text); };
        f_.cx()->host = &seam_;
        clip_ = f_.make_clip("_level0");
        current_ = this;
        ok_ = exec_context_init(&x_, f_.rt()) != 0;
    }
    ~VmHarness() {
        value_set_undefined(&result);
        if (ok_) exec_context_free(&x_);
        object_release(clip_);
        f_.cx()->host = nullptr;
        // The fixture tears down after this harness's own hooks are gone.
        f_.rt()->hooks = fixture_hooks_;
        current_ = nullptr;
    }
    VmHarness(const VmHarness&) = delete;
    VmHarness& operator=(const VmHarness&) = delete;

    ScriptFixture& f() { return f_; }
    ScriptRuntime* rt() { return f_.rt(); }
    ExecContext* x() { return &x_; }
    ScriptObject* clip() { return clip_; }
    // The version the clip's movie has (the one a run selects).
    void set_clip_version(int32_t version) { version_ = version; }

    // Runs the bytes as one block on the clip (or on no clip) in the harness's context. Every
    // block stays alive with the harness: functions defined by one block point into its bytes.
    uint8_t run(const std::vector<uint8_t>& bytes, bool with_clip = true) {
        const std::vector<uint8_t>& code = code_.emplace_back(bytes);
        CodeBlock block{code.data(), static_cast<uint32_t>(code.size())};
        return vm_run_actions(&block, with_clip ? clip_ : nullptr, &x_, &result, f_.rt());
    }
    uint8_t run(const fixture::ActionAssembler& a, bool with_clip = true) { return run(a.bytes(), with_clip); }

    // Ends the block and runs it on the clip in a fresh context with no result; the texts of the
    // values it left on the stack, bottom first.
    std::vector<std::string> run_fresh(fixture::ActionAssembler& a) {
        const std::vector<uint8_t>& code = code_.emplace_back(a.end().bytes());
        ExecContextScope x(f_.rt());
        EXPECT_TRUE(x.ok());
        CodeBlock block{code.data(), static_cast<uint32_t>(code.size())};
        vm_run_actions(&block, clip_, x.get(), nullptr, f_.rt());
        std::vector<std::string> out;
        for (int32_t i = 0; i < x.get()->depth; ++i) out.push_back(f_.text(x.get()->stack[i]));
        return out;
    }

    // The stack, bottom first: "u", "null", "b:true", "n:0.5", "s:text", "o", "f" (native).
    std::vector<std::string> stack() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < x_.depth; ++i) out.push_back(describe(x_.stack[i]));
        return out;
    }
    std::string describe(const ScriptValue& v) {
        switch (v.tag) {
            case VALUE_UNDEFINED:
                return "u";
            case VALUE_NULL:
                return "null";
            case VALUE_BOOLEAN:
                return v.boolean ? "b:true" : "b:false";
            case VALUE_NUMBER:
                return "n:" + f_.text(v);
            case VALUE_STRING:
                return "s:" + ScriptFixture::text(v.string);
            case VALUE_OBJECT:
                return "o";
            default:
                return "f";
        }
    }
    void clear_stack() {
        while (x_.depth > 0) vm_pop_discard(&x_);
    }

    std::vector<std::pair<int32_t, intptr_t>> notes;
    std::vector<std::string> lines;
    int32_t unknown_answer = 0;
    ValueGuard result_guard;
    ScriptValue& result = *result_guard.get();

private:
    ScriptFixture f_;
    int32_t version_;
    const ScriptHooks* fixture_hooks_ = nullptr;
    ScriptHooks hooks_{};
    HostSeam seam_{};
    ScriptObject* clip_ = nullptr;
    ExecContext x_{};
    bool ok_ = false;
    std::deque<std::vector<uint8_t>> code_;
    static inline VmHarness* current_ = nullptr;
};

using fixture::ActionAssembler;
using fixture::CatchTarget;
using fixture::PushValue;

}  // namespace vmtest
