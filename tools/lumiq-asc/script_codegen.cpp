/*
 * Compiles a parsed script into action bytes. Codegen walks statements and expressions and writes
 * them through an Emitter, which gathers consecutive pushes into one Push record and flushes them
 * before any other action, label or raw record. The whole program is generated twice. The first
 * pass only counts how often each string is pushed, choose_pool turns the repeated ones into a
 * constant pool, and the second pass writes that pool first and refers to it by index. Each body
 * gets its own FunctionState; function() swaps state_ and emit_ to compile a nested body into a
 * separate Emitter, then wraps it in DefineFunction2. generate_code turns thrown errors into a
 * CodegenError.
 */
#include "script_codegen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "contentwriter/action_assembler.h"

namespace ascript {

namespace {

using swfout::ActionAssembler;
using swfout::PushValue;
using Label = ActionAssembler::Label;

// Thrown by fail() and caught only in generate_code, which copies the position and message into
// the caller's CodegenError; the throw unwinds every nested body being compiled.
struct Failure {
    SourcePos pos;
    std::string message;
};

// A Push record holds at most 65535 bytes of entries; pending entries are written out before
// that.
constexpr size_t kPushFlushBytes = 60000;
// Registers are addressed by one byte, so take_register refuses a register number of 256 or more.
// function() keeps named locals out of registers unless parameters, vars and four more stay below
// this limit minus 32.
constexpr uint32_t kRegisterLimit = 256;

// Action bytes of one code block (the program or one function body). Consecutive pushes share
// one Push record.
// Strings of a program: how often each is pushed (first pass), and the constant pool that the
// second pass refers to by index.
struct StringTable {
    // Filled by push_string in both passes, but only the first pass's counts reach choose_pool;
    // program() clears them before the second pass.
    std::map<std::string, uint32_t> uses;
    // Empty during the first pass, so every string is then pushed as literal text; choose_pool
    // fills it before the second pass, mapping text to its ConstantPool index.
    std::map<std::string, uint16_t> pool;
};

// Buffers push entries in pending_ and writes them as one Push record only when another action, a
// label binding, a raw record or the end of code follows. That flush-first rule puts every value
// on the stack in the order the source computed it.
class Emitter {
public:
    explicit Emitter(StringTable* strings) : strings_(strings) {}

    // Counts each entry as its payload plus one type byte. Once the running total passes
    // kPushFlushBytes, the batch is written and a new Push record begins with the next value.
    void push(PushValue v) {
        pending_bytes_ += v.payload.size() + 1;
        pending_.push_back(std::move(v));
        if (pending_bytes_ > kPushFlushBytes) flush();
    }
    // Every push is counted for the pool choice, then written in the shortest form available:
    // literal text when the string has no pool index, a one-byte constant for indexes 0 to 255,
    // and a two-byte constant from 256 up (index 300 becomes constant16(300)).
    void push_string(const std::string& s) {
        strings_->uses[s] += 1;
        auto it = strings_->pool.find(s);
        if (it == strings_->pool.end()) {
            push(PushValue::string(s));
        } else if (it->second < 256) {
            push(PushValue::constant8(static_cast<uint8_t>(it->second)));
        } else {
            push(PushValue::constant16(it->second));
        }
    }
    // Whole numbers within the 32-bit signed range become integer entries, everything else a
    // double. Negative zero stays a double because an integer entry cannot carry its sign. For
    // example, 3.0 pushes integer 3, while 2.5, -0.0 and 2147483648 push doubles.
    void push_number(double v) {
        if (std::isfinite(v) && v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0 &&
            !(v == 0 && std::signbit(v))) {
            push(PushValue::integer(static_cast<int32_t>(v)));
        } else {
            push(PushValue::f64(v));
        }
    }
    void push_register(uint8_t r) { push(PushValue::reg(r)); }
    void push_undefined() { push(PushValue::undefined()); }

    // Pending pushes are flushed first, so the values they carry are already on the stack when the
    // action reads them.
    void op(const char* name) {
        flush();
        a_.op(name);
    }
    void store_register(uint8_t r) {
        flush();
        a_.store_register(r);
    }
    // Creating a label writes nothing, so no flush is needed; the label is placed later by bind().
    Label label() { return a_.new_label(); }
    // Flushing before binding puts the label after the buffered values. Without it, a jump to the
    // label would skip pushes that belong before it, and later pushes would join the same record
    // across the label.
    void bind(Label l) {
        flush();
        a_.bind(l);
    }
    void jump(Label l) {
        flush();
        a_.jump(l);
    }
    void branch_if(Label l) {
        flush();
        a_.branch_if(l);
    }
    // Gives direct access to the assembler for records the Emitter does not wrap (constant pool,
    // functions, try, with, goto, get URL). Flushing first keeps those records after the pushes
    // that precede them.
    ActionAssembler& raw() {
        flush();
        return a_;
    }
    // Called once per body, after its last action: on the program code in generate() and on each
    // function body in function().
    std::vector<uint8_t> finish() {
        flush();
        return a_.bytes();
    }

private:
    // An empty batch writes nothing, so back-to-back actions produce no empty Push records.
    // Otherwise all pending entries share one record and the byte count restarts at zero.
    void flush() {
        if (pending_.empty()) return;
        a_.push(pending_);
        pending_.clear();
        pending_bytes_ = 0;
    }

    StringTable* strings_;
    ActionAssembler a_;
    std::vector<PushValue> pending_;
    size_t pending_bytes_ = 0;
};

// The pool: strings pushed more than once, the most used first (their indexes fit one byte),
// while the ConstantPool record stays within its 16-bit length.
void choose_pool(StringTable* strings, std::vector<std::string>* entries) {
    // Only strings pushed more than once are candidates. The stable sort orders them by count,
    // highest first, and keeps ties in the map's alphabetical order. For uses {x:5, a:3, c:3, b:1}
    // the pool becomes x→0, a→1, c→2, and b stays literal text.
    std::vector<std::pair<uint32_t, std::string>> ranked;
    for (const auto& [text, uses] : strings->uses) {
        if (uses > 1) ranked.emplace_back(uses, text);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The record starts with two bytes for the entry count, and each string adds its length plus a
    // terminating zero byte. The loop stops at the first string that would push the total past
    // kPushFlushBytes, or at 65535 entries, so later strings are dropped even when they are short.
    size_t record_bytes = 2;
    for (const auto& [uses, text] : ranked) {
        if (record_bytes + text.size() + 1 > kPushFlushBytes || entries->size() >= 0xFFFF) break;
        record_bytes += text.size() + 1;
        // The index stored here is what push_string emits in the second pass, so it must equal the
        // string's position in entries.
        strings->pool[text] = static_cast<uint16_t>(entries->size());
        entries->push_back(text);
    }
}

// What a function body uses, found before its code is written.
struct FunctionFacts {
    std::vector<std::string> vars;  // declared with var, in order, once each
    // Used only to detect duplicates; vars keeps the order.
    std::set<std::string> var_set;
    // When set, function() keeps every local out of registers and does not suppress the arguments
    // object.
    bool has_inner_function = false;
    // Decides whether this is preloaded into a register or suppressed.
    bool uses_this = false;
    // Set by any identifier named arguments in the body; the arguments object is then preloaded
    // into a register.
    bool uses_arguments = false;
    // A with block also keeps every local out of registers.
    bool has_with = false;
};

// set::insert reports whether the name was new, so a name declared twice (var i; ... var i;) is
// listed once, at its first place.
void add_var(FunctionFacts* f, const std::string& name) {
    if (f->var_set.insert(name).second) f->vars.push_back(name);
}

// Walks one body's statements and expressions. A nested function only raises has_inner_function
// and its subtree is skipped, so its this, arguments and vars do not count for the outer body.
// Every other node kind recurses into all its kids.
void collect_facts(const Node* n, FunctionFacts* f) {
    if (n == nullptr) return;
    switch (n->kind) {
        case NodeKind::Function:
        case NodeKind::FunctionDecl:
            f->has_inner_function = true;
            return;  // its body is its own
        case NodeKind::This:
            f->uses_this = true;
            break;
        case NodeKind::Identifier:
            if (n->text == "arguments") f->uses_arguments = true;
            break;
        case NodeKind::Var:
            for (const auto& name : n->names) add_var(f, name);
            break;
        case NodeKind::ForIn:
            // A for-in with var declares the name held in the node's text.
            if (n->declares_var) add_var(f, n->text);
            break;
        case NodeKind::With:
            f->has_with = true;
            break;
        default:
            break;
    }
    for (const auto& k : n->kids) collect_facts(k.get(), f);
}

// Function declarations of a body, wherever they sit in its statements (not inside inner
// functions): they are defined before the body's first statement runs.
void collect_declarations(const Node* n, std::vector<const Node*>* out) {
    // Only statement nodes are descended into; expressions are not searched. A declaration's own
    // body and any function expression are not entered, so inner declarations are hoisted when
    // their own body is compiled. Declarations keep source order.
    if (n == nullptr) return;
    if (n->kind == NodeKind::FunctionDecl) {
        out->push_back(n);
        return;
    }
    if (n->kind == NodeKind::Function) return;
    switch (n->kind) {
        case NodeKind::Program:
        case NodeKind::Block:
        case NodeKind::If:
        case NodeKind::While:
        case NodeKind::DoWhile:
        case NodeKind::For:
        case NodeKind::ForIn:
        case NodeKind::Try:
        case NodeKind::Switch:
        case NodeKind::Case:
        case NodeKind::With:
            for (const auto& k : n->kids) collect_declarations(k.get(), out);
            break;
        default:
            break;
    }
}

// Switch entries accept break, but jump_out skips them for continue.
enum class LoopKind : uint8_t { Loop, ForIn, Switch };

// One enclosing break/continue destination. FunctionState keeps a stack of these, which jump_out
// searches from the innermost outwards.
struct LoopTarget {
    LoopKind kind;
    Label break_label;
    Label continue_label;
    uint32_t blocks;  // try and with blocks open around the loop
};

// Code generation state of one function body (or of the program).
struct FunctionState {
    // True only for the program body; function() clears it for each function. It selects how named
    // functions and for-in variables are stored.
    bool top_level = true;
    // Set only by function(); the program body always looks locals up by name.
    bool registers = false;                // locals live in registers
    // Parameters and var names of a register-mode function, plus a catch variable while its catch
    // block is compiled.
    std::map<std::string, uint8_t> bound;  // name -> register
    uint8_t this_register = 0;             // 0: none
    // Same convention as this_register: 0 means the arguments object is not preloaded.
    uint8_t arguments_register = 0;
    // A function's named registers occupy 1 up to next_free - 1, so its temporaries always start
    // above them. In the program body, temporaries start at register 0.
    uint32_t next_free = 0;   // first register not in use
    // Passed to DefineFunction2 as the number of registers the body needs.
    uint32_t high_water = 0;  // registers used so far (count)
    // Innermost loop or switch last. Each body starts with an empty stack, so break and continue
    // never reach out of a function.
    std::vector<LoopTarget> loops;
    // Try and with bodies run as blocks of their own: a jump cannot leave them.
    uint32_t open_blocks = 0;
};

// Calls of these names compile to their own actions (unless a local of that name exists).
bool is_builtin_call(const std::string& name) {
    // Being listed only lets call() try builtin_call. That function still declines argument counts
    // that do not fit, and the call then compiles as an ordinary function call.
    static const char* const kNames[] = {"trace",
                                         "getTimer",
                                         "stop",
                                         "play",
                                         "nextFrame",
                                         "prevFrame",
                                         "gotoAndStop",
                                         "gotoAndPlay",
                                         "call",
                                         "fscommand",
                                         "fscommand2",
                                         "getURL",
                                         "int",
                                         "eval",
                                         "set",
                                         "random",
                                         "targetPath",
                                         "duplicateMovieClip",
                                         "removeMovieClip",
                                         "getProperty",
                                         "setProperty",
                                         "startDrag",
                                         "stopDrag",
                                         "loadMovie",
                                         "loadMovieNum",
                                         "unloadMovie",
                                         "unloadMovieNum",
                                         "loadVariables",
                                         "loadVariablesNum"};
    for (const char* k : kNames) {
        if (name == k) return true;
    }
    return false;
}

// Property numbers of GetProperty and SetProperty.
int property_number(const std::string& name) {
    // The property number is the position in this list: _x is 0, _alpha 6, _name 13. A name not
    // listed gives -1.
    static const char* const kProperties[] = {
        "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
        "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
        "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
        "_ymouse"};
    for (int i = 0; i < static_cast<int>(sizeof kProperties / sizeof kProperties[0]); ++i) {
        if (name == kProperties[i]) return i;
    }
    return -1;
}

// GetURL2 flag bits of the load functions.
constexpr uint8_t kUrlLoadTarget = 0x40;     // into a clip rather than a window or level
constexpr uint8_t kUrlLoadVariables = 0x80;  // variables rather than a movie
// Depths given to duplicateMovieClip count from the first depth content may create clips at.
constexpr double kDynamicDepthBase = 16384;

// Compiles one program. state_ and emit_ point at the body currently being written and are swapped
// by function() for each nested body. strings_ and declared_ are shared by all bodies.
class Codegen {
public:
    // Two passes: the first counts the strings, the second writes the code with the constant
    // pool in front (functions keep the pool they were defined under, so every body can use it).
    std::vector<uint8_t> program(const Node& p) {
        // Declared names are gathered once, before either pass. Both passes therefore make the
        // same built-in-or-call decisions and push the same strings.
        collect_declared(&p);
        // The first pass runs only for its string counts; its code is thrown away.
        generate(p, nullptr);
        std::vector<std::string> entries;
        choose_pool(&strings_, &entries);
        // The second pass calls push_string again, so the old counts are cleared; nothing reads
        // them after this point.
        strings_.uses.clear();
        // When no string repeats, no ConstantPool record is written at all.
        return generate(p, entries.empty() ? nullptr : &entries);
    }

    std::vector<uint8_t> generate(const Node& p, const std::vector<std::string>* pool) {
        // Each pass starts from a fresh top-level state: no registers bound, register counter at
        // 0, no loops open.
        FunctionState state;
        state_ = &state;
        Emitter e(&strings_);
        emit_ = &e;
        // The pool comes first so that every constant index pushed later, in the program or in any
        // function body, refers to it.
        if (pool != nullptr) e.raw().constant_pool(*pool);
        body(p.kids);
        // An end action closes the program code.
        e.raw().end();
        return e.finish();
    }

private:
    // Never returns; the throw abandons the whole compilation, including any nested function being
    // written.
    [[noreturn]] void fail(SourcePos pos, std::string message) { throw Failure{pos, std::move(message)}; }

    // Registers.

    uint8_t take_register(SourcePos pos) {
        // Example: in a function whose this, one parameter and one var take registers 1 to 3,
        // next_free is 4. The first temporary gets 4 and raises high_water to 5.
        if (state_->next_free >= kRegisterLimit) fail(pos, "expression needs more than 256 registers");
        const auto r = static_cast<uint8_t>(state_->next_free++);
        if (state_->next_free > state_->high_water) state_->high_water = state_->next_free;
        return r;
    }
    // Only the most recently taken register is released. A register given back out of order stays
    // counted as in use for the rest of the body, which wastes it but never hands out a live one.
    void give_back(uint8_t r) {
        // Temporaries are taken and given back in nested order.
        if (r + 1u == state_->next_free) state_->next_free -= 1;
    }
    // Holds a temporary register for one C++ scope. Destructors run in reverse order of
    // construction, which is the nesting give_back relies on. Copying is deleted so a register is
    // never given back twice.
    class Temp {
    public:
        Temp(Codegen* g, SourcePos pos) : g_(g), r_(g->take_register(pos)) {}
        ~Temp() { g_->give_back(r_); }
        Temp(const Temp&) = delete;
        Temp& operator=(const Temp&) = delete;
        uint8_t reg() const { return r_; }

    private:
        Codegen* g_;
        uint8_t r_;
    };

    // Register of a name bound in the current body, 0 when it is looked up by name.
    uint8_t register_of(const std::string& name) const {
        auto it = state_->bound.find(name);
        if (it != state_->bound.end()) return it->second;
        if (name == "arguments" && state_->arguments_register != 0) return state_->arguments_register;
        return 0;
    }

    // Bodies.

    void body(const std::vector<NodePtr>& statements) {
        // Hoisting: every function declaration of the body, nested blocks included, is defined
        // before the first statement runs, so a call written above a declaration finds it.
        // statement() later skips FunctionDecl nodes.
        std::vector<const Node*> declarations;
        for (const auto& s : statements) collect_declarations(s.get(), &declarations);
        for (const Node* d : declarations) define_named_function(*d);
        for (const auto& s : statements) statement(s.get());
    }

    void define_named_function(const Node& f) {
        if (state_->top_level) {
            // A named definition stores the function on the timeline, where clip event names
            // ("onEnterFrame") are noticed too.
            function(f, f.text);
            return;
        }
        // Inside a function the value is anonymous. It is stored either in the name's register
        // (StoreRegister leaves it on the stack, hence the Pop) or as a local through DefineLocal,
        // which takes the name pushed before the function value.
        const uint8_t r = register_of(f.text);
        if (r != 0) {
            function(f, "");
            emit_->store_register(r);
            emit_->op("Pop");
            return;
        }
        emit_->push_string(f.text);
        function(f, "");
        emit_->op("DefineLocal");
    }

    // Writes DefineFunction2 with the body; with an empty name the function is left on the stack.
    void function(const Node& f, const std::string& name) {
        // Facts are gathered from the body only; the parameters are in f.names.
        FunctionFacts facts;
        for (const auto& k : f.kids) collect_facts(k.get(), &facts);

        FunctionState state;
        state.top_level = false;
        // Locals go to registers only when the body has no inner function and no with block, and
        // when parameters, vars and four more registers stay below 224.
        state.registers = !facts.has_inner_function && !facts.has_with &&
                          f.names.size() + facts.vars.size() + 4 < kRegisterLimit - 32;
        // super is always suppressed. this is either preloaded into the next register (and not
        // also kept as a variable) or suppressed. arguments is preloaded when used, suppressed
        // when no inner function exists, and otherwise left available.
        uint16_t flags = swfout::F2_SUPPRESS_SUPER;
        // No name is ever given register 0; numbering starts at 1 in the order this, arguments,
        // parameters, vars. For function(a, b) { var c; return this.x + a; }, this is 1, a is 2, b
        // is 3, c is 4, and temporaries start at 5.
        uint32_t next = 1;
        if (facts.uses_this) {
            flags |= swfout::F2_PRELOAD_THIS | swfout::F2_SUPPRESS_THIS;
            state.this_register = static_cast<uint8_t>(next++);
        } else {
            flags |= swfout::F2_SUPPRESS_THIS;
        }
        if (facts.uses_arguments) {
            flags |= swfout::F2_PRELOAD_ARGUMENTS;
            state.arguments_register = static_cast<uint8_t>(next++);
        } else if (!facts.has_inner_function) {
            flags |= swfout::F2_SUPPRESS_ARGUMENTS;
        }
        std::vector<swfout::Function2Param> params;
        for (const auto& p : f.names) {
            // Register 0 in a parameter entry means the argument is passed by name rather than in
            // a register.
            uint8_t r = 0;
            if (state.registers) {
                r = static_cast<uint8_t>(next++);
                state.bound[p] = r;
            }
            params.push_back({r, p});
        }
        if (state.registers) {
            for (const auto& v : facts.vars) {
                // A var that repeats a parameter keeps the parameter's register. A var named
                // arguments stays unbound, so register_of can still map it to the preloaded
                // object.
                if (state.bound.count(v) != 0 || v == "arguments") continue;
                state.bound[v] = static_cast<uint8_t>(next++);
            }
        }
        // Temporaries taken while compiling the body start above the named registers, and
        // high_water counts at least those.
        state.next_free = next;
        state.high_water = next;

        // The body is compiled first into its own Emitter because DefineFunction2 must carry the
        // register count, known only once high_water stops growing. The outer state and emitter
        // are restored before the record is written into the outer code.
        FunctionState* outer_state = state_;
        Emitter* outer_emit = emit_;
        Emitter inner(&strings_);
        state_ = &state;
        emit_ = &inner;
        body(f.kids);
        std::vector<uint8_t> code = inner.finish();
        state_ = outer_state;
        emit_ = outer_emit;

        ActionAssembler& a = emit_->raw();
        // high_water can reach 256 because take_register allows register 255; the count field is
        // one byte, so the value is clamped.
        a.define_function2(name, static_cast<uint8_t>(std::min<uint32_t>(state.high_water, 255)), flags, params);
        a.raw(code);
        a.end_function();
    }

    // Statements.

    void statement(const Node* s) {
        // A null statement pointer compiles to nothing.
        if (s == nullptr) return;
        switch (s->kind) {
            case NodeKind::Empty:
            case NodeKind::FunctionDecl:  // defined at the start of the body
                return;
            case NodeKind::Block:
                for (const auto& k : s->kids) statement(k.get());
                return;
            case NodeKind::ExprStmt:
                // The value of an expression statement is not kept, so nothing is left on the
                // stack.
                expression(*s->kids[0], false);
                return;
            case NodeKind::Var:
                var(*s);
                return;
            case NodeKind::If:
                if_statement(*s);
                return;
            // While: the test runs at the top, a false test leaves through end, and continue goes
            // back to the test at top.
            case NodeKind::While: {
                Label top = emit_->label(), end = emit_->label();
                emit_->bind(top);
                branch_unless(*s->kids[0], end);
                loop_body(*s->kids[1], LoopKind::Loop, end, top);
                emit_->jump(top);
                emit_->bind(end);
                return;
            }
            // Do-while: the body runs once before the test. continue goes to next, the test, which
            // branches back to top while it is true.
            case NodeKind::DoWhile: {
                Label top = emit_->label(), next = emit_->label(), end = emit_->label();
                emit_->bind(top);
                loop_body(*s->kids[0], LoopKind::Loop, end, next);
                emit_->bind(next);
                expression(*s->kids[1], true);
                emit_->branch_if(top);
                emit_->bind(end);
                return;
            }
            case NodeKind::For:
                for_statement(*s);
                return;
            case NodeKind::ForIn:
                for_in(*s);
                return;
            case NodeKind::Break:
            case NodeKind::Continue:
                jump_out(*s);
                return;
            case NodeKind::Return:
                // A return without a value returns undefined.
                if (s->kids.empty() || !s->kids[0]) {
                    emit_->push_undefined();
                } else {
                    expression(*s->kids[0], true);
                }
                emit_->op("Return");
                return;
            case NodeKind::Throw:
                expression(*s->kids[0], true);
                emit_->op("Throw");
                return;
            case NodeKind::Try:
                try_statement(*s);
                return;
            case NodeKind::Switch:
                switch_statement(*s);
                return;
            // The object is evaluated and with_begin opens a block of its own. open_blocks counts
            // it so that jump_out rejects a break or continue that would leave it.
            case NodeKind::With:
                expression(*s->kids[0], true);
                emit_->raw().with_begin();
                state_->open_blocks += 1;
                statement(s->kids[1].get());
                state_->open_blocks -= 1;
                emit_->raw().with_end();
                return;
            default:
                fail(s->pos, "not a statement");
        }
    }

    void var(const Node& s) {
        // Each declared name pairs with kids[i], its initializer or null.
        for (size_t i = 0; i < s.names.size(); ++i) {
            const std::string& name = s.names[i];
            const Node* init = s.kids[i].get();
            const uint8_t r = register_of(name);
            // A name held in a register needs no declaration; without an initializer nothing is
            // written.
            if (r != 0) {
                if (init == nullptr) continue;
                expression(*init, true);
                emit_->store_register(r);
                emit_->op("Pop");
            } else if (init != nullptr) {
                emit_->push_string(name);
                expression(*init, true);
                emit_->op("DefineLocal");
            } else {
                emit_->push_string(name);
                emit_->op("DefineLocal2");
            }
        }
    }

    // Jumps to `target` when the condition is false.
    void branch_unless(const Node& condition, Label target) {
        // Not followed by a branch on true gives a branch on false, since the emitter only
        // branches on true.
        expression(condition, true);
        emit_->op("Not");
        emit_->branch_if(target);
    }

    void if_statement(const Node& s) {
        // Without an else, a false test jumps straight past the then part. With an else, the then
        // part ends with a jump over it.
        Label otherwise = emit_->label(), end = emit_->label();
        branch_unless(*s.kids[0], otherwise);
        statement(s.kids[1].get());
        if (s.kids[2]) {
            emit_->jump(end);
            emit_->bind(otherwise);
            statement(s.kids[2].get());
            emit_->bind(end);
        } else {
            emit_->bind(otherwise);
        }
    }

    void loop_body(const Node& b, LoopKind kind, Label break_label, Label continue_label) {
        // Records open_blocks at loop entry; jump_out compares it with the count at the break or
        // continue.
        state_->loops.push_back({kind, break_label, continue_label, state_->open_blocks});
        statement(&b);
        state_->loops.pop_back();
    }

    void for_statement(const Node& s) {
        // kids are the initializer, test, update and body; the first three may be absent, and a
        // missing test loops until a break. continue goes to next, so the update still runs.
        if (s.kids[0]) statement(s.kids[0].get());
        Label top = emit_->label(), next = emit_->label(), end = emit_->label();
        emit_->bind(top);
        if (s.kids[1]) branch_unless(*s.kids[1], end);
        loop_body(*s.kids[3], LoopKind::Loop, end, next);
        emit_->bind(next);
        if (s.kids[2]) expression(*s.kids[2], false);
        emit_->jump(top);
        emit_->bind(end);
    }

    // Enumerate2 leaves a null mark and the names above it; each turn takes one name. Leaving the
    // loop early (break) first drops the names that are left, down to the mark.
    void for_in(const Node& s) {
        // Stack trace: Enumerate2 on the object leaves a null and then the names above it. At top
        // the top name is compared with null. A real name is stored into the loop variable and
        // consumed; the null at the end sends control to end, whose Pop clears the mark.
        expression(*s.kids[0], true);
        emit_->op("Enumerate2");
        Label top = emit_->label(), drain = emit_->label(), end = emit_->label();
        emit_->bind(top);
        emit_->op("PushDuplicate");
        emit_->push(PushValue::null());
        emit_->op("Equals2");
        emit_->branch_if(end);
        const uint8_t r = register_of(s.text);
        if (r != 0) {
            emit_->store_register(r);
            emit_->op("Pop");
        } else {
            // StackSwap puts the name string below the enumerated name, the order DefineLocal and
            // SetVariable read. Only a var loop inside a function declares a local; at top level
            // or without var the name is assigned.
            emit_->push_string(s.text);
            emit_->op("StackSwap");
            emit_->op(s.declares_var && !state_->top_level ? "DefineLocal" : "SetVariable");
        }
        // break leaves through drain rather than end because the names not yet taken are still on
        // the stack; continue goes to top for the next name.
        loop_body(*s.kids[1], LoopKind::ForIn, drain, top);
        emit_->jump(top);
        // Drain pops names one by one until the null mark is on top, then joins end, which pops
        // the mark.
        emit_->bind(drain);
        emit_->op("PushDuplicate");
        emit_->push(PushValue::null());
        emit_->op("Equals2");
        emit_->branch_if(end);
        emit_->op("Pop");
        emit_->jump(drain);
        emit_->bind(end);
        emit_->op("Pop");
    }

    void jump_out(const Node& s) {
        // Searches from the innermost target out, and continue passes over switch entries, so a
        // continue inside a switch inside a loop continues the loop. The chosen target must have
        // been opened at the same try/with depth. In while (c) { try { break; } } the loop was
        // recorded at 0 and the break sits at 1, so compiling fails.
        const bool is_break = s.kind == NodeKind::Break;
        for (auto it = state_->loops.rbegin(); it != state_->loops.rend(); ++it) {
            if (!is_break && it->kind == LoopKind::Switch) continue;
            if (it->blocks != state_->open_blocks) {
                fail(s.pos,
                     std::string(is_break ? "'break'" : "'continue'") +
                         " cannot leave a try or with block (the action format runs them as blocks of their own)");
            }
            emit_->jump(is_break ? it->break_label : it->continue_label);
            return;
        }
        fail(s.pos, is_break ? "'break' outside a loop or switch" : "'continue' outside a loop");
    }

    void try_statement(const Node& s) {
        // kids are the try block, the catch block and the finally block, the last two null when
        // absent; s.text is the catch variable.
        const Node* catch_block = s.kids[1].get();
        // By default the caught value goes to a variable of that name; with no catch block the
        // name is empty.
        swfout::CatchTarget target = swfout::CatchTarget::named(catch_block != nullptr ? s.text : "");
        uint8_t catch_register = 0;
        bool rebound = false;
        uint8_t previous = 0;
        // In a register-mode function the caught value goes to a fresh temporary register instead.
        if (catch_block != nullptr && state_->registers) {
            catch_register = take_register(s.pos);
            target = swfout::CatchTarget::register_number(catch_register);
        }
        emit_->raw().try_begin(target);
        state_->open_blocks += 1;
        statement(s.kids[0].get());
        if (catch_block != nullptr) {
            emit_->raw().catch_begin();
            // Inside the catch block the variable name resolves to that register, hiding any local
            // of the same name. After the block, the earlier binding, or none, is restored.
            if (catch_register != 0) {
                auto it = state_->bound.find(s.text);
                if (it != state_->bound.end()) {
                    rebound = true;
                    previous = it->second;
                }
                state_->bound[s.text] = catch_register;
            }
            statement(catch_block);
            if (catch_register != 0) {
                if (rebound) {
                    state_->bound[s.text] = previous;
                } else {
                    state_->bound.erase(s.text);
                }
            }
        }
        if (s.kids[2]) {
            emit_->raw().finally_begin();
            statement(s.kids[2].get());
        }
        // The block count covers try, catch and finally, so none of them may break or continue
        // out.
        state_->open_blocks -= 1;
        emit_->raw().try_end();
        // Given back last, after every temporary taken inside the blocks has been returned, which
        // keeps the nested order give_back needs.
        if (catch_register != 0) give_back(catch_register);
    }

    // The value stays on the stack while the cases are compared (strict equality, in order);
    // each match leaves through a small stub that drops it and enters the case's statements, which
    // follow one another so that a case without break falls through.
    void switch_statement(const Node& s) {
        // kids[0] is the tested value. Each later kid is a case whose kids[0] is its test (null
        // for default), followed by its statements.
        expression(*s.kids[0], true);
        const size_t case_count = s.kids.size() - 1;
        std::vector<Label> stubs, bodies;
        for (size_t i = 0; i < case_count; ++i) {
            stubs.push_back(emit_->label());
            bodies.push_back(emit_->label());
        }
        Label end = emit_->label();
        size_t default_case = case_count;
        // Tests run in source order on a duplicate of the value, and a match branches to that
        // case's stub with the value still on the stack. The default case is remembered, not
        // tested.
        for (size_t i = 0; i < case_count; ++i) {
            const Node& c = *s.kids[i + 1];
            if (!c.kids[0]) {
                default_case = i;
                continue;
            }
            emit_->op("PushDuplicate");
            expression(*c.kids[0], true);
            emit_->op("StrictEquals");
            emit_->branch_if(stubs[i]);
        }
        // No test matched: the value is dropped and control goes to the default body, or past the
        // switch when there is none.
        emit_->op("Pop");
        emit_->jump(default_case < case_count ? bodies[default_case] : end);
        // Each stub pops the value left by the matching branch, then enters the case's body.
        for (size_t i = 0; i < case_count; ++i) {
            if (!s.kids[i + 1]->kids[0]) continue;
            emit_->bind(stubs[i]);
            emit_->op("Pop");
            emit_->jump(bodies[i]);
        }
        // break inside a case goes to end; continue skips switch entries, so both labels can be
        // end.
        state_->loops.push_back({LoopKind::Switch, end, end, state_->open_blocks});
        // Bodies are laid out in source order, default included. For switch (x) { case 1: a;
        // default: b; case 2: c; }, x = 2 runs only c, while x = 5 runs b and falls into c.
        for (size_t i = 0; i < case_count; ++i) {
            emit_->bind(bodies[i]);
            const Node& c = *s.kids[i + 1];
            for (size_t k = 1; k < c.kids.size(); ++k) statement(c.kids[k].get());
        }
        state_->loops.pop_back();
        // Stubs of a default case are never jumped to; bind them so every label is placed.
        for (size_t i = 0; i < case_count; ++i) {
            if (!s.kids[i + 1]->kids[0]) emit_->bind(stubs[i]);
        }
        emit_->bind(end);
    }

    // Expressions. With `want` false the value is not left on the stack.

    void discard(bool want) {
        // Expressions that always push call this at the end; when want is false the value is
        // popped.
        if (!want) emit_->op("Pop");
    }

    void expression(const Node& e, bool want) {
        switch (e.kind) {
            // Literals, names and this write nothing when their value is not wanted.
            case NodeKind::Number:
                if (want) emit_->push_number(e.number);
                return;
            case NodeKind::String:
                // The length check comes before the want check, so an unused long string still
                // fails.
                if (e.text.size() > kPushFlushBytes) fail(e.pos, "string is longer than 60000 bytes");
                if (want) emit_->push_string(e.text);
                return;
            case NodeKind::True:
            case NodeKind::False:
                if (want) emit_->push(PushValue::boolean(e.kind == NodeKind::True));
                return;
            case NodeKind::Null:
                if (want) emit_->push(PushValue::null());
                return;
            case NodeKind::Undefined:
                if (want) emit_->push_undefined();
                return;
            case NodeKind::Identifier: {
                if (!want) return;
                // A register-held name is pushed directly; any other name is read with
                // GetVariable.
                const uint8_t r = register_of(e.text);
                if (r != 0) {
                    emit_->push_register(r);
                } else {
                    emit_->push_string(e.text);
                    emit_->op("GetVariable");
                }
                return;
            }
            case NodeKind::This:
                if (!want) return;
                // Without a preloaded register, this is read as a variable named this.
                if (state_->this_register != 0) {
                    emit_->push_register(state_->this_register);
                } else {
                    emit_->push_string("this");
                    emit_->op("GetVariable");
                }
                return;
            case NodeKind::ArrayLit:
                // Elements are pushed last to first, then the count: [1, 2] pushes 2, 1, 2 before
                // InitArray.
                for (size_t i = e.kids.size(); i > 0; --i) expression(*e.kids[i - 1], true);
                emit_->push_number(static_cast<double>(e.kids.size()));
                emit_->op("InitArray");
                discard(want);
                return;
            case NodeKind::ObjectLit:
                // Each property pushes its name and then its value, in source order, and the count
                // goes on top.
                for (size_t i = 0; i < e.kids.size(); ++i) {
                    emit_->push_string(e.names[i]);
                    expression(*e.kids[i], true);
                }
                emit_->push_number(static_cast<double>(e.kids.size()));
                emit_->op("InitObject");
                discard(want);
                return;
            case NodeKind::Function:
                // A function expression is written inline as an anonymous DefineFunction2, which
                // leaves the function on the stack.
                function(e, "");
                discard(want);
                return;
            case NodeKind::Member:
                expression(*e.kids[0], true);
                emit_->push_string(e.text);
                emit_->op("GetMember");
                discard(want);
                return;
            case NodeKind::Index:
                expression(*e.kids[0], true);
                expression(*e.kids[1], true);
                emit_->op("GetMember");
                discard(want);
                return;
            case NodeKind::Call:
                call(e, want);
                return;
            case NodeKind::New:
                construct(e, want);
                return;
            case NodeKind::Unary:
                unary(e, want);
                return;
            case NodeKind::Prefix:
            case NodeKind::Postfix:
                update(e, want);
                return;
            case NodeKind::Binary:
                binary(e, want);
                return;
            case NodeKind::Logical: {
                // The left value is duplicated and tested. For ||, a true copy jumps to end,
                // keeping the left value; for &&, the copy is negated, so a false left value
                // jumps. Otherwise the duplicate is popped and the right value replaces it, so 0
                // && f() leaves 0 and never calls f.
                Label end = emit_->label();
                expression(*e.kids[0], true);
                emit_->op("PushDuplicate");
                if (e.text == "&&") emit_->op("Not");
                emit_->branch_if(end);
                emit_->op("Pop");
                expression(*e.kids[1], true);
                emit_->bind(end);
                discard(want);
                return;
            }
            case NodeKind::Conditional: {
                // The test branches to the then part, so the else part is written first. want is
                // passed to both arms, so no discard follows.
                Label then = emit_->label(), end = emit_->label();
                expression(*e.kids[0], true);
                emit_->branch_if(then);
                expression(*e.kids[2], want);
                emit_->jump(end);
                emit_->bind(then);
                expression(*e.kids[1], want);
                emit_->bind(end);
                return;
            }
            case NodeKind::Assign:
                assign(e, want);
                return;
            case NodeKind::Comma:
                // The left side is evaluated only for its effects; the comma's value is the right
                // side.
                expression(*e.kids[0], false);
                expression(*e.kids[1], want);
                return;
            default:
                fail(e.pos, "not an expression");
        }
    }

    // Maps an operator to the action that computes it; operators not listed give nullptr. !=, !==,
    // <= and >= are absent because binary() builds them from two actions. combine() also uses this
    // table for compound assignments.
    static const char* binary_action(const std::string& op) {
        static const std::pair<const char*, const char*> kOps[] = {
            {"+", "Add2"},           {"-", "Subtract"},   {"*", "Multiply"},     {"/", "Divide"},
            {"%", "Modulo"},         {"&", "BitAnd"},     {"|", "BitOr"},        {"^", "BitXor"},
            {"<<", "BitLShift"},     {">>", "BitRShift"}, {">>>", "BitURShift"}, {"==", "Equals2"},
            {"===", "StrictEquals"}, {"<", "Less2"},      {">", "Greater"},      {"instanceof", "InstanceOf"},
        };
        for (const auto& [name, action] : kOps) {
            if (op == name) return action;
        }
        return nullptr;
    }

    void binary(const Node& e, bool want) {
        const std::string& op = e.text;
        // Both operands are evaluated left to right, so the right one is on top when the action
        // runs.
        expression(*e.kids[0], true);
        expression(*e.kids[1], true);
        // Negated forms: a != b is Not(a == b), a <= b is Not(a > b), and a >= b is Not(a < b).
        if (op == "!=") {
            emit_->op("Equals2");
            emit_->op("Not");
        } else if (op == "!==") {
            emit_->op("StrictEquals");
            emit_->op("Not");
        } else if (op == "<=") {
            emit_->op("Greater");
            emit_->op("Not");
        } else if (op == ">=") {
            emit_->op("Less2");
            emit_->op("Not");
        } else {
            emit_->op(binary_action(op));
        }
        discard(want);
    }

    void unary(const Node& e, bool want) {
        const std::string& op = e.text;
        const Node& v = *e.kids[0];
        // delete of a register-held local deletes nothing and yields false. Other names go through
        // Delete2, and members go through Delete with the object and key.
        if (op == "delete") {
            if (v.kind == NodeKind::Identifier) {
                if (register_of(v.text) != 0) {
                    emit_->push(PushValue::boolean(false));
                } else {
                    emit_->push_string(v.text);
                    emit_->op("Delete2");
                }
            } else {
                // The operand is a member or an index here: kids[0] is its object, and the key is
                // the member name or kids[1].
                expression(*v.kids[0], true);
                if (v.kind == NodeKind::Member) {
                    emit_->push_string(v.text);
                } else {
                    expression(*v.kids[1], true);
                }
                emit_->op("Delete");
            }
            discard(want);
            return;
        }
        if (op == "void") {
            expression(v, false);
            if (want) emit_->push_undefined();
            return;
        }
        // Negation is computed as 0 - x and ~x as x ^ -1; for example, ~5 gives -6.
        if (op == "-") {
            emit_->push_number(0);
            expression(v, true);
            emit_->op("Subtract");
        } else {
            expression(v, true);
            if (op == "!") {
                emit_->op("Not");
            } else if (op == "~") {
                emit_->push_number(-1);
                emit_->op("BitXor");
            } else if (op == "+") {
                emit_->op("ToNumber");
            } else {  // typeof
                emit_->op("TypeOf");
            }
        }
        discard(want);
    }

    // The object (and computed key) of a member target go to temporaries so that a compound
    // assignment evaluates them once.
    struct MemberTarget {
        // Temporary register holding the evaluated object.
        uint8_t object = 0;
        uint8_t key = 0;  // 0: the constant name of a Member node
    };
    // Pushes the saved object and key, so the member's object and key expressions are not
    // evaluated again.
    void push_member(const Node& target, const MemberTarget& t) {
        emit_->push_register(t.object);
        if (target.kind == NodeKind::Member) {
            emit_->push_string(target.text);
        } else {
            emit_->push_register(t.key);
        }
    }

    // Computes `old OP value` (or old ± 1) for the compound forms, with `old` already pushed.
    void combine(const Node& e, bool is_update) {
        // Prefix and postfix steps use Increment or Decrement. A compound operator drops its
        // trailing = to find the binary action, so >>>= becomes >>> and then BitURShift.
        if (is_update) {
            emit_->op(e.text == "++" ? "Increment" : "Decrement");
            return;
        }
        expression(*e.kids[1], true);
        const std::string op = e.text.substr(0, e.text.size() - 1);
        emit_->op(binary_action(op));
    }

    void assign(const Node& e, bool want) { store(e, want, false); }
    // A postfix step whose value is used needs the old value and goes through postfix_value; every
    // other step behaves like a prefix step.
    void update(const Node& e, bool want) {
        if (e.kind == NodeKind::Postfix && want) {
            postfix_value(e);
            return;
        }
        store(e, want, true);
    }

    // Plain and compound assignment, prefix increment and decrement, and postfix ones whose value
    // is not used.
    void store(const Node& e, bool want, bool is_update) {
        // Three shapes: a register-held name, a name stored with SetVariable (its string pushed
        // first, below the value), and a member.
        const Node& target = *e.kids[0];
        const bool plain = !is_update && e.text == "=";
        if (target.kind == NodeKind::Identifier) {
            const uint8_t r = register_of(target.text);
            // StoreRegister leaves the value on the stack, so discard pops it when it is not
            // wanted.
            if (r != 0) {
                if (plain) {
                    expression(*e.kids[1], true);
                } else {
                    emit_->push_register(r);
                    combine(e, is_update);
                }
                emit_->store_register(r);
                discard(want);
                return;
            }
            emit_->push_string(target.text);
            if (plain) {
                expression(*e.kids[1], true);
            } else {
                emit_->push_string(target.text);
                emit_->op("GetVariable");
                combine(e, is_update);
            }
            finish_store("SetVariable", e.pos, want);
            return;
        }
        // A plain member assignment evaluates the object, key and value once each, so no
        // temporaries are needed.
        if (plain) {
            expression(*target.kids[0], true);
            if (target.kind == NodeKind::Member) {
                emit_->push_string(target.text);
            } else {
                expression(*target.kids[1], true);
            }
            expression(*e.kids[1], true);
            finish_store("SetMember", e.pos, want);
            return;
        }
        // Compound member forms read and write the same member, so the object, and for an index
        // the key, are evaluated once into temporaries. For a.b += 1 this writes the object to r,
        // then r, "b", r, "b", GetMember, 1, Add2, SetMember.
        Temp object(this, e.pos);
        MemberTarget t{object.reg(), 0};
        expression(*target.kids[0], true);
        emit_->store_register(t.object);
        emit_->op("Pop");
        // The key temporary is taken after the object one and released first, keeping give_back's
        // nested order.
        if (target.kind == NodeKind::Index) {
            Temp key(this, e.pos);
            t.key = key.reg();
            expression(*target.kids[1], true);
            emit_->store_register(t.key);
            emit_->op("Pop");
            compound_member(e, target, t, want, is_update);
        } else {
            compound_member(e, target, t, want, is_update);
        }
    }

    void compound_member(const Node& e, const Node& target, const MemberTarget& t, bool want, bool is_update) {
        // The first copy of object and key stays for SetMember; the second is consumed by
        // GetMember to read the old value.
        push_member(target, t);
        push_member(target, t);
        emit_->op("GetMember");
        combine(e, is_update);
        finish_store("SetMember", e.pos, want);
    }

    // Stores with SetVariable or SetMember; when the value is wanted it is kept in a temporary.
    void finish_store(const char* action, SourcePos pos, bool want) {
        // SetVariable and SetMember leave nothing behind. When the value is wanted it is copied to
        // a temporary (StoreRegister also keeps it on the stack for the store) and pushed again
        // after the store.
        if (!want) {
            emit_->op(action);
            return;
        }
        Temp value(this, pos);
        emit_->store_register(value.reg());
        emit_->op(action);
        emit_->push_register(value.reg());
    }

    // x++ whose value is used: the old value, as a number, stays on the stack.
    void postfix_value(const Node& e) {
        // The old value is converted with ToNumber, so x++ on the string "5" yields 5 while x
        // becomes 6.
        const Node& target = *e.kids[0];
        const char* step = e.text == "++" ? "Increment" : "Decrement";
        if (target.kind == NodeKind::Identifier) {
            const uint8_t r = register_of(target.text);
            if (r != 0) {
                // Register case: push the old value and a copy, step the copy, store it and pop,
                // leaving the old value.
                emit_->push_register(r);
                emit_->op("ToNumber");
                emit_->op("PushDuplicate");
                emit_->op(step);
                emit_->store_register(r);
                emit_->op("Pop");
                return;
            }
            // Name case: StoreRegister keeps the old number on the stack as the result. The name
            // and the stepped saved value then feed SetVariable, which consumes both.
            Temp old(this, e.pos);
            emit_->push_string(target.text);
            emit_->op("GetVariable");
            emit_->op("ToNumber");
            emit_->store_register(old.reg());
            emit_->push_string(target.text);
            emit_->push_register(old.reg());
            emit_->op(step);
            emit_->op("SetVariable");
            return;
        }
        // Member case: the object and key go to temporaries as in store(). rest reads the member
        // once, saves its old number in a third temporary that is also left on the stack as the
        // result, and writes old ± 1 back.
        Temp object(this, e.pos);
        MemberTarget t{object.reg(), 0};
        expression(*target.kids[0], true);
        emit_->store_register(t.object);
        emit_->op("Pop");
        auto rest = [&]() {
            Temp old(this, e.pos);
            push_member(target, t);
            emit_->op("GetMember");
            emit_->op("ToNumber");
            emit_->store_register(old.reg());
            push_member(target, t);
            emit_->push_register(old.reg());
            emit_->op(step);
            emit_->op("SetMember");
        };
        if (target.kind == NodeKind::Index) {
            Temp key(this, e.pos);
            t.key = key.reg();
            expression(*target.kids[1], true);
            emit_->store_register(t.key);
            emit_->op("Pop");
            rest();
        } else {
            rest();
        }
    }

    // kids[0] is the callee, so the arguments are kids[1] onwards. They are pushed last to first
    // with the count on top: f(a, b) pushes b, a, 2.
    void arguments_reversed(const Node& e) {
        for (size_t i = e.kids.size(); i > 1; --i) expression(*e.kids[i - 1], true);
        emit_->push_number(static_cast<double>(e.kids.size() - 1));
    }

    void call(const Node& e, bool want) {
        const Node& callee = *e.kids[0];
        // A built-in action is used only when the name is not a register local, is in the list, is
        // declared nowhere in the program, and builtin_call accepts the arguments.
        if (callee.kind == NodeKind::Identifier && register_of(callee.text) == 0 && is_builtin_call(callee.text) &&
            declared_.count(callee.text) == 0 && builtin_call(e, want)) {
            return;
        }
        invoke(e, "CallFunction", "CallMethod");
        discard(want);
    }

    void construct(const Node& e, bool want) {
        invoke(e, "NewObject", "NewMethod");
        discard(want);
    }

    // A call or a construction: the arguments last to first, then the callee by its form: a name
    // (`by_name`), a member or index (`by_member` with the object and the member name), or any
    // other value, which is called itself (`by_member` with an undefined name).
    void invoke(const Node& e, const char* by_name, const char* by_member) {
        const Node& callee = *e.kids[0];
        arguments_reversed(e);
        // A callee held in a register is not looked up by name. It falls to the last branch and is
        // called as a value with an undefined method name.
        if (callee.kind == NodeKind::Identifier && register_of(callee.text) == 0) {
            emit_->push_string(callee.text);
            emit_->op(by_name);
        } else if (callee.kind == NodeKind::Member) {
            expression(*callee.kids[0], true);
            emit_->push_string(callee.text);
            emit_->op(by_member);
        } else if (callee.kind == NodeKind::Index) {
            expression(*callee.kids[0], true);
            expression(*callee.kids[1], true);
            emit_->op(by_member);
        } else {
            expression(callee, true);
            emit_->push_undefined();
            emit_->op(by_member);
        }
    }

    // Global functions that are actions of their own. False when the arguments do not fit the
    // action (the call is then compiled as an ordinary call).
    bool builtin_call(const Node& e, bool want) {
        // arg(i) is the i-th argument, skipping the callee in kids[0].
        const std::string& name = e.kids[0]->text;
        const size_t argc = e.kids.size() - 1;
        auto arg = [&](size_t i) -> const Node& { return *e.kids[i + 1]; };
        // Actions that produce no result push undefined when the call's value is wanted, so the
        // stack matches an ordinary call.
        auto no_value = [&]() {
            if (want) emit_->push_undefined();
        };
        if (name == "trace" && argc == 1) {
            expression(arg(0), true);
            emit_->op("Trace");
            no_value();
            return true;
        }
        if (name == "getTimer" && argc == 0) {
            emit_->op("GetTime");
            discard(want);
            return true;
        }
        if (name == "int" && argc == 1) {
            expression(arg(0), true);
            emit_->op("ToInteger");
            discard(want);
            return true;
        }
        static const std::pair<const char*, const char*> kTimeline[] = {
            {"stop", "Stop"}, {"play", "Play"}, {"nextFrame", "NextFrame"}, {"prevFrame", "PreviousFrame"}};
        for (const auto& [fn, action] : kTimeline) {
            if (name == fn && argc == 0) {
                emit_->op(action);
                no_value();
                return true;
            }
        }
        if ((name == "gotoAndStop" || name == "gotoAndPlay") && argc == 1) {
            const bool play = name == "gotoAndPlay";
            const Node& frame = arg(0);
            // A constant whole frame from 1 to 65536 becomes GotoFrame with a zero-based index
            // (frame 1 is index 0). A constant string becomes GotoLabel, and anything else is
            // computed and goes through GotoFrame2. The play variants add Play or set GotoFrame2's
            // play flag.
            if (frame.kind == NodeKind::Number && frame.number >= 1 && frame.number <= 65536 &&
                frame.number == std::floor(frame.number)) {
                emit_->raw().goto_frame(static_cast<uint16_t>(frame.number - 1));
                if (play) emit_->op("Play");
            } else if (frame.kind == NodeKind::String) {
                emit_->raw().goto_label(frame.text);
                if (play) emit_->op("Play");
            } else {
                expression(frame, true);
                emit_->raw().goto_frame2(play);
            }
            no_value();
            return true;
        }
        if (name == "call") {
            // call(frame): the frame's actions run at once (a number, a label, or either after a
            // target path and a colon).
            if (argc != 1) fail(e.pos, "call() takes one argument: the frame whose actions to run");
            expression(arg(0), true);
            emit_->op("Call");
            no_value();
            return true;
        }
        if ((name == "getURL" || name == "fscommand") && (argc == 1 || argc == 2)) {
            // fscommand(c, a) is a request of the URL "FSCommand:" + c with a as its window.
            const std::string prefix = name == "fscommand" ? "FSCommand:" : "";
            // When both URL and window are constants, one GetURL record holds them:
            // fscommand("quit") becomes get_url("FSCommand:quit", ""). Otherwise the URL is built
            // at run time, the window defaults to the empty string, and GetURL2 gets flags 0.
            if (arg(0).kind == NodeKind::String && (argc == 1 || arg(1).kind == NodeKind::String)) {
                emit_->raw().get_url(prefix + arg(0).text, argc == 2 ? arg(1).text : "");
            } else {
                if (!prefix.empty()) emit_->push_string(prefix);
                expression(arg(0), true);
                if (!prefix.empty()) emit_->op("Add2");
                if (argc == 2) {
                    expression(arg(1), true);
                } else {
                    emit_->push_string("");
                }
                emit_->raw().get_url2(0);
            }
            no_value();
            return true;
        }
        // Any other combination of name and count falls back to an ordinary call.
        if (legacy_call(name, argc, arg, want)) return true;
        return false;
    }

    // The method argument of the load functions: 1 "GET", 2 "POST", else 0.
    static uint8_t send_method(const Node* n) {
        // Only a constant string spelled exactly GET or POST selects a method; a computed or other
        // argument gives 0.
        if (n == nullptr || n->kind != NodeKind::String) return 0;
        if (n->text == "GET") return 1;
        if (n->text == "POST") return 2;
        return 0;
    }

    // "_level" followed by the level: one string when the level is written as a number.
    void push_level(const Node& level) {
        // A constant whole level from 0 to below 1e9 is folded, so 2 gives "_level2". Otherwise
        // the string is built at run time with Add2.
        if (level.kind == NodeKind::Number && level.number >= 0 && level.number == std::floor(level.number) &&
            level.number < 1e9) {
            emit_->push_string("_level" + std::to_string(static_cast<int64_t>(level.number)));
            return;
        }
        emit_->push_string("_level");
        expression(level, true);
        emit_->op("Add2");
    }

    // The older global functions that are actions of their own.
    template <typename Arg>
    bool legacy_call(const std::string& name, size_t argc, Arg arg, bool want) {
        // arg is builtin_call's lambda. Each branch pushes the action's operands in the order the
        // action pops them.
        auto no_value = [&]() {
            if (want) emit_->push_undefined();
        };
        auto value = [&](const char* action) {
            emit_->op(action);
            discard(want);
        };
        if (name == "eval" && argc == 1) {
            expression(arg(0), true);
            // eval reads the variable whose name is the computed value.
            value("GetVariable");
        } else if (name == "set" && argc == 2) {
            expression(arg(0), true);
            expression(arg(1), true);
            emit_->op("SetVariable");
            no_value();
        } else if (name == "random" && argc == 1) {
            expression(arg(0), true);
            value("RandomNumber");
        } else if (name == "targetPath" && argc == 1) {
            expression(arg(0), true);
            value("TargetPath");
        } else if (name == "duplicateMovieClip" && argc == 3) {
            expression(arg(0), true);
            expression(arg(1), true);
            expression(arg(2), true);
            // The depth is shifted into the dynamic range at run time: a depth of 1 becomes 16385.
            emit_->push_number(kDynamicDepthBase);
            emit_->op("Add2");
            emit_->op("CloneSprite");
            no_value();
        } else if (name == "fscommand2" && argc >= 1) {
            // The action pops the count (the command included), the command, then its arguments
            // first to last: they are pushed last first. Its answer is what the call gives.
            for (size_t i = argc; i > 1; --i) expression(arg(i - 1), true);
            expression(arg(0), true);
            emit_->push_number(static_cast<double>(argc));
            value("FSCommand2");
        } else if (name == "removeMovieClip" && argc == 1) {
            expression(arg(0), true);
            emit_->op("RemoveSprite");
            no_value();
        } else if ((name == "getProperty" && argc == 2) || (name == "setProperty" && argc == 3)) {
            const Node& property = arg(1);
            const int number = property.kind == NodeKind::Identifier || property.kind == NodeKind::String
                                   ? property_number(property.text)
                                   : -1;
            // The property must be written as a name or string known to property_number;
            // getProperty(c, "_alpha") pushes c and then 6.
            if (number < 0) fail(property.pos, name + " needs a property name such as _x or _alpha");
            expression(arg(0), true);
            emit_->push_number(number);
            if (name == "getProperty") {
                value("GetProperty");
            } else {
                expression(arg(2), true);
                emit_->op("SetProperty");
                no_value();
            }
        } else if (name == "stopDrag" && argc == 0) {
            emit_->op("EndDrag");
            no_value();
        } else if (name == "startDrag" && (argc == 1 || argc == 2 || argc == 6)) {
            // Popped as: target, lock to centre, constrained, then bottom, right, top, left.
            if (argc == 6) {
                // With six arguments, the bounds arg(2) to arg(5) are pushed first, so arg(5) is
                // popped first. The constrained flag is 1 only in that case.
                for (size_t i = 2; i < 6; ++i) expression(arg(i), true);
            }
            emit_->push_number(argc == 6 ? 1 : 0);
            if (argc >= 2) {
                expression(arg(1), true);
            } else {
                emit_->push(PushValue::boolean(false));
            }
            expression(arg(0), true);
            emit_->op("StartDrag");
            no_value();
        } else if ((name == "loadMovie" || name == "loadVariables") && (argc == 2 || argc == 3)) {
            expression(arg(0), true);
            expression(arg(1), true);
            const uint8_t kind = name == "loadVariables" ? kUrlLoadVariables : 0;
            // loadVariables("a.txt", clip, "POST") pushes the URL and the target, then writes
            // GetURL2 with 0x40 | 0x80 | 2 = 0xC2.
            emit_->raw().get_url2(
                static_cast<uint8_t>(kUrlLoadTarget | kind | send_method(argc == 3 ? &arg(2) : nullptr)));
            no_value();
        } else if ((name == "loadMovieNum" || name == "loadVariablesNum") && (argc == 2 || argc == 3)) {
            expression(arg(0), true);
            push_level(arg(1));
            const uint8_t kind = name == "loadVariablesNum" ? kUrlLoadVariables : 0;
            // The level forms leave kUrlLoadTarget clear; the target pushed is the _level string.
            emit_->raw().get_url2(static_cast<uint8_t>(kind | send_method(argc == 3 ? &arg(2) : nullptr)));
            no_value();
        } else if (name == "unloadMovie" && argc == 1) {
            // Unloading is a load of the empty URL into the target clip.
            emit_->push_string("");
            expression(arg(0), true);
            emit_->raw().get_url2(kUrlLoadTarget);
            no_value();
        } else if (name == "unloadMovieNum" && argc == 1) {
            // The same for a level, without the target flag.
            emit_->push_string("");
            push_level(arg(0));
            emit_->raw().get_url2(0);
            no_value();
        } else {
            return false;
        }
        return true;
    }

    // Names the program declares anywhere (functions, variables, parameters): a call of one of
    // them is the program's own, not a built-in action.
    void collect_declared(const Node* n) {
        // Collects across the whole program, nested functions included: function names,
        // parameters, var names, for-in variables and catch variables. A parameter named trace in
        // any function therefore makes every trace(...) call an ordinary call.
        if (n == nullptr) return;
        if (n->kind == NodeKind::FunctionDecl || n->kind == NodeKind::Function) {
            if (!n->text.empty()) declared_.insert(n->text);
            declared_.insert(n->names.begin(), n->names.end());
        } else if (n->kind == NodeKind::Var) {
            declared_.insert(n->names.begin(), n->names.end());
        } else if (n->kind == NodeKind::ForIn || n->kind == NodeKind::Try) {
            if (!n->text.empty()) declared_.insert(n->text);
        }
        for (const auto& k : n->kids) collect_declared(k.get());
    }

    // Point at the body being compiled; both are stack objects owned by generate() or function().
    FunctionState* state_ = nullptr;
    Emitter* emit_ = nullptr;
    // Shared by all bodies and both passes, so function bodies count toward, and use, the same
    // pool.
    StringTable strings_;
    // Filled once by collect_declared before the passes.
    std::set<std::string> declared_;
};

}  // namespace

// Returns true and fills out on success. On failure, out is left as it was and error holds the
// position and message.
bool generate_code(const Node& program, std::vector<uint8_t>* out, CodegenError* error) {
    Codegen g;
    try {
        *out = g.program(program);
        return true;
    } catch (const Failure& f) {
        error->pos = f.pos;
        error->message = f.message;
    } catch (const std::logic_error& e) {
        error->pos = program.pos;
        if (std::string(e.what()).find("16 bits") != std::string::npos) {
            // The action format's 16-bit fields (a function body, a block or a branch distance)
            // could not hold the code.
            error->message = "script is too large for the action format (a function body, block or jump beyond 32 KB)";
        } else {
            error->message = std::string("internal compiler error: ") + e.what();
        }
    }
    return false;
}

}  // namespace ascript
