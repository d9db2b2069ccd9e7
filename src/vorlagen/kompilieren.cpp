// The template compiler: a lexer that splits the text into data and tag tokens, and a
// recursive-descent parser with Jinja's operator precedence.
//
// Invariants: every node carries the line of the token it starts at; nesting (expressions and
// statements together) is limited to `MAX_TIEFE`, so no input can exhaust the stack; filters
// and tests are resolved against the environment here, so an unknown one is a compile error.
// Inside the compiler a syntax error unwinds by exception (`Syntaxabbruch`); it never leaves
// `kompilieren`, which returns it as a value.
#include "vorlagen/unicode_text.hpp"
#include "vorlagen/vorlage.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstring>

namespace zuq::vorlagen::intern {

namespace {

// Limits the counter that `Parser::Tiefe` raises, not the visible nesting. One pair of parentheses
// costs three steps (`ausdruck`, `unaer`, `primaer`), so a top-level `{{ }}` takes 165 nested
// pairs (1 + 3 * 166 = 499) and fails at 166.
constexpr int MAX_TIEFE = 500;

// Token kinds. Integer literals are `Ganz` when they fit the signed 64-bit type and `Natuerlich`
// when they need the unsigned one. Keywords have no kind of their own; they are `Name` tokens that
// the parser compares by text.
enum class T : std::uint8_t {
    Daten,
    VarAnfang,
    VarEnde,
    BlockAnfang,
    BlockEnde,
    Name,
    Text,
    Ganz,
    Natuerlich,
    Gleit,
    Op,
    Ende
};

// `text` holds the name, the operator, the data or the string with its escapes resolved; for
// numbers it is the source spelling. Of the three number fields, the one matching `typ` is to be
// read. Tag markers and the end token have an empty text.
struct Token {
    T typ;
    std::string text;
    std::uint32_t zeile;
    std::int64_t ganz = 0;
    std::uint64_t natuerlich = 0;
    double gleit = 0;
};

// Carries the error from any depth of the lexer or parser to the one handler in `kompilieren`.
struct Syntaxabbruch {
    Fehler fehler;
};

// Fills in kind, message and line. The template name and the source excerpt are added in
// `kompilieren`, where both are known.
[[noreturn]] void syntaxfehler(std::uint32_t zeile, std::string detail) {
    Fehler f{FehlerArt::Syntax, std::move(detail)};
    f.zeile = zeile;
    throw Syntaxabbruch{std::move(f)};
}

// White space between the tokens of a tag, ASCII alone. Trimming at a "-" uses the wider Unicode
// test instead.
bool ist_leer(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
// Identifiers are plain ASCII; a letter such as "ä" outside a string ends up in the "unexpected
// character" error.
bool ist_namensanfang(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ist_ziffer(char c) {
    return c >= '0' && c <= '9';
}

std::string_view tokenname(const Token &t) {
    switch (t.typ) {
    case T::Daten:
        return "template data";
    case T::VarAnfang:
        return "`{{`";
    case T::VarEnde:
        return "end of variable block";
    case T::BlockAnfang:
        return "`{%`";
    case T::BlockEnde:
        return "end of block";
    case T::Name:
        return "identifier";
    case T::Text:
        return "string";
    case T::Ganz:
    case T::Natuerlich:
    case T::Gleit:
        return "number";
    case T::Op:
        return "operator";
    case T::Ende:
        return "end of input";
    }
    return "token";
}

// Names and operators are quoted as written, because their text helps in a message. Other tokens
// are described by kind, which keeps long data or strings out of it.
std::string beschreibung(const Token &t) {
    if (t.typ == T::Name || t.typ == T::Op)
        return fmt::format("`{}`", t.text);
    return std::string(tokenname(t));
}

// ---------------------------------------------------------------------------------------------
// Lexer

class Lexer {
public:
    // Keeps a view of the source, so the text has to outlive the lexer. The tokens own their
    // strings and do not depend on it.
    explicit Lexer(std::string_view q) : q_(q) {}

    // Alternates between data and tags until the text is used up. The closing `Ende` token is
    // added even for empty input, and the parser relies on it. The token vector is moved out, so
    // this can be called once per lexer.
    std::vector<Token> alle() {
        while (pos_ < q_.size())
            daten_und_tag();
        tokens_.push_back({T::Ende, "", zeile_});
        return std::move(tokens_);
    }

private:
    std::string_view q_;
    std::size_t pos_ = 0;
    std::uint32_t zeile_ = 1;
    bool links_kuerzen_ = false; // the previous tag ended with "-": strip leading white space
    std::vector<Token> tokens_;

    // Moves forward and counts line ends on the way. `pos_` is advanced nowhere else, which keeps
    // `zeile_` in step with it; it stops at the end of the text.
    void vor(std::size_t n) {
        for (std::size_t i = 0; i < n && pos_ < q_.size(); ++i) {
            if (q_[pos_] == '\n')
                ++zeile_;
            ++pos_;
        }
    }

    // A "-" at a tag removes all white space next to it, Unicode white space included.
    void daten_ausgeben(std::string_view d, std::uint32_t zeile, bool rechts_kuerzen) {
        auto n = static_cast<std::int32_t>(d.size());
        if (links_kuerzen_) {
            std::int32_t i = 0;
            while (i < n) {
                std::int32_t j = i;
                UChar32 c;
                // Decodes one character and moves `j` behind it. `c` is negative for malformed
                // UTF-8, which ends the trimming, so such bytes stay in the output.
                U8_NEXT(d.data(), j, n, c);
                if (c < 0 || !text::ist_leerzeichen(static_cast<char32_t>(c)))
                    break;
                i = j;
            }
            d.remove_prefix(static_cast<std::size_t>(i));
            // The right-hand trimming below starts from this length and needs the shortened one.
            n = static_cast<std::int32_t>(d.size());
            // The request holds for the data directly after the tag. It is cleared even if that
            // data is empty, so it does not carry over to a later piece.
            links_kuerzen_ = false;
        }
        if (rechts_kuerzen) {
            std::int32_t e = n;
            while (e > 0) {
                std::int32_t j = e;
                UChar32 c;
                // Steps `j` back to the start of the character that ends at `e`, so a multi-byte
                // space is removed as a whole.
                U8_PREV(d.data(), 0, j, c);
                if (c < 0 || !text::ist_leerzeichen(static_cast<char32_t>(c)))
                    break;
                e = j;
            }
            d = d.substr(0, static_cast<std::size_t>(e));
        }
        // Two adjacent tags, or data that was trimmed away, leave no token.
        if (!d.empty())
            tokens_.push_back({T::Daten, std::string(d), zeile});
    }

    // Handles one stretch of data and the tag after it, if there is one. `start` and `zeile` are
    // taken first because the token must carry the line on which the data begins.
    void daten_und_tag() {
        std::size_t start = pos_;
        std::uint32_t zeile = zeile_;
        std::size_t p = pos_;
        while (true) {
            p = q_.find('{', p);
            // No further brace, or one as the very last character, which cannot open a tag: the
            // rest is data.
            if (p == std::string_view::npos || p + 1 >= q_.size()) {
                daten_ausgeben(q_.substr(start), zeile, false);
                vor(q_.size() - pos_);
                return;
            }
            char c = q_[p + 1];
            if (c == '{' || c == '%' || c == '#')
                break;
            // A brace followed by something else, as in "a { b", is ordinary data; the search goes
            // on behind it.
            ++p;
        }
        // The sign behind the opening marker concerns the data before the tag, so it has to be
        // looked up before that data is emitted.
        bool minus = p + 2 < q_.size() && q_[p + 2] == '-';
        daten_ausgeben(q_.substr(start, p - start), zeile, minus);
        vor(p - pos_);
        char art = q_[pos_ + 1];
        vor(2);
        // The sign is now skipped; otherwise the tag would begin with a minus or plus operator. A
        // "+" has no effect on the data.
        if (pos_ < q_.size() && (q_[pos_] == '-' || q_[pos_] == '+'))
            vor(1);
        if (art == '#') {
            kommentar();
        } else if (art == '{') {
            std::size_t anfang = tokens_.size();
            tokens_.push_back({T::VarAnfang, "", zeile_});
            tag_inhalt("}}");
            (void)anfang;
        } else {
            std::size_t anfang = tokens_.size();
            tokens_.push_back({T::BlockAnfang, "", zeile_});
            tag_inhalt("%}");
            // Exactly three tokens, the marker, the name and the end marker, mean a plain `{% raw
            // %}`. They are dropped again and the following text is read without looking for tags.
            // With anything more inside the tag, the tokens stay for the parser.
            if (tokens_.size() == anfang + 3 && tokens_[anfang + 1].typ == T::Name &&
                tokens_[anfang + 1].text == "raw") {
                tokens_.resize(anfang);
                roh();
            }
        }
    }

    void kommentar() {
        std::uint32_t zeile = zeile_;
        auto e = q_.find("#}", pos_);
        if (e == std::string_view::npos)
            syntaxfehler(zeile, "unexpected end of comment");
        // In `{#-#}` the one sign belongs to the opening marker and is already consumed, so `e ==
        // pos_` and it does not count a second time as a sign at the end.
        links_kuerzen_ = e > pos_ && q_[e - 1] == '-';
        vor(e + 2 - pos_);
    }

    // Everything up to "{% endraw %}" is data, tags and all.
    void roh() {
        std::uint32_t zeile = zeile_;
        // A separate search position: `pos_` stays at the beginning of the raw text until the end
        // tag is found, since everything in between becomes one data token.
        std::size_t such = pos_;
        while (true) {
            auto p = q_.find("{%", such);
            if (p == std::string_view::npos)
                syntaxfehler(zeile, "unexpected end of raw block");
            std::size_t i = p + 2;
            bool minus_vorn = i < q_.size() && q_[i] == '-';
            if (i < q_.size() && (q_[i] == '-' || q_[i] == '+'))
                ++i;
            while (i < q_.size() && ist_leer(q_[i]))
                ++i;
            // Matches the end tag by hand, because the raw text may contain things that are not
            // valid tokens. A longer word such as "endrawing" fails the check for the end marker
            // below and remains data.
            if (q_.substr(i, 6) == "endraw") {
                i += 6;
                while (i < q_.size() && ist_leer(q_[i]))
                    ++i;
                bool minus_hinten = i < q_.size() && q_[i] == '-';
                if (minus_hinten)
                    ++i;
                if (q_.substr(i, 2) == "%}") {
                    // `links_kuerzen_` may still be set from `-%}` on the opening raw tag and is
                    // applied here to the raw text.
                    daten_ausgeben(q_.substr(pos_, p - pos_), zeile, minus_vorn);
                    vor(i + 2 - pos_);
                    // Has to come after `daten_ausgeben`: set earlier, it would trim the raw text
                    // itself instead of the data behind the end tag.
                    links_kuerzen_ = minus_hinten;
                    return;
                }
            }
            // Some other tag inside the raw text: go on searching behind its marker.
            such = p + 2;
        }
    }

    // Splits the inside of a tag into tokens up to and including the end marker `ende`. An
    // unclosed tag is reported at the line where its content starts, not at the end of the file.
    void tag_inhalt(std::string_view ende) {
        T ende_typ = ende == "}}" ? T::VarEnde : T::BlockEnde;
        std::uint32_t anfangszeile = zeile_;
        // Open brackets: "}}" closing a map inside a map literal does not end the tag.
        std::string offen;
        while (true) {
            while (pos_ < q_.size() && ist_leer(q_[pos_]))
                vor(1);
            if (pos_ >= q_.size())
                syntaxfehler(anfangszeile, "unexpected end of input, tag not closed");
            std::string_view rest = q_.substr(pos_);
            if (!offen.empty()) {
                // only operators and operands; the end marker cannot stand here
            } else if ((rest[0] == '-' || rest[0] == '+') && rest.substr(1, 2) == ende) {
                // A sign directly before the end marker controls trimming. This test comes before
                // the operators, which would otherwise take the "-" of `-}}` for a minus.
                links_kuerzen_ = rest[0] == '-';
                tokens_.push_back({ende_typ, "", zeile_});
                vor(3);
                return;
            }
            if (offen.empty() && rest.substr(0, 2) == ende) {
                // A tag without a "-" at its end leaves the data behind it alone.
                links_kuerzen_ = false;
                tokens_.push_back({ende_typ, "", zeile_});
                vor(2);
                return;
            }
            char c = rest[0];
            if (ist_namensanfang(c)) {
                std::size_t n = 1;
                while (n < rest.size() && (ist_namensanfang(rest[n]) || ist_ziffer(rest[n])))
                    ++n;
                tokens_.push_back({T::Name, std::string(rest.substr(0, n)), zeile_});
                vor(n);
            } else if (ist_ziffer(c)) {
                zahl(rest);
            } else if (c == '"' || c == '\'') {
                text_literal(rest);
            } else {
                static constexpr std::string_view zwei[] = {"==", "!=", "<=", ">=", "//", "**"};
                std::string_view op;
                // Two-character operators take precedence over single ones; otherwise "<=" would
                // become "<" and "=".
                for (auto z : zwei) {
                    if (rest.substr(0, 2) == z)
                        op = z;
                }
                if (op.empty()) {
                    // `strchr` also finds the terminating zero of the list, so a NUL byte in the
                    // template needs its own test to be rejected.
                    if (std::strchr("+-*/%~()[]{},.:|=<>", c) == nullptr || c == 0) {
                        syntaxfehler(zeile_, fmt::format("unexpected character `{}`", rest.substr(0, 1)));
                    }
                    op = rest.substr(0, 1);
                }
                // Worked example: in `{{ {"a": {}} }}` the stack grows to "{{", the next two
                // closing braces empty it as single operators, and the final "}}" is then seen
                // with an empty stack and ends the tag.
                if (op == "(" || op == "[" || op == "{") {
                    offen += op[0];
                } else if (op == ")" || op == "]" || op == "}") {
                    // Wrongly paired brackets are caught here, at the bracket itself, before the
                    // parser runs.
                    char erwartet = op == ")" ? '(' : op == "]" ? '[' : '{';
                    if (offen.empty() || offen.back() != erwartet) {
                        syntaxfehler(zeile_, fmt::format("unexpected `{}`", op));
                    }
                    offen.pop_back();
                }
                tokens_.push_back({T::Op, std::string(op), zeile_});
                vor(op.size());
            }
        }
    }

    // Reads a number that begins at `rest`. `n` counts the source characters, while `ziffern`
    // collects the same number without underscores for conversion, so the two lengths can differ.
    void zahl(std::string_view rest) {
        std::size_t n = 0;
        bool gleit = false;
        std::string ziffern;
        // An underscore is accepted just in front of another digit: "1_000" gives "1000", while in
        // "1_" the number ends after the 1.
        auto ziffernfolge = [&] {
            while (n < rest.size() &&
                   (ist_ziffer(rest[n]) || (rest[n] == '_' && n + 1 < rest.size() && ist_ziffer(rest[n + 1])))) {
                if (rest[n] != '_')
                    ziffern += rest[n];
                ++n;
            }
        };
        ziffernfolge();
        // A point belongs to the number only with a digit behind it; in "1.x" it is left over as
        // an operator.
        if (n + 1 < rest.size() && rest[n] == '.' && ist_ziffer(rest[n + 1])) {
            gleit = true;
            ziffern += '.';
            ++n;
            ziffernfolge();
        }
        if (n < rest.size() && (rest[n] == 'e' || rest[n] == 'E')) {
            // Looks ahead with `m` and leaves `n` alone until a digit confirms the exponent. In
            // "2else" the number is therefore 2, and "else" follows as a name.
            std::size_t m = n + 1;
            if (m < rest.size() && (rest[m] == '+' || rest[m] == '-'))
                ++m;
            if (m < rest.size() && ist_ziffer(rest[m])) {
                gleit = true;
                ziffern += 'e';
                ziffern += rest.substr(n + 1, m - n - 1);
                n = m;
                ziffernfolge();
            }
        }
        Token t{T::Ganz, std::string(rest.substr(0, n)), zeile_};
        const char *a = ziffern.data();
        const char *e = a + ziffern.size();
        if (!gleit) {
            // Tries the narrowest type first: 9223372036854775807 is still `Ganz`,
            // 9223372036854775808 becomes `Natuerlich`, and 18446744073709551616 fits neither and
            // is converted as a floating-point number.
            if (std::from_chars(a, e, t.ganz).ec == std::errc{}) {
                t.typ = T::Ganz;
            } else if (std::from_chars(a, e, t.natuerlich).ec == std::errc{}) {
                t.typ = T::Natuerlich;
            } else {
                gleit = true;
            }
        }
        if (gleit) {
            t.typ = T::Gleit;
            auto r = std::from_chars(a, e, t.gleit);
            if (r.ec == std::errc::result_out_of_range)
                t.gleit = HUGE_VAL;
            else if (r.ec != std::errc{})
                syntaxfehler(zeile_, "invalid number");
        }
        tokens_.push_back(std::move(t));
        vor(n);
    }

    // Reads a string in either kind of quote; the other kind may appear inside unescaped. It may
    // span lines, and `zeile` keeps the line of the opening quote for the token and for the error.
    void text_literal(std::string_view rest) {
        char q = rest[0];
        std::string s;
        std::uint32_t zeile = zeile_;
        std::size_t n = 1;
        while (true) {
            if (n >= rest.size())
                syntaxfehler(zeile, "unexpected end of string");
            char c = rest[n];
            if (c == q)
                break;
            // Consumes the backslash and its partner together, so an escaped quote does not end
            // the string and the second half of a double backslash escapes nothing.
            if (c == '\\' && n + 1 < rest.size()) {
                char e = rest[n + 1];
                n += 2;
                switch (e) {
                case 'n':
                    s += '\n';
                    break;
                case 't':
                    s += '\t';
                    break;
                case 'r':
                    s += '\r';
                    break;
                case '\\':
                    s += '\\';
                    break;
                case '\'':
                    s += '\'';
                    break;
                case '"':
                    s += '"';
                    break;
                // An unknown escape keeps its backslash: `\d` stays `\d`, which suits regular
                // expressions.
                default:
                    s += '\\';
                    s += e;
                }
                continue;
            }
            s += c;
            ++n;
        }
        tokens_.push_back({T::Text, std::move(s), zeile});
        // `n` stands on the closing quote, hence the extra step. `vor` also counts any line ends
        // inside the string.
        vor(n + 1);
    }
};

// ---------------------------------------------------------------------------------------------
// Parser

using AP = std::unique_ptr<Ausdruck>;

// Walks the tokens once with one token of lookahead. Each level of precedence is a method that
// calls the next tighter one: `ausdruck`, `oder`, `und`, `nicht`, `vergleich`, `plusminus`,
// `verkettung`, `mal`, `potenz`, `unaer`, and at the bottom `primaer` with its suffixes.
// Statements call `rumpf` for their bodies, which calls `anweisung` again.
class Parser {
public:
    // The token vector must end with `Ende`, as `Lexer::alle` delivers it; the access methods
    // below count on at least one token being there.
    Parser(const Umgebung &u, std::vector<Token> t, Vorlage &v) : u_(u), t_(std::move(t)), v_(v) {}

    void vorlage() {
        v_.rumpf = rumpf({}); // stops only at the end of input
    }

private:
    const Umgebung &u_;
    std::vector<Token> t_;
    Vorlage &v_;
    std::size_t i_ = 0;
    int tiefe_ = 0;
    std::vector<std::string> offene_bloecke_;

    // Raises the shared counter for as long as the guard lives, so each return path and each
    // exception lowers it again. If the constructor itself throws, its destructor does not run and
    // the counter stays raised, which no longer matters because the parse is over.
    struct Tiefe {
        int &t;
        Tiefe(int &x, std::uint32_t zeile) : t(x) {
            if (++t > MAX_TIEFE)
                syntaxfehler(zeile, "template nested too deeply");
        }
        ~Tiefe() { --t; }
    };

    // The token vector is not changed after construction, so references returned here and by
    // `nehmen` stay valid while parsing moves on.
    const Token &jetzt() const { return t_[i_]; }
    // Near the end this yields the `Ende` token instead of reading past the vector.
    const Token &naechstes() const { return t_[std::min(i_ + 1, t_.size() - 1)]; }
    // Returns the current token and moves on. At `Ende` the position stays where it is, so further
    // calls return `Ende` again.
    const Token &nehmen() {
        const Token &t = t_[i_];
        if (i_ + 1 < t_.size())
            ++i_;
        return t;
    }
    // Checks the kind as well as the text, so a string literal "(" is not mistaken for a
    // parenthesis.
    bool ist_op(std::string_view op) const { return jetzt().typ == T::Op && jetzt().text == op; }
    bool ist_name(std::string_view n) const { return jetzt().typ == T::Name && jetzt().text == n; }
    // Consumes the operator if it is next and otherwise changes nothing, which makes it usable for
    // optional parts and as a loop condition.
    bool op_nehmen(std::string_view op) {
        if (!ist_op(op))
            return false;
        nehmen();
        return true;
    }
    bool name_nehmen(std::string_view n) {
        if (!ist_name(n))
            return false;
        nehmen();
        return true;
    }
    // Reports the current token as the unexpected one, so it must be called before that token is
    // consumed.
    [[noreturn]] void erwartet(std::string_view was) {
        syntaxfehler(jetzt().zeile, fmt::format("unexpected {}, expected {}", beschreibung(jetzt()), was));
    }
    void op_erwarten(std::string_view op) {
        if (!op_nehmen(op))
            erwartet(fmt::format("`{}`", op));
    }
    void block_ende() {
        if (jetzt().typ != T::BlockEnde)
            erwartet("end of block");
        nehmen();
    }
    std::string name_erwarten() {
        if (jetzt().typ != T::Name)
            erwartet("identifier");
        return nehmen().text;
    }

    AP knoten(AusdruckArt art, std::uint32_t zeile) {
        auto a = std::make_unique<Ausdruck>();
        a->art = art;
        a->zeile = zeile;
        return a;
    }

    // -- statements ---------------------------------------------------------------------------

    // Parses until the end of input or a block tag whose keyword is in `ende` (not consumed:
    // `jetzt()` is then the `{%`).
    Rumpf rumpf(std::initializer_list<std::string_view> ende) {
        // Counts statement nesting on the same counter as expressions, so a deep expression inside
        // deep blocks is limited by their sum.
        Tiefe tiefe(tiefe_, jetzt().zeile);
        Rumpf r;
        while (true) {
            const Token &t = jetzt();
            switch (t.typ) {
            case T::Ende:
                // A non-empty `ende` means that an enclosing statement is still waiting for its
                // end tag.
                if (ende.size() != 0) {
                    syntaxfehler(t.zeile,
                                 fmt::format("unexpected end of input, expected end of block `{}`", *ende.begin()));
                }
                return r;
            case T::Daten: {
                Anweisung a;
                a.art = AnweisungArt::Text;
                a.zeile = t.zeile;
                a.text = t.text;
                nehmen();
                r.push_back(std::move(a));
                break;
            }
            case T::VarAnfang: {
                Anweisung a;
                a.art = AnweisungArt::Ausgabe;
                a.zeile = t.zeile;
                nehmen();
                a.a = ausdruck();
                if (jetzt().typ != T::VarEnde)
                    erwartet("end of variable block");
                nehmen();
                r.push_back(std::move(a));
                break;
            }
            case T::BlockAnfang: {
                // Looks at the keyword without consuming the marker, because the caller expects to
                // find both if this tag ends its body.
                const Token &kw = naechstes();
                if (kw.typ != T::Name) {
                    // Moves past the marker first, so the message describes the token that stands
                    // where the keyword should be.
                    nehmen();
                    erwartet("statement");
                }
                // Must come before the general test for end tags: "else" and "elif" are end tags
                // too, but welcome when the enclosing statement lists them.
                for (auto e : ende) {
                    if (kw.text == e)
                        return r;
                }
                // An end tag that belongs to some other statement, such as `endfor` inside an
                // `if`. Caught here, it gets a message naming what was expected rather than
                // "unknown statement".
                if (ist_end_tag(kw.text)) {
                    if (ende.size() == 0) {
                        syntaxfehler(kw.zeile, fmt::format("unexpected end of block `{}`", kw.text));
                    }
                    syntaxfehler(kw.zeile, fmt::format("unexpected `{}`, expected `{}`", kw.text, *ende.begin()));
                }
                nehmen();
                r.push_back(anweisung());
                break;
            }
            default:
                erwartet("template data");
            }
        }
    }

    static bool ist_end_tag(std::string_view n) { return n.starts_with("end") || n == "else" || n == "elif"; }

    // After `{%` and the keyword `wort` of the end tag: consumes both and the optional name.
    void end_tag(std::string_view wort, std::string_view name = {}) {
        nehmen(); // {%
        if (!name_nehmen(wort))
            erwartet(fmt::format("`{}`", wort));
        // A name after the end tag is accepted just where the caller passes one, as for `endblock`
        // and `endmacro`, and must then match. Elsewhere it runs into the error of `block_ende`.
        if (!name.empty() && jetzt().typ == T::Name) {
            if (jetzt().text != name)
                syntaxfehler(jetzt().zeile, fmt::format("mismatching name on end tag: `{}`", jetzt().text));
            nehmen();
        }
        block_ende();
    }

    // Expects the marker to be consumed and the keyword to be the current token, as `rumpf` has
    // checked. Parses the whole statement including its body and end tag.
    Anweisung anweisung() {
        const Token &kw = nehmen();
        std::uint32_t zeile = kw.zeile;
        std::string w = kw.text;
        Anweisung a;
        a.art = AnweisungArt::Text;
        a.zeile = zeile;
        if (w == "if") {
            a.art = AnweisungArt::Wenn;
            auto bed = ausdruck();
            block_ende();
            while (true) {
                auto r = rumpf({"elif", "else", "endif"});
                // Each round stores one condition with its body; an "elif" refills `bed` for the
                // next round. For if a, elif b, else, `zweige` holds the pairs for a and b, and
                // the last body goes to `sonst`.
                a.zweige.emplace_back(std::move(bed), std::move(r));
                nehmen(); // {%
                // `rumpf` returns here at one of the three listed keywords, so whatever is neither
                // "elif" nor "else" is "endif".
                std::string k = nehmen().text;
                if (k == "elif") {
                    bed = ausdruck();
                    block_ende();
                    continue;
                }
                if (k == "else") {
                    block_ende();
                    a.sonst = rumpf({"endif"});
                    end_tag("endif");
                } else
                    block_ende();
                break;
            }
        } else if (w == "for") {
            a.art = AnweisungArt::Fuer;
            a.ziele.push_back(name_erwarten());
            while (op_nehmen(","))
                a.ziele.push_back(name_erwarten());
            if (!name_nehmen("in"))
                erwartet("`in`");
            // Conditional expressions are switched off, since the "if" in `for x in xs if x > 1`
            // starts the loop's filter. With them on, `xs if x > 1` would be taken as the
            // sequence.
            a.a = ausdruck(false);
            if (name_nehmen("if"))
                a.b = ausdruck(false);
            if (ist_name("recursive"))
                syntaxfehler(jetzt().zeile, "recursive loops are not supported");
            block_ende();
            a.rumpf = rumpf({"else", "endfor"});
            // `rumpf` stopped at the marker, so the keyword is the next token but one read. The
            // two calls below consume marker and "else".
            if (naechstes().text == "else") {
                nehmen();
                nehmen();
                block_ende();
                a.sonst = rumpf({"endfor"});
            }
            end_tag("endfor");
        } else if (w == "block") {
            a.art = AnweisungArt::Block;
            a.text = name_erwarten();
            name_nehmen("scoped");
            block_ende();
            // The name is entered before the body is parsed, so a block nested inside another of
            // the same name is found as a duplicate as well.
            for (auto &[n, _] : v_.bloecke) {
                if (n == a.text)
                    syntaxfehler(zeile, fmt::format("block `{}` defined twice", a.text));
            }
            v_.bloecke.emplace_back(a.text, nullptr); // pointer fixed once the tree stands
            a.rumpf = rumpf({"endblock"});
            end_tag("endblock", a.text);
        } else if (w == "extends") {
            a.art = AnweisungArt::Erweitert;
            a.a = ausdruck();
            block_ende();
            v_.erweitert = true;
        } else if (w == "set") {
            a.art = AnweisungArt::Setzen;
            a.ziele.push_back(name_erwarten());
            // `set ns.x = 1` stores "ns" and "x" as the two targets; `attribut_ziel` distinguishes
            // this from `set ns, x = ...`, which fills `ziele` in the same way.
            if (op_nehmen(".")) {
                a.attribut_ziel = true;
                a.ziele.push_back(name_erwarten());
            } else {
                while (op_nehmen(","))
                    a.ziele.push_back(name_erwarten());
            }
            if (op_nehmen("=")) {
                // Commas on the right build a list, so `set a, b = 1, 2` gives two targets and a
                // two-element list.
                a.a = tupel();
                block_ende();
            } else {
                // Without "=" this is the block form, whose body supplies the value. That works
                // for a single plain name, not for an attribute or several targets.
                if (a.attribut_ziel || a.ziele.size() != 1)
                    erwartet("`=`");
                block_ende();
                a.art = AnweisungArt::SetzenBlock;
                a.rumpf = rumpf({"endset"});
                end_tag("endset");
            }
        } else if (w == "macro") {
            a.art = AnweisungArt::Makro;
            a.text = name_erwarten();
            op_erwarten("(");
            if (!ist_op(")")) {
                do {
                    std::string p = name_erwarten();
                    // Stays null for a parameter without a default, so the entry in `parameter`
                    // tells the two cases apart.
                    AP standard;
                    if (op_nehmen("="))
                        standard = ausdruck();
                    a.parameter.emplace_back(std::move(p), std::move(standard));
                } while (op_nehmen(","));
            }
            op_erwarten(")");
            block_ende();
            a.rumpf = rumpf({"endmacro"});
            end_tag("endmacro", a.text);
        } else if (w == "with") {
            a.art = AnweisungArt::Mit;
            // `with` may stand without assignments; the body is then parsed just the same.
            if (jetzt().typ != T::BlockEnde) {
                do {
                    std::string n = name_erwarten();
                    op_erwarten("=");
                    a.parameter.emplace_back(std::move(n), ausdruck());
                } while (op_nehmen(","));
            }
            block_ende();
            a.rumpf = rumpf({"endwith"});
            end_tag("endwith");
        } else if (w == "include") {
            a.art = AnweisungArt::Einbinden;
            a.a = ausdruck();
            if (name_nehmen("ignore")) {
                if (!name_nehmen("missing"))
                    erwartet("`missing`");
                a.fehlend_erlaubt = true;
            }
            // "with context" is accepted but sets nothing; "without context" is the form that sets
            // a flag.
            if (name_nehmen("with")) {
                if (!name_nehmen("context"))
                    erwartet("`context`");
            } else if (name_nehmen("without")) {
                if (!name_nehmen("context"))
                    erwartet("`context`");
                a.ohne_kontext = true;
            }
            block_ende();
        } else if (w == "autoescape") {
            a.art = AnweisungArt::Maskieren;
            // The setting is one fixed token, not an expression, because it is decided while
            // compiling. Booleans must be names and modes must be strings: `true` is valid, the
            // string "true" is not.
            const Token &t = nehmen();
            if (t.typ == T::Name && (t.text == "true" || t.text == "True"))
                a.maskierung = Maskierung::Html;
            else if (t.typ == T::Name && (t.text == "false" || t.text == "False"))
                a.maskierung = Maskierung::Aus;
            else if (t.typ == T::Text && t.text == "html")
                a.maskierung = Maskierung::Html;
            else if (t.typ == T::Text && t.text == "json")
                a.maskierung = Maskierung::Json;
            else if (t.typ == T::Text && t.text == "none")
                a.maskierung = Maskierung::Aus;
            else
                syntaxfehler(t.zeile, "invalid value for autoescape");
            block_ende();
            a.rumpf = rumpf({"endautoescape"});
            end_tag("endautoescape");
        } else {
            syntaxfehler(zeile, fmt::format("unknown statement `{}`", w));
        }
        return a;
    }

    // -- expressions ---------------------------------------------------------------------------

    // An expression or, separated by commas, a list of them (a tuple).
    AP tupel() {
        std::uint32_t zeile = jetzt().zeile;
        AP erst = ausdruck();
        if (!ist_op(","))
            return erst;
        AP l = knoten(AusdruckArt::ListeLit, zeile);
        l->kinder.push_back(std::move(erst));
        // A trailing comma is allowed and still makes a list: "1," yields one element, while "1"
        // alone was returned unchanged above.
        while (op_nehmen(",")) {
            if (jetzt().typ == T::BlockEnde || ist_op(")"))
                break;
            l->kinder.push_back(ausdruck());
        }
        return l;
    }

    // `mit_bedingung` is false where a following "if" belongs to the surrounding statement, as in
    // a `for` tag.
    AP ausdruck(bool mit_bedingung = true) {
        Tiefe tiefe(tiefe_, jetzt().zeile);
        AP e = oder();
        if (mit_bedingung && ist_name("if")) {
            std::uint32_t zeile = nehmen().zeile;
            AP b = knoten(AusdruckArt::Bedingt, zeile);
            // The condition comes first among the children although it is written second: `a if c
            // else b` is stored as c, a, b. A missing "else" leaves a null third child, so readers
            // of the tree must check it.
            b->kinder.push_back(oder());
            b->kinder.push_back(std::move(e));
            if (name_nehmen("else"))
                b->kinder.push_back(ausdruck());
            else
                b->kinder.push_back(nullptr);
            return b;
        }
        return e;
    }

    // A loop instead of recursion: `a or b or c` becomes (a or b) or c. The other binary levels
    // below group to the left in the same way.
    AP oder() {
        AP l = und();
        while (ist_name("or")) {
            AP n = knoten(AusdruckArt::Oder, nehmen().zeile);
            n->kinder.push_back(std::move(l));
            n->kinder.push_back(und());
            l = std::move(n);
        }
        return l;
    }

    AP und() {
        AP l = nicht();
        while (ist_name("and")) {
            AP n = knoten(AusdruckArt::Und, nehmen().zeile);
            n->kinder.push_back(std::move(l));
            n->kinder.push_back(nicht());
            l = std::move(n);
        }
        return l;
    }

    // Binds more loosely than comparisons, so `not a == b` negates the whole comparison. The guard
    // is needed because a row of "not" recurses here without passing through `ausdruck`.
    AP nicht() {
        if (ist_name("not")) {
            Tiefe tiefe(tiefe_, jetzt().zeile);
            AP n = knoten(AusdruckArt::Nicht, nehmen().zeile);
            n->kinder.push_back(nicht());
            return n;
        }
        return vergleich();
    }

    // Recognises a comparison operator without consuming it. "not" counts just when "in" follows
    // directly.
    std::optional<Op> vergleichsop() {
        const Token &t = jetzt();
        if (t.typ == T::Op) {
            if (t.text == "==")
                return Op::Gleich;
            if (t.text == "!=")
                return Op::Ungleich;
            if (t.text == "<")
                return Op::Kleiner;
            if (t.text == "<=")
                return Op::KleinerGleich;
            if (t.text == ">")
                return Op::Groesser;
            if (t.text == ">=")
                return Op::GroesserGleich;
        } else if (t.typ == T::Name) {
            if (t.text == "in")
                return Op::In;
            if (t.text == "not" && naechstes().typ == T::Name && naechstes().text == "in")
                return Op::NichtIn;
        }
        return std::nullopt;
    }

    AP vergleich() {
        std::uint32_t zeile = jetzt().zeile;
        AP l = plusminus();
        auto op = vergleichsop();
        if (!op)
            return l;
        AP v = knoten(AusdruckArt::Vergleich, zeile);
        // A chain is kept in one node instead of nested ones: `1 < x <= 5` has the children 1, x,
        // 5 and the operators < and <=. There is always one child more than there are operators.
        v->kinder.push_back(std::move(l));
        while (op) {
            nehmen();
            // "not in" consists of two tokens, so a second one has to be consumed.
            if (*op == Op::NichtIn)
                nehmen();
            v->ops.push_back(*op);
            v->kinder.push_back(plusminus());
            op = vergleichsop();
        }
        return v;
    }

    // The left operand is child 0 and the right one child 1, for all binary operators.
    AP binaer(AP l, Op op, AP r, std::uint32_t zeile) {
        AP n = knoten(AusdruckArt::Binaer, zeile);
        n->op = op;
        n->kinder.push_back(std::move(l));
        n->kinder.push_back(std::move(r));
        return n;
    }

    AP plusminus() {
        AP l = verkettung();
        while (ist_op("+") || ist_op("-")) {
            const Token &t = nehmen();
            Op op = t.text == "+" ? Op::Add : Op::Sub;
            l = binaer(std::move(l), op, verkettung(), t.zeile);
        }
        return l;
    }

    // "~" binds tighter than "+" and "-" but looser than "*": `1 + 2 ~ 3` groups as 1 + (2 ~ 3).
    AP verkettung() {
        AP l = mal();
        while (ist_op("~")) {
            std::uint32_t zeile = nehmen().zeile;
            l = binaer(std::move(l), Op::Concat, mal(), zeile);
        }
        return l;
    }

    AP mal() {
        AP l = potenz();
        while (ist_op("*") || ist_op("/") || ist_op("//") || ist_op("%")) {
            const Token &t = nehmen();
            Op op = t.text == "*" ? Op::Mul : t.text == "/" ? Op::Div : t.text == "//" ? Op::FloorDiv : Op::Mod;
            l = binaer(std::move(l), op, potenz(), t.zeile);
        }
        return l;
    }

    // Groups to the left, unlike Python: `2 ** 3 ** 2` is (2 ** 3) ** 2, that is 64 and not 512. A
    // sign binds tighter still, so `-2 ** 2` squares -2.
    AP potenz() {
        AP l = unaer(true);
        while (ist_op("**")) {
            std::uint32_t zeile = nehmen().zeile;
            l = binaer(std::move(l), Op::Pow, unaer(true), zeile);
        }
        return l;
    }

    AP unaer(bool mit_filter) {
        Tiefe tiefe(tiefe_, jetzt().zeile);
        AP n;
        if (ist_op("-") || ist_op("+")) {
            const Token &t = nehmen();
            n = knoten(t.text == "-" ? AusdruckArt::Minus : AusdruckArt::Plus, t.zeile);
            // The operand is parsed without filters, so that they apply to the signed value:
            // `-1|abs` becomes (-1)|abs, not -(1|abs).
            n->kinder.push_back(unaer(false));
        } else {
            n = nachsatz(primaer());
        }
        if (mit_filter)
            n = filter_und_tests(std::move(n));
        return n;
    }

    // Appends the arguments behind the child already present, which is the callee or the filtered
    // or tested value. `f(1, x=2)` gives the children f, 1, 2 with `anzahl_pos` 1 and `schluessel`
    // holding "x"; keyword values are thus the last children, in the order of their names.
    void argumente(Ausdruck &n) {
        op_erwarten("(");
        while (!ist_op(")")) {
            // The lookahead separates `x=1` from an expression starting with a name. `x == 1` is
            // not confused with it, because "==" is a token of its own.
            if (jetzt().typ == T::Name && naechstes().typ == T::Op && naechstes().text == "=") {
                n.schluessel.push_back(nehmen().text);
                nehmen();
                n.kinder.push_back(ausdruck());
            } else {
                if (!n.schluessel.empty())
                    syntaxfehler(jetzt().zeile, "positional argument after keyword argument");
                n.kinder.push_back(ausdruck());
                ++n.anzahl_pos;
            }
            if (!op_nehmen(","))
                break;
        }
        op_erwarten(")");
    }

    // Wraps `n` in one node per suffix, innermost first: `a.b[0]` is an element access whose first
    // child is the attribute access on `a`.
    AP nachsatz(AP n) {
        while (true) {
            if (ist_op(".")) {
                std::uint32_t zeile = nehmen().zeile;
                // A number after the point is an index: `a.0` produces the same kind of node as
                // `a[0]`.
                if (jetzt().typ == T::Ganz) {
                    AP e = knoten(AusdruckArt::Element, zeile);
                    e->kinder.push_back(std::move(n));
                    AP lit = knoten(AusdruckArt::Literal, zeile);
                    lit->wert = Wert(nehmen().ganz);
                    e->kinder.push_back(std::move(lit));
                    n = std::move(e);
                    continue;
                }
                AP a = knoten(AusdruckArt::Attribut, zeile);
                a->name = name_erwarten();
                a->kinder.push_back(std::move(n));
                n = std::move(a);
            } else if (ist_op("[")) {
                std::uint32_t zeile = nehmen().zeile;
                AP unten, oben;
                bool ausschnitt = false;
                if (!ist_op(":"))
                    unten = ausdruck();
                // A colon makes this a slice with three children: base, lower and upper bound. A
                // bound left out is null, so `a[:2]` stores a, null, 2.
                if (op_nehmen(":")) {
                    ausschnitt = true;
                    if (!ist_op("]"))
                        oben = ausdruck();
                }
                op_erwarten("]");
                AP e = knoten(ausschnitt ? AusdruckArt::Ausschnitt : AusdruckArt::Element, zeile);
                e->kinder.push_back(std::move(n));
                if (!ausschnitt && !unten)
                    syntaxfehler(zeile, "empty subscript");
                e->kinder.push_back(std::move(unten));
                if (ausschnitt)
                    e->kinder.push_back(std::move(oben));
                n = std::move(e);
            } else if (ist_op("(")) {
                AP c = knoten(AusdruckArt::Aufruf, jetzt().zeile);
                c->kinder.push_back(std::move(n));
                argumente(*c);
                n = std::move(c);
            } else {
                return n;
            }
        }
    }

    // Filters and tests are applied in the order written, each wrapping the result so far: in
    // `x|f|g` the outer node is g.
    AP filter_und_tests(AP n) {
        while (true) {
            if (ist_op("|")) {
                std::uint32_t zeile = nehmen().zeile;
                AP f = knoten(AusdruckArt::Filter, zeile);
                f->name = name_erwarten();
                f->filter = u_.filter_finden(f->name);
                if (!f->filter) {
                    // Thrown by hand instead of through `syntaxfehler`, because an unknown filter
                    // has an error kind of its own.
                    Fehler e{FehlerArt::UnbekannterFilter, fmt::format("filter {} is unknown", f->name)};
                    e.zeile = zeile;
                    throw Syntaxabbruch{std::move(e)};
                }
                f->kinder.push_back(std::move(n));
                if (ist_op("("))
                    argumente(*f);
                n = std::move(f);
            } else if (ist_name("is")) {
                std::uint32_t zeile = nehmen().zeile;
                AP t = knoten(AusdruckArt::Test, zeile);
                t->negiert = name_nehmen("not");
                const Token &tn = jetzt();
                if (tn.typ == T::Name)
                    t->name = nehmen().text;
                else if (tn.typ == T::Op && (tn.text == "==" || tn.text == "!=" || tn.text == "<" || tn.text == ">" ||
                                             tn.text == "<=" || tn.text == ">="))
                    t->name = nehmen().text;
                else
                    erwartet("test name");
                t->test = u_.test_finden(t->name);
                if (!t->test) {
                    Fehler e{FehlerArt::UnbekannterTest, fmt::format("test {} is unknown", t->name)};
                    e.zeile = zeile;
                    throw Syntaxabbruch{std::move(e)};
                }
                t->kinder.push_back(std::move(n));
                if (ist_op("(")) {
                    argumente(*t);
                } else if (test_argument_folgt()) {
                    // Without parentheses the argument is a single operand with its suffixes, no
                    // operators or filters: in `x is divisibleby 3 and y` the argument is 3, and
                    // "and" continues outside the test.
                    t->kinder.push_back(nachsatz(primaer()));
                    t->anzahl_pos = 1;
                }
                n = std::move(t);
            } else {
                return n;
            }
        }
    }

    // Decides whether a test is followed by an argument without parentheses. An opening "(" is
    // missing from the list because the caller handles it first.
    bool test_argument_folgt() const {
        const Token &t = jetzt();
        if (t.typ == T::Text || t.typ == T::Ganz || t.typ == T::Natuerlich || t.typ == T::Gleit)
            return true;
        if (t.typ == T::Op)
            return t.text == "[" || t.text == "{";
        if (t.typ == T::Name) {
            // These words continue the surrounding expression or statement. Without the list, `x
            // is defined and y` would pass "and" to the test as its argument.
            static constexpr std::string_view nein[] = {"and", "or", "else", "if", "is", "not", "in", "recursive"};
            for (auto n : nein) {
                if (t.text == n)
                    return false;
            }
            return true;
        }
        return false;
    }

    AP primaer() {
        Tiefe tiefe(tiefe_, jetzt().zeile);
        const Token &t = jetzt();
        std::uint32_t zeile = t.zeile;
        switch (t.typ) {
        case T::Name: {
            std::string n = nehmen().text;
            AP lit = knoten(AusdruckArt::Literal, zeile);
            // The constants are accepted in both the lower-case and the Python spelling, and can
            // therefore not be read as variables.
            if (n == "true" || n == "True")
                lit->wert = Wert(true);
            else if (n == "false" || n == "False")
                lit->wert = Wert(false);
            else if (n == "none" || n == "None")
                lit->wert = Wert(Keiner{});
            else {
                AP name = knoten(AusdruckArt::Name, zeile);
                name->name = std::move(n);
                return name;
            }
            return lit;
        }
        case T::Text: {
            std::string s = nehmen().text;
            // Neighbouring string literals are joined, as in Python: "a" "b" is the one literal
            // "ab".
            while (jetzt().typ == T::Text)
                s += nehmen().text;
            AP lit = knoten(AusdruckArt::Literal, zeile);
            lit->wert = Wert(std::move(s));
            return lit;
        }
        case T::Ganz: {
            AP lit = knoten(AusdruckArt::Literal, zeile);
            lit->wert = Wert(nehmen().ganz);
            return lit;
        }
        case T::Natuerlich: {
            AP lit = knoten(AusdruckArt::Literal, zeile);
            lit->wert = Wert(nehmen().natuerlich);
            return lit;
        }
        case T::Gleit: {
            AP lit = knoten(AusdruckArt::Literal, zeile);
            lit->wert = Wert(nehmen().gleit);
            return lit;
        }
        case T::Op:
            if (op_nehmen("(")) {
                if (op_nehmen(")"))
                    return knoten(AusdruckArt::ListeLit, zeile);
                AP e = ausdruck();
                // The comma makes the list, not the parentheses: `(1)` is just 1, `(1,)` a list
                // with one element, and `()` above an empty list.
                if (ist_op(",")) {
                    AP l = knoten(AusdruckArt::ListeLit, zeile);
                    l->kinder.push_back(std::move(e));
                    while (op_nehmen(",")) {
                        if (ist_op(")"))
                            break;
                        l->kinder.push_back(ausdruck());
                    }
                    e = std::move(l);
                }
                op_erwarten(")");
                return e;
            }
            if (op_nehmen("[")) {
                AP l = knoten(AusdruckArt::ListeLit, zeile);
                // Testing for the bracket at the top of the loop permits both an empty list and a
                // trailing comma; the map literal below works the same way.
                while (!ist_op("]")) {
                    l->kinder.push_back(ausdruck());
                    if (!op_nehmen(","))
                        break;
                }
                op_erwarten("]");
                return l;
            }
            if (op_nehmen("{")) {
                AP m = knoten(AusdruckArt::AbbLit, zeile);
                while (!ist_op("}")) {
                    // Keys and values alternate among the children, so their number is even: two
                    // entries give key, value, key, value.
                    m->kinder.push_back(ausdruck());
                    op_erwarten(":");
                    m->kinder.push_back(ausdruck());
                    if (!op_nehmen(","))
                        break;
                }
                op_erwarten("}");
                return m;
            }
            break;
        default:
            break;
        }
        // Reached by tokens that cannot start an expression, including operators such as ")" that
        // none of the cases above took.
        erwartet("expression");
    }
};

// Blocks are found by pointer after the tree is complete (vectors no longer move).
void bloecke_finden(Vorlage &v, const Rumpf &r) {
    for (auto &a : r) {
        if (a.art == AnweisungArt::Block) {
            // `anweisung` has rejected duplicate names, so at most one entry matches.
            for (auto &[n, p] : v.bloecke) {
                if (n == a.text)
                    p = &a;
            }
        }
        bloecke_finden(v, a.rumpf);
        bloecke_finden(v, a.sonst);
        // Bodies of "if" and "elif" are kept in `zweige` rather than `rumpf`; without this step a
        // block inside a condition would keep its null pointer.
        for (auto &[_, z] : a.zweige)
            bloecke_finden(v, z);
    }
}

// Gives each macro statement its value, which holds bare pointers to the statement and the
// template. It therefore has to run on the finished tree, and the value may be used no longer than
// the template exists.
void makros_binden(const Vorlage &v, Rumpf &r) {
    for (auto &a : r) {
        if (a.art == AnweisungArt::Makro)
            a.makro = std::make_shared<const MakroWert>(MakroWert{&a, &v});
        makros_binden(v, a.rumpf);
        makros_binden(v, a.sonst);
        for (auto &[_, z] : a.zweige)
            makros_binden(v, z);
    }
}

} // namespace

std::string auszug(std::string_view q, std::uint32_t zeile) {
    if (zeile == 0)
        return {};
    std::string aus;
    std::uint32_t nr = 1;
    std::size_t pos = 0;
    while (pos <= q.size()) {
        auto e = q.find('\n', pos);
        std::string_view z = q.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
        if (!z.empty() && z.back() == '\r')
            z.remove_suffix(1);
        if (nr + 2 >= zeile && nr <= zeile + 2) {
            aus += fmt::format("{}{:>4} | {}\n", nr == zeile ? ">" : " ", nr, z);
        }
        if (e == std::string_view::npos || nr > zeile + 2)
            break;
        pos = e + 1;
        ++nr;
    }
    return aus;
}

std::expected<std::shared_ptr<Vorlage>, Fehler> kompilieren(const Umgebung &umgebung, std::string name,
                                                            std::string quelltext) {
    auto v = std::make_shared<Vorlage>();
    v->name = std::move(name);
    v->quelltext = std::move(quelltext);
    v->maskierung = maskierung_fuer_name(v->name);
    // The view refers to the copy inside the template object, so it must not be taken from the
    // parameter, which has been moved from.
    std::string_view q = v->quelltext;
    // One trailing line end belongs to the file, not to the output.
    if (q.ends_with("\n"))
        q.remove_suffix(1);
    // Checked after the LF, so that a final CR LF is removed as one line end.
    if (q.ends_with("\r"))
        q.remove_suffix(1);
    try {
        Lexer lexer(q);
        Parser parser(umgebung, lexer.alle(), *v);
        parser.vorlage();
    } catch (Syntaxabbruch &a) {
        a.fehler.vorlage = v->name;
        // The excerpt uses the full text, but the line numbers still fit, since characters were
        // removed just at its end.
        a.fehler.auszug = auszug(v->quelltext, a.fehler.zeile);
        return std::unexpected(std::move(a.fehler));
    }
    // Both passes store addresses of statements. While parsing, statements are still moved into
    // their parents' vectors, so an address taken earlier would go stale.
    bloecke_finden(*v, v->rumpf);
    makros_binden(*v, v->rumpf);
    return v;
}

} // namespace zuq::vorlagen::intern
