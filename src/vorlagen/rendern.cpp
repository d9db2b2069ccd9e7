// The renderer: walks a compiled template with one render's state.
//
// Invariants:
//  1. All state of a render lives in one `Renderer` on the caller's stack; templates, the
//     environment and context values are only read, so renders on many threads need no lock.
//  2. Variables form one stack `vars_`; `bereiche_` holds where each open scope starts. A macro
//     call or an include without context raises `barriere_`: below it only the template's
//     top-level variables [0, sicht_oben_) stay visible.
//  3. Nesting of macro calls, includes, blocks, loops and template inheritance is limited to
//     `MAX_REKURSION`; expressions are bounded by the compiler's nesting limit.
//  4. A render error unwinds by exception (`Abbruch`) to `Umgebung::rendern`, which returns it
//     as a value; nothing of a failed render is returned.
#include "text/maskieren.hpp"
#include "vorlagen/unicode_text.hpp"
#include "vorlagen/vorlage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zuq::vorlagen {

using namespace intern;

namespace {

// `Stufe` counts all kinds of nesting in one shared counter, so a macro inside a loop inside an
// include takes three levels. Level 500 still runs and level 501 ends the render. Levels also cost
// native stack, and this limit is what stops a template that extends or includes itself.
constexpr int MAX_REKURSION = 500;

// Thrown by `Renderer::werfen` and caught in `intern::rendern`. `Renderer::test` also catches it,
// to answer `defined` and `undefined`, and rethrows what it does not answer.
struct Abbruch {
    Fehler fehler;
};

// `ref` and `nachschlagen` return references, so "no value" needs an object with static lifetime
// to refer to.
const Wert UNDEFINIERT;

// The loop variable of a for loop; changed in place per iteration, owned by the render.
class Schleife final : public Objekt {
public:
    // Keeps the iterated values for as long as the loop object exists. `liste` points into this
    // value, so it must not be assigned again once `liste` is set.
    Wert elemente;
    const Liste *liste = nullptr;
    std::size_t index0 = 0;

    // Reads through `liste`, as do the length and neighbour attributes, so `schleife` sets that
    // pointer before the object is put on the variable stack.
    std::string diagnose() const override { return fmt::format("<loop {}/{}>", index0 + 1, liste->size()); }
    Wert attribut(std::string_view n) const override {
        auto laenge = liste->size();
        if (n == "index")
            return Wert(static_cast<std::int64_t>(index0 + 1));
        if (n == "index0")
            return Wert(static_cast<std::int64_t>(index0));
        // Counts down to 1: with three elements the first iteration gives 3 - 0 = 3 and the last
        // gives 3 - 2 = 1. `revindex0` is one less and ends at 0.
        if (n == "revindex")
            return Wert(static_cast<std::int64_t>(laenge - index0));
        if (n == "revindex0")
            return Wert(static_cast<std::int64_t>(laenge - index0 - 1));
        if (n == "first")
            return Wert(index0 == 0);
        if (n == "last")
            return Wert(index0 + 1 == laenge);
        if (n == "length")
            return Wert(static_cast<std::int64_t>(laenge));
        if (n == "depth")
            return Wert(1);
        if (n == "depth0")
            return Wert(0);
        // Before the first element there is nothing to return, so the result is undefined instead
        // of an index that wraps around below zero. `nextitem` does the same after the last
        // element.
        if (n == "previtem")
            return index0 > 0 ? (*liste)[index0 - 1] : Wert();
        if (n == "nextitem")
            return index0 + 1 < laenge ? (*liste)[index0 + 1] : Wert();
        return {};
    }
    // An empty optional means "no such method" and lets `Renderer::methode` go on looking; an
    // error inside the optional ends the search and the render.
    std::optional<Ergebnis> methode(std::string_view n, const Aufruf &a) const override {
        if (n == "cycle") {
            // Without this check the modulo below would divide by zero.
            if (a.positionell.empty())
                return std::unexpected(Fehler{FehlerArt::FehlendesArgument, "no items for cycling given"});
            // The iteration number picks the argument: with two arguments, iterations 0, 1, 2 give
            // the first, the second and the first again. No position is stored, so two `cycle`
            // calls in one iteration agree.
            return a.positionell[index0 % a.positionell.size()];
        }
        return std::nullopt;
    }
};

// The value `namespace()` makes: a map whose attributes `{% set ns.x = ... %}` may assign.
class Namensraum final : public Objekt {
public:
    // Mutable because objects are handed out as `shared_ptr<const Objekt>` and `attribut_setzen`
    // is const, yet an assignment must be seen through every handle to the same namespace.
    mutable Abbildung werte;
    std::string diagnose() const override {
        // A namespace may hold itself ({% set ns.s = ns %}): inside its own text it stands as "{...}", as Python
        // writes a dict that holds itself, instead of being written again without end.
        if (im_text_)
            return "<Namespace {...}>";
        im_text_ = true;
        // Clears the mark on any way out, including an exception while the values are written;
        // otherwise later texts of this namespace would stay shortened.
        struct Zuruecksetzen {
            bool &marke;
            ~Zuruecksetzen() { marke = false; }
        } zuruecksetzen{im_text_};
        std::string s = "<Namespace ";
        Wert(werte).anzeigen(s);
        return s + ">";
    }
    // A missing name gives undefined instead of an error, so a template can test for an attribute
    // that was not assigned yet.
    Wert attribut(std::string_view n) const override {
        auto *w = werte.finden(n);
        return w ? *w : Wert();
    }
    bool attribut_setzen(std::string_view n, Wert w) const override {
        werte.setzen(Wert(n), std::move(w));
        return true;
    }

private:
    // One render, one thread: the mark of a text being written needs no lock.
    mutable bool im_text_ = false;
};

class Renderer {
public:
    // `aus` is kept as a pointer because macros, `super()` and block assignments redirect output
    // into a buffer of their own and then switch back. The string and the layers must outlive the
    // renderer.
    Renderer(const Umgebung &u, std::span<const Wert> schichten, std::string &aus)
        : u_(u), schichten_(schichten), aus_(&aus) {
        // These sizes avoid early reallocations and are no limits. The stacks may still grow and
        // move their elements, which is why several evaluations below take copies.
        vars_.reserve(32);
        args_.reserve(64);
        benannt_.reserve(16);
    }
    // A namespace never leaves its render, but one may hold itself or another that holds it ({% set ns.s = ns %}):
    // emptied here, every namespace an assignment wrote is freed with its render.
    ~Renderer() {
        // A cycle can only arise by assigning to a namespace that already exists, since
        // `namespace(...)` is filled from values older than itself. Emptying the assigned ones
        // therefore breaks each cycle, while the list itself still holds a handle to the namespace
        // being emptied.
        for (const Wert &w : beschriebene_namensraeume_)
            if (auto *ns = dynamic_cast<const Namensraum *>(w.objekt()))
                ns->werte = Abbildung{};
    }
    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    // Runs one template and then, by recursion, its parents. The blocks of a template join the
    // chains before its body runs, so the most derived version of a block stands at index 0. With
    // C extending B extending A, a block found in all three gets the chain C, B, A, and by the
    // time A's body reaches the block the whole chain is known.
    void vorlage_ausfuehren(const Vorlage &v) {
        Stufe stufe(*this, 0);
        for (auto &[name, block] : v.bloecke) {
            auto *k = kette_finden(name);
            if (!k) {
                ketten_.push_back({name, {}});
                k = &ketten_.back();
            }
            // The template is stored with the block because the block must later run with its own
            // template's escaping mode and error location, not with those of the base template
            // that places it.
            k->glieder.emplace_back(block, &v);
        }
        auto *alte_vorlage = vorlage_;
        auto alter_modus = modus_;
        vorlage_ = &v;
        modus_ = v.maskierung;
        // Saved because an include inside a body comes through here again and must not lose or
        // inherit the parent noted by the outer template.
        const Vorlage *alte_eltern = eltern_;
        eltern_ = nullptr;
        bool alt_unterdrueckt = unterdrueckt_;
        ausfuehren(v.rumpf);
        // Taken before the old values come back. The suppression set by `extends` has to end here
        // as well, or the parent's body would write nothing.
        const Vorlage *eltern = eltern_;
        eltern_ = alte_eltern;
        unterdrueckt_ = alt_unterdrueckt;
        // The parent runs after the child's whole body, with the same variable stack, so variables
        // and macros the child set at its top level are visible in the parent.
        if (eltern)
            vorlage_ausfuehren(*eltern);
        vorlage_ = alte_vorlage;
        modus_ = alter_modus;
    }

    const Vorlage *vorlage() const { return vorlage_; }

private:
    const Umgebung &u_;
    std::span<const Wert> schichten_;
    std::string *aus_;
    // Names are views into the compiled templates (or the literal "loop"), so the templates must
    // stay alive during the render. Later entries hide earlier ones of the same name because
    // lookups run from the back.
    std::vector<std::pair<std::string_view, Wert>> vars_;
    std::vector<std::size_t> bereiche_;
    // Number of top-level variables at the moment the outermost scope was opened. It stays valid
    // while scopes are open, because `setzen` then writes into the innermost scope and the top
    // level cannot grow.
    std::size_t oberste_ende_ = 0;
    std::size_t barriere_ = 0;
    std::size_t sicht_oben_ = 0;
    int tiefe_ = 0;
    Maskierung modus_ = Maskierung::Aus;
    const Vorlage *vorlage_ = nullptr;
    const Vorlage *eltern_ = nullptr;
    bool unterdrueckt_ = false;
    std::vector<Wert> args_;
    std::vector<Benannt> benannt_;
    // Holds each namespace that was the target of an attribute assignment once, compared by object
    // identity, for the destructor.
    std::vector<Wert> beschriebene_namensraeume_;
    std::uint64_t schritte_ = 0;
    std::uint64_t geschrieben_ = 0;

    // Called per statement, per expression node and per loop iteration, so a loop with an empty
    // body also uses up steps. A limit of 0 switches the check off.
    void schritt(std::uint32_t zeile) {
        auto g = u_.grenzen().schritte;
        if (g != 0 && ++schritte_ > g)
            fehler(zeile, FehlerArt::Rekursion, "render step limit exceeded");
    }
    // Counts bytes written to whichever buffer is current. Ten bytes of macro text count when they
    // enter the macro's buffer and again when the result is printed. The check follows the append,
    // so the last piece may pass the limit before the render ends.
    void geschrieben(std::size_t n, std::uint32_t zeile) {
        auto g = u_.grenzen().ausgabe_bytes;
        geschrieben_ += n;
        if (g != 0 && geschrieben_ > g)
            fehler(zeile, FehlerArt::Schreibfehler, "output limit exceeded");
    }

    // The versions of one block, from the most derived template to the base. `super()` moves one
    // index further along it.
    struct Kette {
        std::string_view name;
        std::vector<std::pair<const Anweisung *, const Vorlage *>> glieder;
    };
    std::vector<Kette> ketten_;
    std::vector<std::pair<std::size_t, std::size_t>> block_stapel_; // (chain, member)

    // Depth guard for the scope it is declared in: the destructor takes the level back on a normal
    // exit and on an exception alike.
    struct Stufe {
        Renderer &r;
        Stufe(Renderer &x, std::uint32_t zeile) : r(x) {
            if (++r.tiefe_ > MAX_REKURSION) {
                r.fehler(zeile, FehlerArt::Rekursion, "nesting of more than 500 levels");
            }
        }
        ~Stufe() { --r.tiefe_; }
    };

    Kette *kette_finden(std::string_view name) {
        for (auto &k : ketten_) {
            if (k.name == name)
                return &k;
        }
        return nullptr;
    }

    [[noreturn]] void fehler(std::uint32_t zeile, FehlerArt art, std::string detail) {
        Fehler f{art, std::move(detail)};
        werfen(std::move(f), zeile);
    }

    // Adds name, line and source excerpt only if the error has no template yet. An error that
    // already carries a place keeps it, so the innermost place is what gets reported.
    [[noreturn]] void werfen(Fehler f, std::uint32_t zeile) {
        if (f.vorlage.empty() && vorlage_) {
            f.vorlage = vorlage_->name;
            f.zeile = zeile;
            f.auszug = auszug(vorlage_->quelltext, zeile);
        }
        throw Abbruch{std::move(f)};
    }

    // -- scopes --------------------------------------------------------------------------------

    void bereich_oeffnen() {
        if (bereiche_.empty())
            oberste_ende_ = vars_.size();
        bereiche_.push_back(vars_.size());
    }
    void bereich_schliessen() {
        vars_.resize(bereiche_.back());
        bereiche_.pop_back();
    }

    // Overwrites a name only within the innermost scope and otherwise pushes a new entry. A `set`
    // inside a loop thus hides an outer variable of the same name for that iteration and leaves
    // the outer one unchanged. With no scope open the search covers the whole stack.
    void setzen(std::string_view name, Wert w) {
        std::size_t start = bereiche_.empty() ? 0 : bereiche_.back();
        for (std::size_t i = vars_.size(); i > start; --i) {
            if (vars_[i - 1].first == name) {
                vars_[i - 1].second = std::move(w);
                return;
            }
        }
        vars_.emplace_back(name, std::move(w));
    }

    // Searches from the newest entry down to the barrier, then the visible top-level part.
    // Example: two top-level variables, then `loop` and `x` from a loop that calls a macro. The
    // barrier is 4 and `sicht_oben_` is 2, so the macro body sees its own entries from index 4 and
    // entries 0 and 1, but neither `loop` nor `x`. The pointer is valid only until the stack
    // grows.
    const Wert *variable(std::string_view name) const {
        for (std::size_t i = vars_.size(); i > barriere_; --i) {
            if (vars_[i - 1].first == name)
                return &vars_[i - 1].second;
        }
        if (barriere_ > 0) {
            for (std::size_t i = std::min(sicht_oben_, barriere_); i > 0; --i) {
                if (vars_[i - 1].first == name)
                    return &vars_[i - 1].second;
            }
        }
        return nullptr;
    }

    // Order is variables, context layers from last to first, then the environment's globals. An
    // undefined entry in a layer falls through to the next one, while an undefined variable does
    // not: a macro parameter without value or default hides a context entry of the same name.
    const Wert &nachschlagen(std::string_view name) const {
        if (auto *w = variable(name))
            return *w;
        for (std::size_t i = schichten_.size(); i > 0; --i) {
            if (auto *m = schichten_[i - 1].abbildung()) {
                auto *w = m->finden(name);
                if (w && !w->ist_undefiniert())
                    return *w;
            }
        }
        if (auto *g = u_.global_finden(name))
            return *g;
        return UNDEFINIERT;
    }

    // -- output --------------------------------------------------------------------------------

    void schreiben(const Wert &w, std::uint32_t zeile) {
        // Errors can travel as values; printing one is a use, so it is raised here with the line
        // of the output statement.
        if (auto *f = w.fehler_wert())
            werfen(*f, zeile);
        // The formatter appends directly to the buffer, so the number of new bytes is only known
        // from the size before and after.
        std::size_t vorher = aus_->size();
        auto r = u_.formatierer()(*aus_, modus_, w);
        if (!r)
            werfen(std::move(r.error()), zeile);
        geschrieben(aus_->size() - vorher, zeile);
    }

    // -- statements ----------------------------------------------------------------------------

    void ausfuehren(const Rumpf &rumpf) {
        for (auto &a : rumpf)
            anweisung(a);
    }

    void anweisung(const Anweisung &a) {
        schritt(a.zeile);
        switch (a.art) {
        case AnweisungArt::Text:
            if (!unterdrueckt_) {
                *aus_ += a.text;
                geschrieben(a.text.size(), a.zeile);
            }
            return;
        case AnweisungArt::Ausgabe: {
            // After `extends` the expression is not even evaluated, so it can neither fail nor
            // call anything.
            if (unterdrueckt_)
                return;
            Wert tmp;
            schreiben(ref(*a.a, tmp), a.zeile);
            return;
        }
        // Runs the first branch whose condition is true and evaluates no later condition. No scope
        // is opened, so a `set` inside the branch reaches the surrounding scope.
        case AnweisungArt::Wenn:
            for (auto &[bed, rumpf] : a.zweige) {
                Wert tmp;
                if (ref(*bed, tmp).wahr()) {
                    ausfuehren(rumpf);
                    return;
                }
            }
            ausfuehren(a.sonst);
            return;
        case AnweisungArt::Fuer:
            schleife(a);
            return;
        case AnweisungArt::Block:
            block(a);
            return;
        // Only notes the parent and turns output off. The rest of the body still runs, so that its
        // assignments and macro definitions take effect; text before this statement has already
        // been written.
        case AnweisungArt::Erweitert: {
            Wert n = eval(*a.a);
            auto *t = n.text();
            if (!t)
                fehler(a.zeile, FehlerArt::UngueltigeOperation, "template name must be a string");
            auto *v = u_.vorlage_finden(*t);
            if (!v)
                fehler(a.zeile, FehlerArt::VorlageUnbekannt, fmt::format("template {} does not exist", *t));
            eltern_ = v;
            unterdrueckt_ = true;
            return;
        }
        case AnweisungArt::Setzen: {
            // The value is evaluated before the target is looked up. The other order would keep a
            // reference into the variable stack while the evaluation may grow it.
            Wert w = eval(*a.a);
            if (a.attribut_ziel) {
                const Wert &ziel = nachschlagen(a.ziele[0]);
                auto *o = ziel.objekt();
                if (!o || !o->attribut_setzen(a.ziele[1], std::move(w))) {
                    fehler(a.zeile, FehlerArt::UngueltigeOperation, "can only assign to attributes of namespaces");
                }
                if (std::none_of(beschriebene_namensraeume_.begin(), beschriebene_namensraeume_.end(),
                                 [&](const Wert &b) { return b.objekt() == o; }))
                    beschriebene_namensraeume_.push_back(ziel);
                return;
            }
            if (a.ziele.size() == 1) {
                setzen(a.ziele[0], std::move(w));
                return;
            }
            // The right side is complete before the first name is bound, so `{% set a, b = b, a
            // %}` swaps the two values.
            entpacken(a.ziele, w, a.zeile, [&](std::string_view n, Wert x) { setzen(n, std::move(x)); });
            return;
        }
        case AnweisungArt::SetzenBlock: {
            std::string puffer;
            auto *alt = aus_;
            aus_ = &puffer;
            bool alt_u = unterdrueckt_;
            // The text goes into a variable and not to the page, so it must be collected even
            // after `extends` has turned output off.
            unterdrueckt_ = false;
            ausfuehren(a.rumpf);
            unterdrueckt_ = alt_u;
            aus_ = alt;
            // With escaping on, the captured text was already escaped piece by piece; marking it
            // safe keeps it from being escaped a second time when printed.
            setzen(a.ziele[0], modus_ != Maskierung::Aus ? Wert::sicher(std::move(puffer)) : Wert(std::move(puffer)));
            return;
        }
        case AnweisungArt::Makro:
            // A macro is an ordinary variable, so the scoping rules of `setzen` apply and a later
            // `set` of that name replaces it.
            setzen(a.text, Wert::makro(a.makro));
            return;
        case AnweisungArt::Mit: {
            Stufe stufe(*this, a.zeile);
            bereich_oeffnen();
            // Each value is evaluated with the earlier names already bound: in `{% with a = 1, b =
            // a %}` the name `b` becomes 1, even if an outer `a` exists.
            for (auto &[n, e] : a.parameter) {
                Wert w = eval(*e);
                vars_.emplace_back(n, std::move(w));
            }
            ausfuehren(a.rumpf);
            bereich_schliessen();
            return;
        }
        case AnweisungArt::Einbinden:
            einbinden(a);
            return;
        case AnweisungArt::Maskieren: {
            auto alt = modus_;
            modus_ = a.maskierung;
            ausfuehren(a.rumpf);
            modus_ = alt;
            return;
        }
        }
    }

    // Spreads one value over several names through the callback: `set` passes one that calls
    // `setzen`, a loop passes one that pushes directly. The counts must match exactly; three
    // values for two names are an error and bind nothing.
    template <class F>
    void entpacken(const std::vector<std::string> &ziele, const Wert &w, std::uint32_t zeile, F &&binden) {
        auto elemente = elemente_von(w);
        if (!elemente)
            werfen(std::move(elemente.error()), zeile);
        if (elemente->size() != ziele.size()) {
            fehler(zeile, FehlerArt::UngueltigeOperation,
                   fmt::format("cannot unpack {} values into {} names", elemente->size(), ziele.size()));
        }
        for (std::size_t i = 0; i < ziele.size(); ++i)
            binden(ziele[i], std::move((*elemente)[i]));
    }

    // Settles the list first, then runs the body per element. Without a filter a list is used as
    // it is; other sources are turned into one. The filter runs over all elements before the first
    // body, so `loop.length`, `loop.last` and `loop.nextitem` refer to the kept elements only.
    void schleife(const Anweisung &a) {
        Stufe stufe(*this, a.zeile);
        Wert quelle = eval(*a.a);
        auto schleife = std::make_shared<Schleife>();
        if (quelle.liste() && !a.b) {
            schleife->elemente = quelle;
        } else {
            auto e = elemente_von(quelle);
            if (!e)
                werfen(std::move(e.error()), a.zeile);
            if (a.b) {
                // The loop filter sees each element under the loop's names, without `loop`.
                Liste behalten;
                bereich_oeffnen();
                std::size_t basis = vars_.size();
                for (auto &x : *e) {
                    // Drops the names bound for the previous element, so the filter sees one
                    // element at a time and the stack does not grow with the list.
                    vars_.resize(basis);
                    binden(a, x);
                    Wert tmp;
                    if (ref(*a.b, tmp).wahr())
                        behalten.push_back(x);
                }
                bereich_schliessen();
                schleife->elemente = Wert(std::move(behalten));
            } else {
                schleife->elemente = Wert(std::move(*e));
            }
        }
        schleife->liste = schleife->elemente.liste();
        const Liste &liste = *schleife->liste;
        // Also reached when the filter kept nothing. The else part runs before any scope is
        // opened, so its assignments land in the surrounding scope.
        if (liste.empty()) {
            ausfuehren(a.sonst);
            return;
        }
        bereich_oeffnen();
        vars_.emplace_back("loop", Wert(std::shared_ptr<const Objekt>(schleife)));
        // Taken after `loop` was pushed, so the resize per iteration keeps `loop` but removes the
        // loop names and whatever the body set in the previous round.
        std::size_t basis = vars_.size();
        for (std::size_t i = 0; i < liste.size(); ++i) {
            schritt(a.zeile);
            schleife->index0 = i;
            vars_.resize(basis);
            binden(a, liste[i]);
            ausfuehren(a.rumpf);
        }
        bereich_schliessen();
    }

    // Pushes without searching, because the caller has just cut the stack back to its base. `x`
    // must not live in `vars_`, since pushing may move the stack; the callers pass elements of
    // separate lists.
    void binden(const Anweisung &a, const Wert &x) {
        if (a.ziele.size() == 1) {
            vars_.emplace_back(a.ziele[0], x);
            return;
        }
        entpacken(a.ziele, x, a.zeile, [&](std::string_view n, Wert w) { vars_.emplace_back(n, std::move(w)); });
    }

    void block(const Anweisung &a) {
        // In a child template a block is only a definition, already registered by
        // `vorlage_ausfuehren`. It is rendered where the base template places it.
        if (unterdrueckt_)
            return;
        auto *k = kette_finden(a.text);
        // An index is passed on instead of the pointer, because an include inside the block moves
        // `ketten_` away and back.
        std::size_t ki = k ? static_cast<std::size_t>(k - ketten_.data()) : 0;
        if (!k) {
            // A block of an included template that registered nothing: render in place.
            bereich_oeffnen();
            ausfuehren(a.rumpf);
            bereich_schliessen();
            return;
        }
        glied_rendern(ki, 0, a.zeile);
    }

    // Renders one member of a chain under its own template and escaping mode. The pair is copied
    // out of the chain, so nothing refers into `ketten_` while the body runs. The entry on
    // `block_stapel_` tells a `super()` in the body which member it is in.
    void glied_rendern(std::size_t ki, std::size_t gi, std::uint32_t zeile) {
        Stufe stufe(*this, zeile);
        auto [anweisung, vorlage] = ketten_[ki].glieder[gi];
        auto *alte_vorlage = vorlage_;
        auto alter_modus = modus_;
        vorlage_ = vorlage;
        modus_ = vorlage->maskierung;
        block_stapel_.emplace_back(ki, gi);
        bereich_oeffnen();
        ausfuehren(anweisung->rumpf);
        bereich_schliessen();
        block_stapel_.pop_back();
        vorlage_ = alte_vorlage;
        modus_ = alter_modus;
    }

    // Renders the next member of the current chain into a buffer and returns it as a value. With
    // the chain C, B, A, `super()` in C renders index 1, and there `super()` renders index 2. In A
    // the next index would be 3, equal to the size, which is an error.
    Wert super_aufrufen(std::uint32_t zeile) {
        if (block_stapel_.empty())
            fehler(zeile, FehlerArt::UngueltigeOperation, "super() used outside of a block");
        auto [ki, gi] = block_stapel_.back();
        if (gi + 1 >= ketten_[ki].glieder.size()) {
            fehler(zeile, FehlerArt::UngueltigeOperation, "no parent block exists");
        }
        std::string puffer;
        auto *alt = aus_;
        aus_ = &puffer;
        glied_rendern(ki, gi + 1, zeile);
        aus_ = alt;
        // `glied_rendern` has restored the mode by now, so the caller's mode decides about the
        // safe mark.
        return modus_ != Maskierung::Aus ? Wert::sicher(std::move(puffer)) : Wert(std::move(puffer));
    }

    void einbinden(const Anweisung &a) {
        if (unterdrueckt_)
            return;
        Stufe stufe(*this, a.zeile);
        Wert n = eval(*a.a);
        const Vorlage *v = nullptr;
        if (auto *t = n.text()) {
            v = u_.vorlage_finden(*t);
        } else if (auto *l = n.liste()) {
            // A list names candidates in order of preference: the first one that exists is used,
            // and elements that are not strings are passed over.
            for (auto &x : *l) {
                if (auto *t = x.text(); t && (v = u_.vorlage_finden(*t)))
                    break;
            }
        }
        if (!v) {
            if (a.fehlend_erlaubt)
                return;
            fehler(a.zeile, FehlerArt::VorlageUnbekannt, fmt::format("template {} does not exist", n.anzeige()));
        }
        // The included template gets empty block chains, so its blocks neither override nor extend
        // those of the including page, and its `super()` cannot reach them. Both are put back
        // afterwards because the including template may still place blocks.
        auto alte_ketten = std::move(ketten_);
        auto alter_stapel = std::move(block_stapel_);
        ketten_.clear();
        block_stapel_.clear();
        // Variables set by the included template go into this scope and disappear with it. It
        // opens before the barrier is raised, so the barrier is exactly the start of the scope.
        bereich_oeffnen();
        auto alte_barriere = barriere_;
        auto alte_sicht = sicht_oben_;
        auto alte_schichten = schichten_;
        if (a.ohne_kontext) {
            // Without context the included template sees the globals only, as in Jinja.
            barriere_ = vars_.size();
            sicht_oben_ = 0;
            schichten_ = {};
        }
        vorlage_ausfuehren(*v);
        barriere_ = alte_barriere;
        sicht_oben_ = alte_sicht;
        schichten_ = alte_schichten;
        bereich_schliessen();
        ketten_ = std::move(alte_ketten);
        block_stapel_ = std::move(alter_stapel);
    }

    // -- expressions ---------------------------------------------------------------------------

    Wert eval(const Ausdruck &e) {
        Wert tmp;
        const Wert &r = ref(e, tmp);
        if (&r == &tmp)
            return tmp;
        return r;
    }

    // Evaluates `e`; the result is either `tmp` or a value that outlives the expression
    // (a variable, a context entry or an element of one).
    const Wert &ref(const Ausdruck &e, Wert &tmp) {
        schritt(e.zeile);
        switch (e.art) {
        case AusdruckArt::Literal:
            return e.wert;
        case AusdruckArt::Name: {
            const Wert &w = nachschlagen(e.name);
            // A context entry may hold an error instead of a value; it fails when the name is
            // used, not when the render starts.
            if (auto *f = w.fehler_wert())
                werfen(*f, e.zeile);
            return w;
        }
        case AusdruckArt::Attribut: {
            Wert b_tmp;
            const Wert &basis = ref(*e.kinder[0], b_tmp);
            if (basis.ist_undefiniert()) {
                fehler(e.zeile, FehlerArt::Undefiniert, fmt::format("undefined value has no attribute {}", e.name));
            }
            if (auto *m = basis.abbildung()) {
                const Wert *w = m->finden(e.name);
                if (!w)
                    return UNDEFINIERT;
                if (auto *f = w->fehler_wert())
                    werfen(*f, e.zeile);
                // If the base lives outside `b_tmp`, its element does too and can be returned
                // without a copy. Otherwise the element would die with `b_tmp` on return and is
                // copied into `tmp`.
                if (&basis != &b_tmp)
                    return *w;
                tmp = *w;
                return tmp;
            }
            tmp = attribut_von(basis, e.name);
            if (auto *f = tmp.fehler_wert())
                werfen(*f, e.zeile);
            return tmp;
        }
        case AusdruckArt::Element: {
            // A copy: evaluating the key may grow the variable stack the base could live in.
            Wert basis = eval(*e.kinder[0]);
            if (basis.ist_undefiniert())
                fehler(e.zeile, FehlerArt::Undefiniert, "undefined value has no items");
            Wert s_tmp;
            const Wert &schluessel = ref(*e.kinder[1], s_tmp);
            tmp = element_von(basis, schluessel);
            if (auto *f = tmp.fehler_wert())
                werfen(*f, e.zeile);
            return tmp;
        }
        case AusdruckArt::Ausschnitt:
            tmp = ausschnitt(e);
            return tmp;
        case AusdruckArt::Aufruf:
            tmp = aufruf(e);
            return tmp;
        case AusdruckArt::Filter:
            tmp = filter(e);
            return tmp;
        case AusdruckArt::Test:
            tmp = Wert(test(e));
            return tmp;
        case AusdruckArt::Nicht: {
            Wert t;
            tmp = Wert(!ref(*e.kinder[0], t).wahr());
            return tmp;
        }
        case AusdruckArt::Minus:
        case AusdruckArt::Plus: {
            Wert w = eval(*e.kinder[0]);
            if (e.art == AusdruckArt::Plus && w.ist_zahl()) {
                tmp = w;
                return tmp;
            }
            // The smallest 64-bit integer has no positive counterpart, so its negation takes the
            // floating-point branch instead of overflowing.
            if (auto i = w.als_ganzzahl(); i && w.art() != Wert::Art::Gleitzahl && *i != INT64_MIN) {
                tmp = Wert(e.art == AusdruckArt::Minus ? -*i : *i);
            } else if (auto d = w.als_gleitzahl()) {
                tmp = Wert(e.art == AusdruckArt::Minus ? -*d : *d);
            } else {
                fehler(e.zeile, FehlerArt::UngueltigeOperation,
                       fmt::format("bad operand type for unary -: {}", w.artname()));
            }
            return tmp;
        }
        case AusdruckArt::Binaer:
            tmp = binaer(e);
            return tmp;
        case AusdruckArt::Und: {
            // The left side gets a temporary of its own because `tmp` may be needed for the right
            // side. The result is the deciding operand itself, not true or false, and the right
            // side is not evaluated if the left one decides. `or` works the same way with the test
            // reversed.
            Wert l_tmp;
            const Wert &l = ref(*e.kinder[0], l_tmp);
            if (!l.wahr()) {
                if (&l != &l_tmp)
                    return l;
                tmp = std::move(l_tmp);
                return tmp;
            }
            return ref(*e.kinder[1], tmp);
        }
        case AusdruckArt::Oder: {
            Wert l_tmp;
            const Wert &l = ref(*e.kinder[0], l_tmp);
            if (l.wahr()) {
                if (&l != &l_tmp)
                    return l;
                tmp = std::move(l_tmp);
                return tmp;
            }
            return ref(*e.kinder[1], tmp);
        }
        case AusdruckArt::Vergleich: {
            // Chains as in Python, each middle operand evaluated once: for `1 < 3 < 2`, 1 < 3
            // holds, 3 becomes the left side, and 3 < 2 gives false. The first false link ends the
            // chain without evaluating the operands after it.
            Wert links = eval(*e.kinder[0]);
            for (std::size_t i = 0; i < e.ops.size(); ++i) {
                Wert rechts = eval(*e.kinder[i + 1]);
                if (!vergleich(e.ops[i], links, rechts, e.zeile)) {
                    tmp = Wert(false);
                    return tmp;
                }
                links = std::move(rechts);
            }
            tmp = Wert(true);
            return tmp;
        }
        case AusdruckArt::Bedingt: {
            Wert b;
            if (ref(*e.kinder[0], b).wahr())
                return ref(*e.kinder[1], tmp);
            // The else part is optional; without it a false condition gives undefined.
            if (e.kinder[2])
                return ref(*e.kinder[2], tmp);
            return UNDEFINIERT;
        }
        case AusdruckArt::ListeLit: {
            Liste l;
            l.reserve(e.kinder.size());
            for (auto &k : e.kinder)
                l.push_back(eval(*k));
            tmp = Wert(std::move(l));
            return tmp;
        }
        case AusdruckArt::AbbLit: {
            Abbildung m;
            m.reserve(e.kinder.size() / 2);
            // Keys and values alternate in `kinder`. The key is evaluated in a statement of its
            // own because C++ does not fix the order of function arguments.
            for (std::size_t i = 0; i + 1 < e.kinder.size(); i += 2) {
                Wert k = eval(*e.kinder[i]);
                m.setzen(std::move(k), eval(*e.kinder[i + 1]));
            }
            tmp = Wert(std::move(m));
            return tmp;
        }
        }
        return UNDEFINIERT;
    }

    Wert ausschnitt(const Ausdruck &e) {
        Wert basis = eval(*e.kinder[0]);
        // Turns one optional bound into an index from 0 to `n`. A missing bound or none takes the
        // default. With n = 5, -2 becomes 3, -9 becomes 0 and 9 becomes 5, so the loops below need
        // no further range check. Booleans are refused even where they convert to an integer.
        auto grenze = [&](const Ausdruck *k, std::int64_t n, std::int64_t standard) -> std::int64_t {
            if (!k)
                return standard;
            Wert w = eval(*k);
            if (w.ist_keiner())
                return standard;
            auto i = w.als_ganzzahl();
            if (!i || w.art() == Wert::Art::Wahrheit)
                fehler(e.zeile, FehlerArt::UngueltigeOperation, "slice indices must be integers");
            std::int64_t x = *i;
            if (x < 0)
                x = std::max<std::int64_t>(0, n + x);
            return std::min(x, n);
        };
        if (auto *l = basis.liste()) {
            auto n = static_cast<std::int64_t>(l->size());
            auto a = grenze(e.kinder[1].get(), n, 0), b = grenze(e.kinder[2].get(), n, n);
            Liste r;
            // A start at or after the end, such as `[3:1]`, runs zero times and gives an empty
            // list.
            for (auto i = a; i < b; ++i)
                r.push_back((*l)[static_cast<std::size_t>(i)]);
            return Wert(std::move(r));
        }
        if (auto *t = basis.text()) {
            // Splits the text first, so the bounds count the pieces from `zeichenfolgen`, not
            // bytes, and a slice cannot cut through one of them.
            auto z = text::zeichenfolgen(*t);
            auto n = static_cast<std::int64_t>(z.size());
            auto a = grenze(e.kinder[1].get(), n, 0), b = grenze(e.kinder[2].get(), n, n);
            std::string r;
            for (auto i = a; i < b; ++i)
                r += z[static_cast<std::size_t>(i)];
            return Wert(std::move(r));
        }
        if (basis.ist_undefiniert())
            return {};
        fehler(e.zeile, FehlerArt::UngueltigeOperation, fmt::format("cannot slice {}", basis.artname()));
    }

    // Equality and membership come first because they need no ordering between the two kinds. For
    // the rest, values without any ordering are an error, while an unordered pair makes all four
    // comparisons false.
    bool vergleich(Op op, const Wert &l, const Wert &r, std::uint32_t zeile) {
        switch (op) {
        case Op::Gleich:
            return l == r;
        case Op::Ungleich:
            return !(l == r);
        case Op::In:
            // The container stands on the right of `in`, so the operands are swapped.
            return enthaelt(r, l, zeile);
        case Op::NichtIn:
            return !enthaelt(r, l, zeile);
        default:
            break;
        }
        auto o = vergleichen(l, r);
        if (!o || *o == std::partial_ordering::unordered) {
            if (o)
                return false; // NaN
            fehler(zeile, FehlerArt::UngueltigeOperation,
                   fmt::format("cannot compare {} and {}", l.artname(), r.artname()));
        }
        switch (op) {
        case Op::Kleiner:
            return *o < 0;
        case Op::KleinerGleich:
            return *o <= 0;
        case Op::Groesser:
            return *o > 0;
        case Op::GroesserGleich:
            return *o >= 0;
        default:
            return false;
        }
    }

    bool enthaelt(const Wert &behaelter, const Wert &x, std::uint32_t zeile) {
        if (auto *t = behaelter.text()) {
            auto *s = x.text();
            if (!s)
                fehler(zeile, FehlerArt::UngueltigeOperation, "'in <string>' requires string as left operand");
            // An empty string is found at position 0 and thus counts as contained in any text.
            return t->find(*s) != std::string::npos;
        }
        if (auto *l = behaelter.liste()) {
            for (auto &e : *l) {
                if (e == x)
                    return true;
            }
            return false;
        }
        if (auto *m = behaelter.abbildung())
            return m->finden(x) != nullptr;
        if (behaelter.ist_undefiniert())
            return false;
        // An object that offers no elements falls through to the error below.
        if (auto *o = behaelter.objekt()) {
            if (auto e = o->elemente()) {
                for (auto &w : *e) {
                    if (w == x)
                        return true;
                }
                return false;
            }
        }
        fehler(zeile, FehlerArt::UngueltigeOperation, fmt::format("{} cannot contain values", behaelter.artname()));
    }

    Wert binaer(const Ausdruck &e) {
        // Both sides are copies: evaluating the right one may grow the variable stack in which the
        // left one could live.
        Wert l = eval(*e.kinder[0]);
        Wert r = eval(*e.kinder[1]);
        auto ungueltig = [&]() -> Wert {
            fehler(e.zeile, FehlerArt::UngueltigeOperation,
                   fmt::format("unsupported operand types for {}: {} and {}", opname(e.op), l.artname(), r.artname()));
        };
        if (e.op == Op::Concat) {
            // If one side is safe, the result is marked safe, so the other side has to be escaped
            // here. Safe `<b>` joined with plain `a<b` gives safe `<b>a&lt;b`. With two plain
            // sides the result stays plain.
            if (modus_ != Maskierung::Aus && (l.ist_sicher() || r.ist_sicher())) {
                std::string s;
                for (auto *w : {&l, &r}) {
                    std::string t = w->anzeige();
                    if (w->ist_sicher())
                        s += t;
                    else
                        zuq::text::html_anhaengen(s, t);
                }
                return Wert::sicher(std::move(s));
            }
            std::string s = l.anzeige();
            r.anzeigen(s);
            return Wert(std::move(s));
        }
        // Booleans take part in arithmetic like numbers. A pair of numbers never gets to the text
        // and list cases below.
        bool zl = l.ist_zahl() || l.art() == Wert::Art::Wahrheit;
        bool zr = r.ist_zahl() || r.art() == Wert::Art::Wahrheit;
        if (zl && zr)
            return rechnen(e.op, l, r, e.zeile);
        if (e.op == Op::Add) {
            if (l.text() && r.text()) {
                // The sum keeps the safe mark only if both sides have it. Unlike `~`, `+` escapes
                // nothing, so a mixed sum has to stay plain.
                if (l.ist_sicher() && r.ist_sicher())
                    return Wert::sicher(*l.text() + *r.text());
                return Wert(*l.text() + *r.text());
            }
            if (l.liste() && r.liste()) {
                Liste x = *l.liste();
                x.insert(x.end(), r.liste()->begin(), r.liste()->end());
                return Wert(std::move(x));
            }
        }
        if (e.op == Op::Mul) {
            // The sequence may stand on either side, so `3 * "ab"` and `"ab" * 3` both give
            // "ababab". If neither side is one, `folge` is null and the operation ends as an
            // error.
            const Wert *folge = l.text() || l.liste() ? &l : r.text() || r.liste() ? &r : nullptr;
            const Wert *zahl = folge == &l ? &r : &l;
            if (folge && zahl->art() != Wert::Art::Gleitzahl) {
                auto n = zahl->als_ganzzahl();
                if (n) {
                    // A negative count acts like 0 and gives an empty result.
                    std::int64_t k = std::max<std::int64_t>(0, *n);
                    std::size_t laenge = folge->text() ? folge->text()->size() : folge->liste()->size();
                    // Limits the result to 2^20 bytes or elements. Dividing instead of multiplying
                    // avoids an overflow: for length 3 the quotient is 349525, so that many
                    // repetitions pass and one more fails.
                    if (laenge > 0 && static_cast<std::uint64_t>(k) > (std::uint64_t{1} << 20) / laenge) {
                        fehler(e.zeile, FehlerArt::UngueltigeOperation, "repetition too large");
                    }
                    if (auto *t = folge->text()) {
                        std::string s;
                        for (std::int64_t i = 0; i < k; ++i)
                            s += *t;
                        return Wert(std::move(s));
                    }
                    Liste x;
                    for (std::int64_t i = 0; i < k; ++i)
                        x.insert(x.end(), folge->liste()->begin(), folge->liste()->end());
                    return Wert(std::move(x));
                }
            }
        }
        return ungueltig();
    }

    static std::string_view opname(Op op) {
        switch (op) {
        case Op::Add:
            return "+";
        case Op::Sub:
            return "-";
        case Op::Mul:
            return "*";
        case Op::Div:
            return "/";
        case Op::FloorDiv:
            return "//";
        case Op::Mod:
            return "%";
        case Op::Pow:
            return "**";
        case Op::Concat:
            return "~";
        default:
            return "?";
        }
    }

    // Computes on integers as long as both operands are integral and the result fits; a `break`
    // from the integer switch continues with the same operation on doubles. Division with `/`
    // always uses doubles, so 6 / 2 gives 3.0.
    Wert rechnen(Op op, const Wert &l, const Wert &r, std::uint32_t zeile) {
        bool ganz = l.art() != Wert::Art::Gleitzahl && r.art() != Wert::Art::Gleitzahl;
        auto il = l.als_ganzzahl(), ir = r.als_ganzzahl();
        if (ganz && il && ir && op != Op::Div) {
            std::int64_t a = *il, b = *ir, x = 0;
            switch (op) {
            case Op::Add:
                if (!__builtin_add_overflow(a, b, &x))
                    return Wert(x);
                break;
            case Op::Sub:
                if (!__builtin_sub_overflow(a, b, &x))
                    return Wert(x);
                break;
            case Op::Mul:
                if (!__builtin_mul_overflow(a, b, &x))
                    return Wert(x);
                break;
            case Op::FloorDiv:
            case Op::Mod: {
                if (b == 0)
                    fehler(zeile, FehlerArt::UngueltigeOperation, "division by zero");
                // This quotient does not fit into 64 bits and is undefined behaviour in C++, so
                // the pair is left to the floating-point part.
                if (a == INT64_MIN && b == -1)
                    break;
                std::int64_t q = a / b, m = a % b;
                // C++ rounds towards zero, the template language rounds down as Python does. For
                // -7 and 2, C++ gives q = -3, m = -1; the signs differ, so they become -4 and 1.
                // Afterwards q * b + m is still a.
                if (m != 0 && ((m < 0) != (b < 0))) {
                    --q;
                    m += b;
                }
                return Wert(op == Op::FloorDiv ? q : m);
            }
            case Op::Pow: {
                // A negative exponent gives a fraction in general: 2 ** -1 is computed below as
                // 0.5.
                if (b < 0)
                    break;
                std::int64_t erg = 1, basis = a;
                bool ueber = false;
                // Squares the base and multiplies it in for each set bit of the exponent. For 3 **
                // 5 (binary 101): erg = 3, the base goes to 9 and 81, and the last bit gives 3 *
                // 81 = 243.
                for (std::int64_t k = b; k > 0 && !ueber; k >>= 1) {
                    if (k & 1)
                        ueber |= __builtin_mul_overflow(erg, basis, &erg);
                    // Skips the squaring after the last bit, whose result would not be used but
                    // could overflow. For 2 ** 32 the base ends at 2^32; squaring it again would
                    // give up the exact integer for a double.
                    if (k > 1)
                        ueber |= __builtin_mul_overflow(basis, basis, &basis);
                }
                if (!ueber)
                    return Wert(erg);
                break;
            }
            default:
                break;
            }
        }
        // Callers must pass numbers or booleans, since the conversions are dereferenced unchecked;
        // `binaer` makes sure of that.
        double a = *l.als_gleitzahl(), b = *r.als_gleitzahl();
        switch (op) {
        case Op::Add:
            return Wert(a + b);
        case Op::Sub:
            return Wert(a - b);
        case Op::Mul:
            return Wert(a * b);
        case Op::Div:
            if (b == 0)
                fehler(zeile, FehlerArt::UngueltigeOperation, "division by zero");
            return Wert(a / b);
        case Op::FloorDiv:
            if (b == 0)
                fehler(zeile, FehlerArt::UngueltigeOperation, "division by zero");
            return Wert(std::floor(a / b));
        case Op::Mod: {
            if (b == 0)
                fehler(zeile, FehlerArt::UngueltigeOperation, "division by zero");
            // `fmod` takes the sign of the dividend, so the same correction as for integers
            // applies: -7.5 % 2 gives -1.5 first and then 0.5.
            double m = std::fmod(a, b);
            if (m != 0 && ((m < 0) != (b < 0)))
                m += b;
            return Wert(m);
        }
        case Op::Pow:
            return Wert(std::pow(a, b));
        default:
            return {};
        }
    }

    // Evaluates arguments onto the shared argument stacks; `Rahmen` restores them.
    struct Rahmen {
        Renderer &r;
        std::size_t args, benannt;
        explicit Rahmen(Renderer &x) : r(x), args(x.args_.size()), benannt(x.benannt_.size()) {}
        ~Rahmen() {
            r.args_.resize(args);
            r.benannt_.resize(benannt);
        }
        // The spans point into the shared stacks and are invalid once another argument is pushed
        // or the frame ends. Call this after `argumente`, and finish with the `Aufruf` before the
        // `Rahmen` goes away.
        Aufruf aufruf() const {
            Aufruf a;
            a.positionell = std::span<const Wert>(r.args_).subspan(args);
            a.benannt = std::span<const Benannt>(r.benannt_).subspan(benannt);
            a.umgebung = &r.u_;
            return a;
        }
    };

    // Arguments kinder[erstes ...]: first the positionals, then the keywords. Nested calls while
    // an argument is evaluated push and pop above ours; no reference into the stacks is held
    // until `Rahmen::aufruf` makes the spans.
    void argumente(const Ausdruck &e, std::size_t erstes) {
        for (std::size_t i = 0; i < e.anzahl_pos; ++i) {
            Wert w = eval(*e.kinder[erstes + i]);
            args_.push_back(std::move(w));
        }
        for (std::size_t i = 0; i < e.schluessel.size(); ++i) {
            Wert w = eval(*e.kinder[erstes + e.anzahl_pos + i]);
            benannt_.push_back({e.schluessel[i], std::move(w)});
        }
    }

    // Turns an error returned by a function, filter or method into the exception that unwinds the
    // render, adding the place of the call if it has none.
    Wert ergebnis(Ergebnis r, std::uint32_t zeile) {
        if (!r)
            werfen(std::move(r.error()), zeile);
        return std::move(*r);
    }

    Wert aufruf(const Ausdruck &e) {
        const Ausdruck &ziel = *e.kinder[0];
        // `super` is no reserved word: a template variable of that name wins. Context layers and
        // globals are not asked, so an entry there does not replace the built-in meaning.
        if (ziel.art == AusdruckArt::Name && ziel.name == "super" && !variable("super")) {
            if (!e.kinder.empty() && e.kinder.size() > 1)
                fehler(e.zeile, FehlerArt::ZuVieleArgumente, "super() takes no arguments");
            return super_aufrufen(e.zeile);
        }
        if (ziel.art == AusdruckArt::Attribut)
            return methode(e);
        Wert f = eval(ziel);
        return aufrufen(f, e, 1);
    }

    Wert aufrufen(const Wert &f, const Ausdruck &e, std::size_t erstes) {
        // Macros evaluate their arguments themselves and do not use the shared argument stacks, so
        // they branch off before a frame is opened.
        if (auto *m = f.makro_wert())
            return makro_aufrufen(*m, e, erstes);
        auto *fn = f.funktion();
        if (!fn) {
            if (f.ist_undefiniert())
                fehler(e.zeile, FehlerArt::Undefiniert, "undefined value is not callable");
            fehler(e.zeile, FehlerArt::UngueltigeOperation, fmt::format("{} is not callable", f.artname()));
        }
        Rahmen rahmen(*this);
        argumente(e, erstes);
        return ergebnis((*fn)(rahmen.aufruf()), e.zeile);
    }

    Wert methode(const Ausdruck &e) {
        const Ausdruck &ziel = *e.kinder[0];
        // A copy: evaluating the arguments may grow the variable stack the base could live in.
        Wert basis = eval(*ziel.kinder[0]);
        const std::string &name = ziel.name;
        if (basis.ist_undefiniert()) {
            fehler(e.zeile, FehlerArt::Undefiniert, fmt::format("undefined value has no method named {}", name));
        }
        // A callable entry of a map comes before the environment's methods. It is called before
        // the arguments are evaluated here, because `aufrufen` evaluates them itself and they
        // would otherwise run twice.
        if (auto *m = basis.abbildung()) {
            if (auto *w = m->finden(name); w && w->ist_aufrufbar())
                return aufrufen(*w, e, 1);
        }
        Rahmen rahmen(*this);
        argumente(e, 1);
        Aufruf a = rahmen.aufruf();
        // An object is asked for a method first, then for an attribute that holds a function. Only
        // if neither exists does the environment's method table get its turn.
        if (auto *o = basis.objekt()) {
            if (auto r = o->methode(name, a))
                return ergebnis(std::move(*r), e.zeile);
            Wert attr = o->attribut(name);
            if (auto *fn = attr.funktion())
                return ergebnis((*fn)(a), e.zeile);
        }
        if (u_.methoden()) {
            if (auto r = u_.methoden()(basis, name, a))
                return ergebnis(std::move(*r), e.zeile);
        }
        werfen(fehler_unbekannte_methode(basis, name), e.zeile);
    }

    // Runs in a fixed order: evaluate the arguments in the caller's view, raise the barrier and
    // switch to the macro's template, bind the parameters, run the body into a buffer, restore.
    // Evaluating the arguments after the barrier would hide the caller's loop and block variables
    // from them.
    Wert makro_aufrufen(const MakroWert &m, const Ausdruck &e, std::size_t erstes) {
        const Anweisung &def = *m.definition;
        Stufe stufe(*this, e.zeile);
        std::size_t n_pos = e.anzahl_pos;
        if (n_pos > def.parameter.size()) {
            fehler(e.zeile, FehlerArt::ZuVieleArgumente,
                   fmt::format("macro {} takes at most {} arguments", def.text, def.parameter.size()));
        }
        std::vector<Wert> werte;
        // `kinder` holds the positionals first and then the keywords in the order of `schluessel`,
        // so `werte[n_pos + k]` belongs to keyword k.
        werte.reserve(e.kinder.size() - erstes);
        for (std::size_t i = erstes; i < e.kinder.size(); ++i)
            werte.push_back(eval(*e.kinder[i]));
        for (auto &s : e.schluessel) {
            bool bekannt = false;
            for (auto &[p, _] : def.parameter)
                bekannt |= p == s;
            if (!bekannt)
                fehler(e.zeile, FehlerArt::UngueltigeOperation,
                       fmt::format("macro {} has no argument named {}", def.text, s));
        }
        auto *alte_vorlage = vorlage_;
        auto alter_modus = modus_;
        auto alte_barriere = barriere_;
        auto alte_sicht = sicht_oben_;
        bereich_oeffnen();
        // `bereich_oeffnen` has to come first, because it updates `oberste_ende_` if no scope was
        // open. Otherwise the macro could see an outdated number of top-level variables.
        sicht_oben_ = oberste_ende_;
        barriere_ = vars_.size();
        vorlage_ = m.vorlage;
        modus_ = m.vorlage->maskierung;
        for (std::size_t i = 0; i < def.parameter.size(); ++i) {
            auto &[p, standard] = def.parameter[i];
            Wert w;
            bool gefunden = false;
            if (i < n_pos) {
                w = werte[i];
                gefunden = true;
            }
            for (std::size_t k = 0; k < e.schluessel.size(); ++k) {
                if (e.schluessel[k] == p) {
                    // For a macro with parameter `a`, the call `m(1, a=2)` finds `a` by position
                    // first and then again by name, which ends here.
                    if (gefunden) {
                        fehler(e.zeile, FehlerArt::UngueltigeOperation,
                               fmt::format("macro {} got argument {} twice", def.text, p));
                    }
                    w = werte[n_pos + k];
                    gefunden = true;
                }
            }
            if (!gefunden && standard)
                w = eval(*standard);
            vars_.emplace_back(p, std::move(w));
        }
        std::string puffer;
        auto *alt = aus_;
        aus_ = &puffer;
        bool alt_u = unterdrueckt_;
        // A macro called after `extends`, for instance in a `set`, must still return its text
        // although the page output is off.
        unterdrueckt_ = false;
        ausfuehren(def.rumpf);
        unterdrueckt_ = alt_u;
        aus_ = alt;
        // Kept beyond the restore, because the text was escaped under the macro's mode, and that
        // mode, not the caller's, decides whether the result counts as safe.
        Maskierung modus = modus_;
        vorlage_ = alte_vorlage;
        modus_ = alter_modus;
        barriere_ = alte_barriere;
        sicht_oben_ = alte_sicht;
        bereich_schliessen();
        return modus != Maskierung::Aus ? Wert::sicher(std::move(puffer)) : Wert(std::move(puffer));
    }

    Wert filter(const Ausdruck &e) {
        Wert w = eval(*e.kinder[0]); // a copy, as in methode()
        if (auto *f = w.fehler_wert())
            werfen(*f, e.zeile);
        Rahmen rahmen(*this);
        argumente(e, 1);
        return ergebnis((*e.filter)(w, rahmen.aufruf()), e.zeile);
    }

    bool test(const Ausdruck &e) {
        Wert w_wert; // a copy, as in methode()
        const Wert *w = &w_wert;
        // `defined` and `undefined` must see an undefined attribute of an undefined value
        // without the lookup failing.
        try {
            w_wert = eval(*e.kinder[0]);
        } catch (Abbruch &a) {
            if (a.fehler.art == FehlerArt::Undefiniert && (e.name == "defined" || e.name == "undefined")) {
                // Reached when the lookup itself failed as undefined. For `a.b.c is not defined`
                // with `a.b` undefined, the name is not "undefined" and `negiert` is true, so
                // false != true gives true.
                return (e.name == "undefined") != e.negiert;
            }
            throw;
        }
        Rahmen rahmen(*this);
        argumente(e, 1);
        auto r = (*e.test)(*w, rahmen.aufruf());
        if (!r)
            werfen(std::move(r.error()), e.zeile);
        // The inequality acts as an exclusive or: `is not` flips the answer of the test.
        return *r != e.negiert;
    }
};

} // namespace

std::expected<std::string, Fehler> intern::rendern(const Umgebung &u, const Vorlage &v,
                                                   std::span<const Wert> schichten) {
    std::string aus;
    // Growing a large page step by step costs copies and page faults; the last size is a good guess.
    std::size_t hinweis = v.letzte_groesse.load(std::memory_order_relaxed);
    // Takes the larger of twice the source size and the last result plus one eighth: after a page
    // of 8000 bytes, 9000 are reserved. The hint is an atomic on the shared template; relaxed
    // order is enough because nothing but this reservation depends on it.
    aus.reserve(std::max(v.quelltext.size() * 2, hinweis + hinweis / 8));
    Renderer r(u, schichten, aus);
    try {
        r.vorlage_ausfuehren(v);
        v.letzte_groesse.store(aus.size(), std::memory_order_relaxed);
    } catch (Abbruch &a) {
        // A fallback for errors raised without a place, so the returned error names at least the
        // template that was asked for.
        if (a.fehler.vorlage.empty())
            a.fehler.vorlage = v.name;
        return std::unexpected(std::move(a.fehler));
    }
    return aus;
}

std::expected<std::string, Fehler> Umgebung::rendern(std::string_view name, std::span<const Wert> schichten) const {
    auto *v = vorlage_finden(name);
    if (!v)
        return std::unexpected(Fehler{FehlerArt::VorlageUnbekannt, fmt::format("template {} does not exist", name)});
    return intern::rendern(*this, *v, schichten);
}

std::expected<std::string, Fehler> Umgebung::rendern(std::string_view name, const Wert &kontext) const {
    // The span refers to the caller's value without copying it, which is enough because the render
    // is finished when this returns.
    return rendern(name, std::span<const Wert>(&kontext, 1));
}

// Fills the namespace while it is still accessible as non-const, first from maps given as
// positionals, from left to right, then from the keywords. In `namespace({'a': 1}, a=2)` the
// keyword is therefore written last.
Wert intern::namensraum_anlegen(const Aufruf &a) {
    auto ns = std::make_shared<Namensraum>();
    for (auto &p : a.positionell) {
        if (auto *m = p.abbildung()) {
            for (auto &[k, w] : *m)
                ns->werte.setzen(k, w);
        }
    }
    for (auto &b : a.benannt)
        ns->werte.setzen(Wert(b.name), b.wert);
    return Wert(std::shared_ptr<const Objekt>(std::move(ns)));
}

} // namespace zuq::vorlagen
