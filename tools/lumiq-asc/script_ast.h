// The syntax tree of a compiled script. One node type; what its children mean depends on its kind
// (listed beside each kind). The parser bounds the tree's depth, so walking it recursively is safe
// whatever the source says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script_lexer.h"

namespace ascript {

enum class NodeKind : uint8_t {
    // Expressions.
    Number,  // number
    String,  // text
    True,
    False,
    Null,
    Undefined,
    Identifier,  // text = name
    This,
    ArrayLit,     // kids = elements
    ObjectLit,    // names = keys, kids = values
    Function,     // text = name (may be empty), names = parameters, kids = body statements
    Member,       // kids[0] = object, text = name
    Index,        // kids[0] = object, kids[1] = key
    Call,         // kids[0] = callee, kids[1..] = arguments
    New,          // kids[0] = constructor expression, kids[1..] = arguments
    Unary,        // text = "!", "~", "-", "+", "typeof", "void", "delete"; kids[0]
    Prefix,       // text = "++" or "--"; kids[0] = target
    Postfix,      // text = "++" or "--"; kids[0] = target
    Binary,       // text = operator; kids[0], kids[1]
    Logical,      // text = "&&" or "||"; kids[0], kids[1]
    Conditional,  // kids = condition, then, else
    Assign,       // text = "=", "+=", ...; kids[0] = target, kids[1] = value
    Comma,        // kids[0], kids[1]
    // Statements.
    Program,   // kids = statements
    Block,     // kids = statements
    Var,       // names = variables, kids = initial values (null where none)
    ExprStmt,  // kids[0]
    If,        // kids = condition, then, else (null when none)
    While,     // kids = condition, body
    DoWhile,   // kids = body, condition
    For,       // kids = init (Var, ExprStmt or null), condition (or null), update (or null), body
    ForIn,     // text = variable, declares_var; kids = object, body
    Break,
    Continue,
    Return,        // kids[0] = value or null
    Throw,         // kids[0]
    Try,           // kids = try block, catch block (or null), finally block (or null); text = catch name
    Switch,        // kids[0] = discriminant, kids[1..] = Case nodes
    Case,          // kids[0] = test (null for default), kids[1..] = statements
    FunctionDecl,  // as Function, with a name
    With,          // kids = object, body
    Empty,
};

struct Node {
    NodeKind kind;
    SourcePos pos;
    std::string text;
    double number = 0;
    bool declares_var = false;
    uint32_t depth = 1;  // 1 + the deepest child
    std::vector<std::string> names;
    std::vector<std::unique_ptr<Node>> kids;

    Node(NodeKind k, SourcePos p) : kind(k), pos(p) {}
};

using NodePtr = std::unique_ptr<Node>;

}  // namespace ascript
