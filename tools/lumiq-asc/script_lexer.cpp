/*
 * Turns script source into a vector of tokens that always ends with one extra token at end of
 * input. Lexer walks the source byte by byte and tracks a line and column beside the byte index.
 * Its run loop skips whitespace and comments, notes whether a newline was crossed, then picks
 * identifier, number, string or punctuator scanning from the first byte. Strings come out with
 * their escapes decoded to UTF-8 and numbers as doubles. The first failure stops the scan and
 * writes its position and message to the LexError.
 */
#include "script_lexer.h"

#include <array>
#include <cstdlib>

#include "platform/utf.h"

namespace ascript {

namespace {

// Words here always lex as Keyword, never Identifier, including words such as class or super that
// the language has no construct for.
constexpr std::array<std::string_view, 36> kKeywords = {
    "var",        "function", "if",     "else",      "while",   "do",         "for",    "in",     "break",
    "continue",   "return",   "switch", "case",      "default", "new",        "this",   "typeof", "delete",
    "instanceof", "try",      "catch",  "finally",   "throw",   "true",       "false",  "null",   "undefined",
    "void",       "with",     "class",  "interface", "extends", "implements", "import", "super",  "dynamic",
};

// Longest first, so that the first match is the longest one.
constexpr std::array<std::string_view, 48> kPunctuators = {
    ">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=",
    "*=",   "/=",  "%=",  "&=",  "|=",  "^=",  "<<", ">>", "{",  "}",  "(",  ")",  "[",  "]",  ";",  ",",
    "<",    ">",   "+",   "-",   "*",   "/",   "%",  "&",  "|",  "^",  "!",  "~",  "?",  ":",  "=",  ".",
};

// Any byte from 0x80 up may start or continue a name, so UTF-8 sequences pass through identifiers
// without being decoded.
bool ident_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
}
bool ident_part(unsigned char c) { return ident_start(c) || (c >= '0' && c <= '9'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a byte that is not a hex digit; callers stop or fail on a negative result.
int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code points from 0x10000 up are split into a surrogate pair before conversion; for example
// 0x1F600 becomes 0xD83D and 0xDE00.
void put_code_point(std::string& out, uint32_t cp) {
    std::u16string units;
    if (cp >= 0x10000) {
        units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(cp));
    }
    out += platform::utf16_to_utf8(units);
}

// Every consumed byte goes through advance(), so the line and column in pos_ stay in step with at_
// and each token reports where it starts.
class Lexer {
public:
    Lexer(std::string_view src, std::vector<Token>* out, LexError* error) : src_(src), out_(out), error_(error) {}

    // At end of input a token with empty text is pushed as the end marker and true is returned.
    bool run() {
        bool newline = false;
        while (true) {
            if (!skip_space(&newline)) return false;
            Token t;
            t.pos = pos_;
            t.newline_before = newline;
            // Cleared here so the flag describes only the gap before this token.
            newline = false;
            if (at_ >= src_.size()) {
                out_->push_back(std::move(t));
                return true;
            }
            const auto c = static_cast<unsigned char>(src_[at_]);
            bool ok;
            if (ident_start(c)) {
                ok = identifier(&t);
            } else if (digit(c) ||
                       (c == '.' && at_ + 1 < src_.size() && digit(static_cast<unsigned char>(src_[at_ + 1])))) {
                // Reached for a digit or for a '.' followed by a digit, so '.5' is a number while
                // a lone '.' goes to punct.
                ok = number(&t);
            } else if (c == '"' || c == '\'') {
                ok = string(&t);
            } else {
                ok = punct(&t);
            }
            // On failure, tokens pushed before the error stay in the output.
            if (!ok) return false;
            out_->push_back(std::move(t));
        }
    }

private:
    bool fail(SourcePos at, std::string message) {
        error_->pos = at;
        error_->message = std::move(message);
        return false;
    }
    // Only '\n' starts a new line, so in CRLF text the '\r' counts as one column and line numbers
    // still come out right.
    void advance() {
        if (src_[at_] == '\n') {
            pos_.line += 1;
            pos_.column = 1;
        } else {
            pos_.column += 1;
        }
        at_ += 1;
    }
    // Past the end this returns '\0', which matches none of the characters the callers test for,
    // so lookahead needs no bounds check.
    char peek(size_t ahead = 0) const { return at_ + ahead < src_.size() ? src_[at_ + ahead] : '\0'; }

    // Returns false only for an unclosed block comment; newlines inside block comments also set
    // *newline, so a comment spanning lines counts as a line break before the next token.
    bool skip_space(bool* newline) {
        while (at_ < src_.size()) {
            const char c = src_[at_];
            if (c == '\n') {
                *newline = true;
                advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                while (at_ < src_.size() && src_[at_] != '\n') advance();
            } else if (c == '/' && peek(1) == '*') {
                const SourcePos start = pos_;
                advance();
                advance();
                while (true) {
                    if (at_ >= src_.size()) return fail(start, "comment is not closed");
                    if (src_[at_] == '*' && peek(1) == '/') {
                        advance();
                        advance();
                        break;
                    }
                    if (src_[at_] == '\n') *newline = true;
                    advance();
                }
            } else if (at_ == 0 && src_.substr(0, 3) == "\xEF\xBB\xBF") {
                // Checked only at index 0, so the mark is skipped once; the position jumps past
                // its three bytes without moving the column.
                at_ = 3;  // byte-order mark of a UTF-8 file
            } else {
                return true;
            }
        }
        return true;
    }

    bool identifier(Token* t) {
        const size_t start = at_;
        while (at_ < src_.size() && ident_part(static_cast<unsigned char>(src_[at_]))) advance();
        t->text = std::string(src_.substr(start, at_ - start));
        t->kind = is_keyword(t->text) ? TokenKind::Keyword : TokenKind::Identifier;
        return true;
    }

    // Hex digits are summed into a double one at a time, so 0x1F gives 1*16+15 = 31 and very long
    // hex literals lose precision instead of overflowing; decimal text goes to strtod.
    bool number(Token* t) {
        t->kind = TokenKind::Number;
        const size_t start = at_;
        if (src_[at_] == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            advance();
            advance();
            double v = 0;
            size_t digits = 0;
            while (at_ < src_.size() && hex_value(static_cast<unsigned char>(src_[at_])) >= 0) {
                v = v * 16 + hex_value(static_cast<unsigned char>(src_[at_]));
                advance();
                ++digits;
            }
            if (digits == 0) return fail(t->pos, "hexadecimal number without digits");
            t->number = v;
        } else {
            while (digit(static_cast<unsigned char>(peek()))) advance();
            // A fraction is read only when a digit follows the dot.
            if (peek() == '.' && digit(static_cast<unsigned char>(peek(1)))) {
                advance();
                while (digit(static_cast<unsigned char>(peek()))) advance();
            } else if (peek() == '.' && !ident_start(static_cast<unsigned char>(peek(1)))) {
                advance();  // "1." is a number; "1.toString" is not written in this language
            }
            // k counts the 'e' and an optional sign; a digit must follow them, so "1e" and "1e+"
            // fail while "2e3" gives 2000.
            if (peek() == 'e' || peek() == 'E') {
                size_t k = 1;
                if (peek(1) == '+' || peek(1) == '-') k = 2;
                if (!digit(static_cast<unsigned char>(peek(k)))) return fail(pos_, "exponent without digits");
                for (size_t i = 0; i < k; ++i) advance();
                while (digit(static_cast<unsigned char>(peek()))) advance();
            }
            const std::string text(src_.substr(start, at_ - start));
            // The text holds only the digits, dot and exponent scanned above, so strtod reads all
            // of it.
            t->number = std::strtod(text.c_str(), nullptr);
        }
        // Applies to both forms, so "12px" fails, and so does "0x1G" because 'G' ends the hex
        // digits and then starts a name.
        if (ident_start(static_cast<unsigned char>(peek()))) return fail(pos_, "letter directly after a number");
        // The token text keeps the source spelling, while number holds the value.
        t->text = std::string(src_.substr(start, at_ - start));
        return true;
    }

    // Reads exactly count digits; "\x4" followed by a quote fails at the quote.
    bool hex_digits(size_t count, uint32_t* value) {
        uint32_t v = 0;
        for (size_t i = 0; i < count; ++i) {
            const int h = hex_value(static_cast<unsigned char>(peek()));
            if (h < 0) return fail(pos_, "bad hexadecimal escape");
            v = v * 16 + static_cast<uint32_t>(h);
            advance();
        }
        *value = v;
        return true;
    }

    // Unescaped bytes are copied unchanged, so UTF-8 in the source stays UTF-8 in the text;
    // escapes are decoded into the same buffer.
    bool string(Token* t) {
        t->kind = TokenKind::String;
        const char quote = src_[at_];
        advance();
        std::string out;
        while (true) {
            // A raw newline cannot appear inside a string; only a backslash directly before it
            // continues the line.
            if (at_ >= src_.size() || src_[at_] == '\n') return fail(t->pos, "string is not closed on its line");
            const char c = src_[at_];
            if (c == quote) {
                advance();
                break;
            }
            if (c == '\0') return fail(pos_, "zero character inside a string");
            if (c != '\\') {
                out.push_back(c);
                advance();
                continue;
            }
            const SourcePos escape_at = pos_;
            advance();
            if (at_ >= src_.size()) return fail(t->pos, "string is not closed");
            const char e = src_[at_];
            uint32_t cp = 0;
            switch (e) {
                case 'n':
                    out.push_back('\n');
                    advance();
                    break;
                case 't':
                    out.push_back('\t');
                    advance();
                    break;
                case 'r':
                    out.push_back('\r');
                    advance();
                    break;
                case 'b':
                    out.push_back('\b');
                    advance();
                    break;
                case 'f':
                    out.push_back('\f');
                    advance();
                    break;
                case 'v':
                    out.push_back('\v');
                    advance();
                    break;
                case 'x':
                    advance();
                    if (!hex_digits(2, &cp)) return false;
                    if (cp == 0) return fail(escape_at, "zero character inside a string");
                    put_code_point(out, cp);
                    break;
                case 'u': {
                    advance();
                    if (!hex_digits(4, &cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
                        advance();
                        advance();
                        uint32_t low = 0;
                        if (!hex_digits(4, &low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return fail(escape_at, "unpaired surrogate escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
                        return fail(escape_at, "unpaired surrogate escape");
                    }
                    if (cp == 0) return fail(escape_at, "zero character inside a string");
                    put_code_point(out, cp);
                    break;
                }
                // Backslash followed by newline drops both, so the string continues on the next
                // line.
                case '\n':
                    advance();
                    break;  // line continuation
                default:
                    // \0 followed by a digit falls through to the default, which keeps the
                    // character itself, so "\01" becomes "01".
                    if (e == '0' && !digit(static_cast<unsigned char>(peek(1)))) {
                        return fail(escape_at, "zero character inside a string");
                    }
                    out.push_back(e);  // \\, \', \" and any other character stand for themselves
                    advance();
                    break;
            }
        }
        t->text = std::move(out);
        return true;
    }

    // Tries the table in order, so ">>>=" wins over ">>" and ">"; substr shortens near the end of
    // input, so longer entries simply fail to match there.
    bool punct(Token* t) {
        for (std::string_view p : kPunctuators) {
            if (src_.substr(at_, p.size()) == p) {
                for (size_t i = 0; i < p.size(); ++i) advance();
                t->kind = TokenKind::Punct;
                t->text = std::string(p);
                return true;
            }
        }
        const auto c = static_cast<unsigned char>(src_[at_]);
        if (c == '#') return fail(pos_, "directive is not understood here (only the content builder reads #initclip)");
        // Printable ASCII is shown as itself and any other byte as hex, so byte 0xC3 appears as
        // '0xC3'.
        char shown[8];
        if (c >= 0x20 && c < 0x7F) {
            shown[0] = static_cast<char>(c);
            shown[1] = '\0';
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            shown[0] = '0';
            shown[1] = 'x';
            shown[2] = kHex[c >> 4];
            shown[3] = kHex[c & 15];
            shown[4] = '\0';
        }
        return fail(pos_, std::string("unexpected character '") + shown + "'");
    }

    // A view only: the source text must outlive the lexer.
    std::string_view src_;
    std::vector<Token>* out_;
    LexError* error_;
    // Byte index of the next unread character.
    size_t at_ = 0;
    // Line and column of the byte at at_, moved only by advance().
    SourcePos pos_;
};

}  // namespace

// Case-sensitive linear scan over the keyword table.
bool is_keyword(std::string_view word) {
    for (std::string_view k : kKeywords) {
        if (k == word) return true;
    }
    return false;
}

// Clears the vector first, so after a failure it holds only the tokens before the error.
bool lex_source(std::string_view source, std::vector<Token>* tokens, LexError* error) {
    tokens->clear();
    Lexer lexer(source, tokens, error);
    return lexer.run();
}

}  // namespace ascript
