/*
 * Turns the token list from the lexer into a syntax tree by recursive descent, stopping at the
 * first syntax error. parse_program builds a Parser, and any fail() call throws a Failure that
 * parse_program catches and copies into the ParseError. Statements are chosen by their leading
 * keyword or punctuator. Expressions descend through expression, assignment, conditional, binary
 * (precedence climbing), unary, postfix_expression or new_expression, and finally primary. Every
 * finished inner node passes through done, which records its depth and refuses trees deeper than
 * MAX_TREE_DEPTH, while Deeper separately counts live recursive calls so that input which builds
 * few nodes still cannot recurse without bound.
 */
#include "script_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace ascript {

namespace {

// Thrown only by Parser::fail and caught only in parse_program, so one syntax error unwinds the
// whole descent at once.
struct Failure {
    SourcePos pos;
    std::string message;
};

// Binary operators by precedence, higher binds tighter.
int binary_precedence(const Token& t) {
    // Zero means "not a binary operator" and ends the loop in binary. Every keyword except
    // instanceof gets zero, and instanceof shares level 7 with the relational operators.
    if (t.kind == TokenKind::Keyword) return t.text == "instanceof" ? 7 : 0;
    if (t.kind != TokenKind::Punct) return 0;
    const std::string& s = t.text;
    if (s == "||") return 1;
    if (s == "&&") return 2;
    if (s == "|") return 3;
    if (s == "^") return 4;
    if (s == "&") return 5;
    if (s == "==" || s == "!=" || s == "===" || s == "!==") return 6;
    if (s == "<" || s == ">" || s == "<=" || s == ">=") return 7;
    if (s == "<<" || s == ">>" || s == ">>>") return 8;
    if (s == "+" || s == "-") return 9;
    if (s == "*" || s == "/" || s == "%") return 10;
    return 0;
}

// Exact-spelling match against the twelve assignment operators. Tokens that are not Punct,
// including keywords, never match.
bool is_assign_op(const Token& t) {
    if (t.kind != TokenKind::Punct) return false;
    static const char* const kOps[] = {"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", ">>>=", "&=", "|=", "^="};
    return std::any_of(std::begin(kOps), std::end(kOps), [&](const char* op) { return t.text == op; });
}

class Parser {
public:
    // Keeps only a reference, so the token vector must outlive the parser. It must also hold at
    // least one token, because peek indexes size() - 1.
    explicit Parser(const std::vector<Token>& tokens) : toks_(tokens) {}

    // Reads statements until the End token. The Program node itself is not passed through done, so
    // only its children are depth-checked.
    NodePtr program() {
        auto p = std::make_unique<Node>(NodeKind::Program, peek().pos);
        while (peek().kind != TokenKind::End) p->kids.push_back(statement());
        return p;
    }

private:
    // Nesting guard for the recursive descent.
    class Deeper {
    public:
        // Every guarded call (statement, assignment, binary, unary, new_expression, primary) adds
        // one, and the destructor takes it back on return or throw. A parenthesis builds no node,
        // yet costs four guards (assignment, binary, unary, primary), so roughly 150 nested
        // parentheses pass the limit of 2 * 300 = 600.
        explicit Deeper(Parser* p) : p_(p) {
            if (++p_->nesting_ > 2 * MAX_TREE_DEPTH) p_->fail(p_->peek().pos, "nesting is too deep");
        }
        ~Deeper() { --p_->nesting_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;

    private:
        Parser* p_;
    };

    // [[noreturn]] lets functions such as primary end on a fail call without returning a value.
    [[noreturn]] void fail(SourcePos pos, std::string message) { throw Failure{pos, std::move(message)}; }

    // Clamps the index to the last token, so lookahead past the end yields that token, which is
    // End for a list from lex_source.
    const Token& peek(size_t ahead = 0) const {
        const size_t i = std::min(at_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    // Returns the current token and advances, but never past the last one, so calling next at End
    // keeps returning End. The returned reference stays valid because toks_ is never modified.
    const Token& next() {
        const Token& t = toks_[at_];
        if (at_ + 1 < toks_.size()) ++at_;
        return t;
    }
    bool is_punct(const char* p, size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == TokenKind::Punct && t.text == p;
    }
    bool is_keyword(const char* k, size_t ahead = 0) const {
        const Token& t = peek(ahead);
        return t.kind == TokenKind::Keyword && t.text == k;
    }
    bool accept_punct(const char* p) {
        if (!is_punct(p)) return false;
        next();
        return true;
    }
    // Builds the "found ..." part of error messages. A string's contents are not shown, since its
    // text holds the decoded bytes.
    std::string describe(const Token& t) const {
        switch (t.kind) {
            case TokenKind::End:
                return "the end of the file";
            case TokenKind::String:
                return "a string";
            case TokenKind::Number:
                return "the number " + t.text;
            default:
                return "'" + t.text + "'";
        }
    }
    void expect_punct(const char* p) {
        if (!accept_punct(p)) fail(peek().pos, std::string("expected '") + p + "' but found " + describe(peek()));
    }
    std::string expect_identifier(const char* what) {
        const Token& t = peek();
        if (t.kind != TokenKind::Identifier) fail(t.pos, std::string("expected ") + what + " but found " + describe(t));
        return next().text;
    }
    // A statement ends at ';', before '}', at the end, or at a line break.
    void end_statement() {
        // Besides ';', a statement may end before '}', at End, or when the next token starts a new
        // line. For example, "a = 1\nb = 2" is two statements.
        if (accept_punct(";")) return;
        if (is_punct("}") || peek().kind == TokenKind::End || peek().newline_before) return;
        fail(peek().pos, "expected ';' but found " + describe(peek()));
    }
    // ": Type" or ": a.b.Type" after a name or a parameter list.
    void skip_annotation() {
        // Each consumed name is dropped, so annotations such as ": a.b.Type" leave nothing in the
        // tree.
        if (!accept_punct(":")) return;
        expect_identifier("a type name");
        while (accept_punct(".")) expect_identifier("a type name");
    }

    NodePtr done(NodePtr n) {
        // Null children, such as a missing else or a var without an initializer, count as nothing.
        // Leaves from primary skip done and keep the Node's own depth d, so "a + b * c" gives the
        // product d+1 and the sum d+2.
        uint32_t deepest = 0;
        for (const auto& k : n->kids) {
            if (k) deepest = std::max(deepest, k->depth);
        }
        n->depth = deepest + 1;
        if (n->depth > MAX_TREE_DEPTH) fail(n->pos, "expression or statement is nested too deeply");
        return n;
    }
    NodePtr make(NodeKind k, SourcePos pos) { return std::make_unique<Node>(k, pos); }

    // Statements.

    NodePtr statement() {
        // The guard counts this call, because statements nest through blocks, if, loops and with.
        Deeper guard(this);
        const Token& t = peek();
        if (t.kind == TokenKind::Punct) {
            if (t.text == "{") return block();
            if (t.text == ";") {
                next();
                return make(NodeKind::Empty, t.pos);
            }
        }
        if (t.kind == TokenKind::Keyword) {
            const std::string& k = t.text;
            if (k == "var") {
                NodePtr v = var_list();
                end_statement();
                return v;
            }
            // Only "function" followed by a name is a declaration. An anonymous function at the
            // start of a statement falls through to an expression statement, and the ';' after a
            // declaration is optional.
            if (k == "function" && peek(1).kind == TokenKind::Identifier) {
                NodePtr f = function(true);
                accept_punct(";");
                return f;
            }
            if (k == "if") return if_statement();
            if (k == "while") return while_statement();
            if (k == "do") return do_statement();
            if (k == "for") return for_statement();
            if (k == "break" || k == "continue") {
                NodePtr n = make(k == "break" ? NodeKind::Break : NodeKind::Continue, next().pos);
                // A name on the same line would be a label and is refused. A name on the next line
                // begins a new statement instead.
                if (peek().kind == TokenKind::Identifier && !peek().newline_before) {
                    fail(peek().pos, "labelled " + k + " is not supported");
                }
                end_statement();
                return n;
            }
            if (k == "return") {
                NodePtr n = make(NodeKind::Return, next().pos);
                // A value is read only when something other than ';' or '}' follows on the same
                // line. So "return\nx" returns nothing, and x becomes the next statement.
                if (!is_punct(";") && !is_punct("}") && peek().kind != TokenKind::End && !peek().newline_before) {
                    n->kids.push_back(expression());
                }
                end_statement();
                return done(std::move(n));
            }
            if (k == "throw") {
                NodePtr n = make(NodeKind::Throw, next().pos);
                // A line break here is an error rather than an implied ';', because throw always
                // needs a value.
                if (peek().newline_before) fail(peek().pos, "line break after 'throw'");
                n->kids.push_back(expression());
                end_statement();
                return done(std::move(n));
            }
            if (k == "try") return try_statement();
            if (k == "switch") return switch_statement();
            if (k == "with") {
                NodePtr n = make(NodeKind::With, next().pos);
                expect_punct("(");
                n->kids.push_back(expression());
                expect_punct(")");
                n->kids.push_back(statement());
                return done(std::move(n));
            }
            // These reserved words are recognised only to refuse them with a clear message.
            if (k == "class" || k == "interface" || k == "import" || k == "extends" || k == "implements" ||
                k == "dynamic") {
                fail(t.pos, "'" + k + "' is not supported by this compiler");
            }
            if (k == "else" || k == "case" || k == "default" || k == "catch" || k == "finally" || k == "in") {
                fail(t.pos, "unexpected '" + k + "'");
            }
        }
        // Anything that is not a known statement start is parsed as an expression followed by an
        // end of statement.
        NodePtr n = make(NodeKind::ExprStmt, t.pos);
        n->kids.push_back(expression());
        end_statement();
        return done(std::move(n));
    }

    NodePtr block() {
        NodePtr b = make(NodeKind::Block, peek().pos);
        expect_punct("{");
        while (!is_punct("}")) {
            // Reported at the opening brace, which is the position of the block node.
            if (peek().kind == TokenKind::End) fail(b->pos, "block is not closed");
            b->kids.push_back(statement());
        }
        next();
        return done(std::move(b));
    }

    NodePtr var_list() {
        // names and kids stay parallel: kid i is the initializer of names[i], or null. For
        // example, "var a, b = 1" gives names {a, b} and kids {null, Number 1}. Initializers use
        // assignment, so a comma separates declarators rather than forming a Comma node.
        NodePtr v = make(NodeKind::Var, next().pos);
        do {
            v->names.push_back(expect_identifier("a variable name"));
            skip_annotation();
            if (accept_punct("=")) {
                v->kids.push_back(assignment());
            } else {
                v->kids.push_back(nullptr);
            }
        } while (accept_punct(","));
        return done(std::move(v));
    }

    NodePtr if_statement() {
        // Always three children: condition, then-statement, and else-statement or null. An else
        // binds to the nearest if, because the inner statement call takes it first.
        NodePtr n = make(NodeKind::If, next().pos);
        expect_punct("(");
        n->kids.push_back(expression());
        expect_punct(")");
        n->kids.push_back(statement());
        if (is_keyword("else")) {
            next();
            n->kids.push_back(statement());
        } else {
            n->kids.push_back(nullptr);
        }
        return done(std::move(n));
    }

    NodePtr while_statement() {
        NodePtr n = make(NodeKind::While, next().pos);
        expect_punct("(");
        n->kids.push_back(expression());
        expect_punct(")");
        n->kids.push_back(statement());
        return done(std::move(n));
    }

    NodePtr do_statement() {
        NodePtr n = make(NodeKind::DoWhile, next().pos);
        n->kids.push_back(statement());
        if (!is_keyword("while")) fail(peek().pos, "expected 'while' after the body of 'do'");
        next();
        expect_punct("(");
        n->kids.push_back(expression());
        expect_punct(")");
        // The ';' after "do ... while (...)" is optional, so a following statement on the same
        // line is accepted.
        accept_punct(";");
        return done(std::move(n));
    }

    NodePtr for_statement() {
        const SourcePos pos = next().pos;
        expect_punct("(");
        // for (var k in o), for (k in o)
        const bool with_var = is_keyword("var");
        // Lookahead decides for-in without consuming anything. For "for (var k:a.b.T in o)" the
        // scan starts at index 2 (':'), jumps to 4 and 6 over the ". name" pairs, and finds "in"
        // at 8. Without var, no annotation is scanned.
        if (peek(with_var ? 1 : 0).kind == TokenKind::Identifier) {
            size_t name_at = with_var ? 1 : 0;
            size_t after = name_at + 1;
            // An annotation may sit between the name and "in" ("var k:String in o").
            if (with_var && is_punct(":", after)) {
                after += 2;
                while (is_punct(".", after)) after += 2;
            }
            if (is_keyword("in", after)) {
                NodePtr n = make(NodeKind::ForIn, pos);
                n->declares_var = with_var;
                if (with_var) next();
                n->text = next().text;
                skip_annotation();
                // This token is known to be "in" from the lookahead above.
                next();  // in
                n->kids.push_back(expression());
                expect_punct(")");
                n->kids.push_back(statement());
                return done(std::move(n));
            }
        }
        // Always four children: initializer (Var, ExprStmt or null), test, update, and body, with
        // each missing clause null.
        NodePtr n = make(NodeKind::For, pos);
        if (is_punct(";")) {
            n->kids.push_back(nullptr);
        } else if (with_var) {
            n->kids.push_back(var_list());
        } else {
            NodePtr e = make(NodeKind::ExprStmt, peek().pos);
            e->kids.push_back(expression());
            n->kids.push_back(done(std::move(e)));
        }
        expect_punct(";");
        n->kids.push_back(is_punct(";") ? nullptr : expression());
        expect_punct(";");
        n->kids.push_back(is_punct(")") ? nullptr : expression());
        expect_punct(")");
        n->kids.push_back(statement());
        return done(std::move(n));
    }

    NodePtr try_statement() {
        // Children are the try block, the catch block or null, and the finally block or null. The
        // caught name goes into text.
        NodePtr n = make(NodeKind::Try, next().pos);
        n->kids.push_back(block());
        if (is_keyword("catch")) {
            next();
            expect_punct("(");
            n->text = expect_identifier("the name of the caught value");
            skip_annotation();
            expect_punct(")");
            n->kids.push_back(block());
        } else {
            n->kids.push_back(nullptr);
        }
        if (is_keyword("finally")) {
            next();
            n->kids.push_back(block());
        } else {
            n->kids.push_back(nullptr);
        }
        if (!n->kids[1] && !n->kids[2]) fail(n->pos, "'try' needs 'catch' or 'finally'");
        return done(std::move(n));
    }

    NodePtr switch_statement() {
        NodePtr n = make(NodeKind::Switch, next().pos);
        expect_punct("(");
        n->kids.push_back(expression());
        expect_punct(")");
        expect_punct("{");
        bool has_default = false;
        while (!accept_punct("}")) {
            // Each Case holds its test, or null for default, followed by the statements up to the
            // next case, default or '}'.
            NodePtr c = make(NodeKind::Case, peek().pos);
            if (is_keyword("case")) {
                next();
                c->kids.push_back(expression());
            } else if (is_keyword("default")) {
                // Reported at the second default, since only one is allowed per switch.
                if (has_default) fail(peek().pos, "second 'default' in one switch");
                has_default = true;
                next();
                c->kids.push_back(nullptr);
            } else {
                fail(peek().pos, "expected 'case', 'default' or '}' but found " + describe(peek()));
            }
            expect_punct(":");
            while (!is_keyword("case") && !is_keyword("default") && !is_punct("}")) {
                if (peek().kind == TokenKind::End) fail(n->pos, "switch is not closed");
                c->kids.push_back(statement());
            }
            n->kids.push_back(done(std::move(c)));
        }
        return done(std::move(n));
    }

    NodePtr function(bool declaration) {
        // Parameter names go into names and body statements become direct children, with no Block
        // node. The name is optional, which is what lets function expressions be anonymous.
        NodePtr f = make(declaration ? NodeKind::FunctionDecl : NodeKind::Function, next().pos);
        if (peek().kind == TokenKind::Identifier) f->text = next().text;
        expect_punct("(");
        if (!is_punct(")")) {
            std::set<std::string> seen;
            do {
                std::string name = expect_identifier("a parameter name");
                // The repeated name is already consumed, so the error points at the token after
                // it.
                if (!seen.insert(name).second) fail(peek().pos, "parameter '" + name + "' is named twice");
                f->names.push_back(std::move(name));
                skip_annotation();
            } while (accept_punct(","));
        }
        expect_punct(")");
        skip_annotation();
        expect_punct("{");
        while (!is_punct("}")) {
            if (peek().kind == TokenKind::End) fail(f->pos, "function body is not closed");
            f->kids.push_back(statement());
        }
        next();
        return done(std::move(f));
    }

    // Expressions.

    NodePtr expression() {
        NodePtr left = assignment();
        // Comma is left-associative: "a, b, c" becomes Comma(Comma(a, b), c).
        while (is_punct(",")) {
            NodePtr c = make(NodeKind::Comma, next().pos);
            c->kids.push_back(std::move(left));
            c->kids.push_back(assignment());
            left = done(std::move(c));
        }
        return left;
    }

    NodePtr assignment() {
        Deeper guard(this);
        NodePtr target = conditional();
        if (!is_assign_op(peek())) return target;
        const Token& op = next();
        const NodeKind k = target->kind;
        // The target is checked only after it is parsed. Parentheses build no node, so "(a) = 1"
        // is accepted as an assignment to a.
        if (k != NodeKind::Identifier && k != NodeKind::Member && k != NodeKind::Index) {
            fail(op.pos, "the left side of '" + op.text + "' cannot be assigned to");
        }
        NodePtr n = make(NodeKind::Assign, op.pos);
        n->text = op.text;
        n->kids.push_back(std::move(target));
        // The recursive call makes assignment right-associative: "a = b = c" becomes Assign(a,
        // Assign(b, c)).
        n->kids.push_back(assignment());
        return done(std::move(n));
    }

    NodePtr conditional() {
        NodePtr c = binary(1);
        if (!is_punct("?")) return c;
        NodePtr n = make(NodeKind::Conditional, next().pos);
        n->kids.push_back(std::move(c));
        // Both branches are parsed by assignment, so "x ? a = 1 : b = 2" keeps each assignment
        // inside its branch.
        n->kids.push_back(assignment());
        expect_punct(":");
        n->kids.push_back(assignment());
        return done(std::move(n));
    }

    NodePtr binary(int min_precedence) {
        Deeper guard(this);
        NodePtr left = unary();
        while (true) {
            const int p = binary_precedence(peek());
            // The right operand is parsed with p + 1, so equal precedence groups to the left. In
            // "a - b - c", the inner binary(10) stops at the second '-' (9 < 10), and the outer
            // loop then builds (a - b) - c.
            if (p == 0 || p < min_precedence) return left;
            const Token& op = next();
            // The && and || operators get their own node kind, Logical, apart from the other
            // binary operators.
            NodePtr n = make(op.text == "&&" || op.text == "||" ? NodeKind::Logical : NodeKind::Binary, op.pos);
            n->text = op.text;
            n->kids.push_back(std::move(left));
            n->kids.push_back(binary(p + 1));
            left = done(std::move(n));
        }
    }

    NodePtr unary() {
        Deeper guard(this);
        const Token& t = peek();
        const bool op_punct =
            t.kind == TokenKind::Punct && (t.text == "!" || t.text == "~" || t.text == "-" || t.text == "+");
        const bool op_keyword =
            t.kind == TokenKind::Keyword && (t.text == "typeof" || t.text == "void" || t.text == "delete");
        if (op_punct || op_keyword) {
            next();
            NodePtr operand = unary();
            // A negative literal is one number, not a subtraction.
            if (t.text == "-" && operand->kind == NodeKind::Number) {
                // Folding is repeated for each sign: "- -2" folds to -2 and then to 2. Only a
                // Number operand is folded, so "-x" stays a Unary node.
                operand->number = -operand->number;
                operand->pos = t.pos;
                return operand;
            }
            // delete accepts only an operand that names a storage place.
            if (t.text == "delete" && operand->kind != NodeKind::Identifier && operand->kind != NodeKind::Member &&
                operand->kind != NodeKind::Index) {
                fail(t.pos, "'delete' needs a variable or a member");
            }
            NodePtr n = make(NodeKind::Unary, t.pos);
            n->text = t.text;
            n->kids.push_back(std::move(operand));
            return done(std::move(n));
        }
        if (t.kind == TokenKind::Punct && (t.text == "++" || t.text == "--")) {
            next();
            NodePtr target = unary();
            check_target(*target, t);
            NodePtr n = make(NodeKind::Prefix, t.pos);
            n->text = t.text;
            n->kids.push_back(std::move(target));
            return done(std::move(n));
        }
        NodePtr e = postfix_expression();
        // A postfix ++ or -- must be on the same line as its operand. So "a\n++b" parses as a
        // followed by the statement ++b.
        if ((is_punct("++") || is_punct("--")) && !peek().newline_before) {
            const Token& op = next();
            check_target(*e, op);
            NodePtr n = make(NodeKind::Postfix, op.pos);
            n->text = op.text;
            n->kids.push_back(std::move(e));
            return done(std::move(n));
        }
        return e;
    }

    // Shared by prefix and postfix increment and decrement, whose operands must name a storage
    // place.
    void check_target(const Node& target, const Token& op) {
        if (target.kind != NodeKind::Identifier && target.kind != NodeKind::Member && target.kind != NodeKind::Index) {
            fail(op.pos, "'" + op.text + "' needs a variable or a member");
        }
    }

    // Each argument is an assignment, so commas separate arguments. "f()" yields no arguments, and
    // a trailing comma is refused.
    std::vector<NodePtr> arguments() {
        std::vector<NodePtr> args;
        expect_punct("(");
        if (accept_punct(")")) return args;
        do {
            args.push_back(assignment());
        } while (accept_punct(","));
        expect_punct(")");
        return args;
    }

    // Member accesses, indexes and calls after a primary expression.
    NodePtr postfix_expression() {
        // The loop builds left to right: "a.b[c](d)" becomes Call(Index(Member(a, b), c), d). A
        // Call's first child is the callee, followed by its arguments.
        NodePtr e;
        if (is_keyword("new")) {
            e = new_expression();
        } else {
            e = primary();
        }
        while (true) {
            if (is_punct(".")) {
                NodePtr m = make(NodeKind::Member, next().pos);
                const Token& name = peek();
                // Keywords are allowed after '.', so a member may be named like a reserved word,
                // for example o.delete.
                if (name.kind != TokenKind::Identifier && name.kind != TokenKind::Keyword) {
                    fail(name.pos, "expected a member name but found " + describe(name));
                }
                m->text = next().text;
                m->kids.push_back(std::move(e));
                e = done(std::move(m));
            } else if (is_punct("[")) {
                NodePtr m = make(NodeKind::Index, next().pos);
                m->kids.push_back(std::move(e));
                m->kids.push_back(expression());
                expect_punct("]");
                e = done(std::move(m));
            } else if (is_punct("(")) {
                NodePtr c = make(NodeKind::Call, peek().pos);
                c->kids.push_back(std::move(e));
                for (auto& a : arguments()) c->kids.push_back(std::move(a));
                e = done(std::move(c));
            } else {
                return e;
            }
        }
    }

    // new Callee(args): the callee is a primary with member accesses, no calls.
    NodePtr new_expression() {
        Deeper guard(this);
        // The callee stops at the first '(', so in "new A.B(x).c" the arguments belong to the New
        // node, and the postfix loop then adds ".c". Here a member name must be an identifier, and
        // "new A" without parentheses gets no arguments.
        NodePtr n = make(NodeKind::New, next().pos);
        NodePtr callee = is_keyword("new") ? new_expression() : primary();
        while (true) {
            if (is_punct(".")) {
                NodePtr m = make(NodeKind::Member, next().pos);
                m->text = expect_identifier("a member name");
                m->kids.push_back(std::move(callee));
                callee = done(std::move(m));
            } else if (is_punct("[")) {
                NodePtr m = make(NodeKind::Index, next().pos);
                m->kids.push_back(std::move(callee));
                m->kids.push_back(expression());
                expect_punct("]");
                callee = done(std::move(m));
            } else {
                break;
            }
        }
        n->kids.push_back(std::move(callee));
        if (is_punct("(")) {
            for (auto& a : arguments()) n->kids.push_back(std::move(a));
        }
        return done(std::move(n));
    }

    NodePtr primary() {
        Deeper guard(this);
        // Leaves are returned without done and without a depth check of their own.
        const Token& t = peek();
        switch (t.kind) {
            case TokenKind::Number: {
                NodePtr n = make(NodeKind::Number, t.pos);
                n->number = next().number;
                return n;
            }
            case TokenKind::String: {
                NodePtr n = make(NodeKind::String, t.pos);
                n->text = next().text;
                return n;
            }
            case TokenKind::Identifier: {
                NodePtr n = make(NodeKind::Identifier, t.pos);
                n->text = next().text;
                return n;
            }
            case TokenKind::Keyword: {
                if (t.text == "true") return make(NodeKind::True, next().pos);
                if (t.text == "false") return make(NodeKind::False, next().pos);
                if (t.text == "null") return make(NodeKind::Null, next().pos);
                if (t.text == "undefined") return make(NodeKind::Undefined, next().pos);
                if (t.text == "this") return make(NodeKind::This, next().pos);
                if (t.text == "function") return function(false);
                if (t.text == "super") fail(t.pos, "'super' is not supported by this compiler");
                fail(t.pos, "unexpected '" + t.text + "'");
            }
            case TokenKind::Punct: {
                // Parentheses return the inner node unchanged, so they leave no trace in the tree
                // and add no depth.
                if (t.text == "(") {
                    next();
                    NodePtr e = expression();
                    expect_punct(")");
                    return e;
                }
                if (t.text == "[") return array_literal();
                if (t.text == "{") return object_literal();
                fail(t.pos, "unexpected '" + t.text + "'");
            }
            case TokenKind::End:
                fail(t.pos, "unexpected end of the file");
        }
        fail(t.pos, "unexpected token");
    }

    NodePtr array_literal() {
        // A trailing comma is accepted, so "[1, 2,]" has two children. A hole such as "[1,,2]"
        // fails, because assignment cannot start at ','.
        NodePtr a = make(NodeKind::ArrayLit, next().pos);
        while (!accept_punct("]")) {
            a->kids.push_back(assignment());
            if (!accept_punct(",")) {
                expect_punct("]");
                break;
            }
        }
        return done(std::move(a));
    }

    NodePtr object_literal() {
        // names and kids stay parallel: names[i] is the key whose value is kids[i]. Keys may be
        // identifiers, keywords, strings or numbers, and a trailing comma is accepted.
        NodePtr o = make(NodeKind::ObjectLit, next().pos);
        while (!accept_punct("}")) {
            const Token& key = peek();
            if (key.kind == TokenKind::Identifier || key.kind == TokenKind::Keyword || key.kind == TokenKind::String) {
                o->names.push_back(next().text);
            } else if (key.kind == TokenKind::Number) {
                o->names.push_back(number_key(next().number));
            } else {
                fail(key.pos, "expected a property name but found " + describe(key));
            }
            expect_punct(":");
            o->kids.push_back(assignment());
            if (!accept_punct(",")) {
                expect_punct("}");
                break;
            }
        }
        return done(std::move(o));
    }

    static std::string number_key(double v) {
        // Whole numbers below 1e15 print without a fraction, so 3 becomes "3". Other values use
        // %.15g, so 1.5 becomes "1.5" and 1e20 becomes "1e+20".
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.0f", v);
            return buf;
        }
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.15g", v);
        return buf;
    }

    // at_ is the cursor into toks_. nesting_ is the number of Deeper guards currently alive.
    const std::vector<Token>& toks_;
    size_t at_ = 0;
    uint32_t nesting_ = 0;
};

}  // namespace

NodePtr parse_program(const std::vector<Token>& tokens, ParseError* error) {
    // Refused here because Parser::peek requires at least one token. error must be non-null.
    if (tokens.empty()) {
        error->pos = SourcePos{};
        error->message = "no tokens";
        return nullptr;
    }
    Parser parser(tokens);
    try {
        // On success the caller owns the returned tree. On failure the partly built nodes are
        // freed by unwinding, and null is returned.
        return parser.program();
    } catch (const Failure& f) {
        error->pos = f.pos;
        error->message = f.message;
        return nullptr;
    }
}

}  // namespace ascript
