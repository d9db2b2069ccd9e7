#include "daten/speicher/dateiwaechter.hpp"

#include "daten/speicher/datenstand.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>

namespace zuq::daten {

namespace {

namespace fs = std::filesystem;

struct Eintrag {
    int geteilt = 0;                            // alle geteilten Sperren
    std::map<std::thread::id, int> geteilt_von; // je Thread, fuer Regel 4
    std::optional<std::thread::id> exklusiv;    // Inhaber der exklusiven Sperre
    int wartet_exklusiv = 0;                    // wartende exklusive Anfragen (Regel 2)
    int wartet_geteilt = 0;                     // wartende geteilte Anfragen

    bool unbenutzt() const { return geteilt == 0 && !exklusiv && wartet_exklusiv == 0 && wartet_geteilt == 0; }
};

// Eine Tabelle, ein Mutex, eine Bedingung: Sperren werden selten und kurz angefragt. Ein Teil des Prozesszustands.
struct Tabelle {
    std::mutex mutex;
    std::condition_variable geaendert;
    std::map<std::string, Eintrag> eintraege;
};

void aufraeumen(Tabelle &t, const std::string &schluessel) {
    auto it = t.eintraege.find(schluessel);
    if (it != t.eintraege.end() && it->second.unbenutzt())
        t.eintraege.erase(it);
}

} // namespace

namespace {

// Die Schluessel bestehender Dateien, nach ihrem absoluten Pfad: jede Anfrage braucht den ihrer Datenbank drei-
// bis viermal (Dateisperre, Vorrat, Schreibsperre, Datenstand), und das Aufloesen kostet einen Systemaufruf je
// Ordnerstufe. Ein exklusives Sperren (Ersetzen, Loeschen) vergisst alle: danach kann unter dem Namen etwas
// anderes liegen. Ein Teil des Prozesszustands.
struct Schluesselspeicher {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> bekannt;
};

constexpr std::size_t SCHLUESSEL_HOECHSTZAHL = 1024;

void schluessel_vergessen(Prozesszustand &prozess) {
    auto &s = prozess.teil<Schluesselspeicher>();
    std::lock_guard lock(s.mutex);
    s.bekannt.clear();
}

} // namespace

std::string dateiwaechter_schluessel(Prozesszustand &prozess, const fs::path &db) {
    const bool merkbar = db.is_absolute();
    auto &s = prozess.teil<Schluesselspeicher>();
    if (merkbar) {
        std::lock_guard lock(s.mutex);
        if (auto it = s.bekannt.find(db.native()); it != s.bekannt.end())
            return it->second;
    }
    std::error_code ec;
    // Gemerkt wird nur, was ganz aufgeloest ist: der Schluessel einer Datei, die erst entsteht, haengt sonst
    // davon ab, was bis dahin unter ihrem Namen liegt.
    fs::path kanonisch = fs::canonical(db, ec);
    const bool aufgeloest = !ec;
    if (ec)
        kanonisch = fs::weakly_canonical(db, ec);
    if (ec)
        kanonisch = fs::absolute(db, ec).lexically_normal();
    if (ec)
        kanonisch = db.lexically_normal();
    if (merkbar && aufgeloest) {
        std::lock_guard lock(s.mutex);
        if (s.bekannt.size() >= SCHLUESSEL_HOECHSTZAHL)
            s.bekannt.clear();
        s.bekannt.emplace(db.native(), kanonisch.native());
    }
    return kanonisch.string();
}

Ergebnis<GeteilteDateiSperre> sperre_datei_geteilt(Prozesszustand &prozess, const fs::path &db,
                                                   std::chrono::milliseconds warte) {
    std::string schluessel = dateiwaechter_schluessel(prozess, db);
    auto ich = std::this_thread::get_id();
    Tabelle &t = prozess.teil<Tabelle>();
    std::unique_lock lock(t.mutex);
    auto frei = [&] {
        Eintrag &e = t.eintraege[schluessel];
        if (e.exklusiv)
            return *e.exklusiv == ich;
        return e.wartet_exklusiv == 0 || e.geteilt_von.contains(ich);
    };
    bool bekommen = frei();
    if (!bekommen) {
        ++t.eintraege[schluessel].wartet_geteilt;
        bekommen = t.geaendert.wait_for(lock, warte, frei);
        --t.eintraege[schluessel].wartet_geteilt;
    }
    if (!bekommen) {
        aufraeumen(t, schluessel);
        return std::unexpected(DatenFehler::veranstaltung(
            "Die Datenbank wird gerade ersetzt. Bitte in einigen Sekunden erneut versuchen."));
    }
    Eintrag &e = t.eintraege[schluessel];
    ++e.geteilt;
    ++e.geteilt_von[ich];
    return GeteilteDateiSperre(prozess.shared_from_this(), std::move(schluessel), ich);
}

Ergebnis<ExklusiveDateiSperre> sperre_datei_exklusiv(Prozesszustand &prozess, const fs::path &db,
                                                     std::chrono::milliseconds warte) {
    std::string schluessel = dateiwaechter_schluessel(prozess, db);
    Tabelle &t = prozess.teil<Tabelle>();
    std::unique_lock lock(t.mutex);
    ++t.eintraege[schluessel].wartet_exklusiv;
    bool bekommen = t.geaendert.wait_for(lock, warte, [&] {
        Eintrag &e = t.eintraege[schluessel];
        return !e.exklusiv && e.geteilt == 0;
    });
    Eintrag &e = t.eintraege[schluessel];
    --e.wartet_exklusiv;
    if (!bekommen) {
        aufraeumen(t, schluessel);
        // Wer geteilt hinter uns gewartet hat, darf jetzt weiter.
        t.geaendert.notify_all();
        return std::unexpected(DatenFehler::veranstaltung("Die Datenbank ist noch in Benutzung und kann gerade "
                                                          "nicht ersetzt werden. Bitte in einigen Sekunden "
                                                          "erneut versuchen."));
    }
    e.exklusiv = std::this_thread::get_id();
    lock.unlock();
    schluessel_vergessen(prozess);
    // Ruhende Verbindungen halten keine geteilte Sperre; ohne dies blieben sie auf die alte Datei offen.
    vorrat_verwerfen(prozess, schluessel);
    // Was vor dem Ersetzen aus der Datei berechnet wurde, gilt ab hier nicht mehr (datenstand.hpp, Regel 2).
    datenstand_erhoehen(prozess, schluessel);
    return ExklusiveDateiSperre(prozess.shared_from_this(), std::move(schluessel));
}

std::size_t dateiwaechter_wartende(Prozesszustand &prozess, const fs::path &db) {
    const std::string schluessel = dateiwaechter_schluessel(prozess, db);
    Tabelle &t = prozess.teil<Tabelle>();
    std::lock_guard lock(t.mutex);
    auto it = t.eintraege.find(schluessel);
    if (it == t.eintraege.end())
        return 0;
    return static_cast<std::size_t>(it->second.wartet_geteilt + it->second.wartet_exklusiv);
}

// --- GeteilteDateiSperre

GeteilteDateiSperre::GeteilteDateiSperre(GeteilteDateiSperre &&andere) noexcept
    : prozess_(andere.prozess_), schluessel_(std::exchange(andere.schluessel_, {})), besitzer_(andere.besitzer_) {}

GeteilteDateiSperre &GeteilteDateiSperre::operator=(GeteilteDateiSperre &&andere) noexcept {
    if (this != &andere) {
        freigeben();
        prozess_ = andere.prozess_;
        schluessel_ = std::exchange(andere.schluessel_, {});
        besitzer_ = andere.besitzer_;
    }
    return *this;
}

GeteilteDateiSperre::~GeteilteDateiSperre() {
    freigeben();
}

void GeteilteDateiSperre::freigeben() {
    if (schluessel_.empty())
        return;
    Tabelle &t = prozess_->teil<Tabelle>();
    {
        std::lock_guard lock(t.mutex);
        Eintrag &e = t.eintraege[schluessel_];
        --e.geteilt;
        if (--e.geteilt_von[besitzer_] == 0)
            e.geteilt_von.erase(besitzer_);
        aufraeumen(t, schluessel_);
    }
    t.geaendert.notify_all();
    schluessel_.clear();
}

// --- ExklusiveDateiSperre

ExklusiveDateiSperre::ExklusiveDateiSperre(ExklusiveDateiSperre &&andere) noexcept
    : prozess_(andere.prozess_), schluessel_(std::exchange(andere.schluessel_, {})) {}

ExklusiveDateiSperre &ExklusiveDateiSperre::operator=(ExklusiveDateiSperre &&andere) noexcept {
    if (this != &andere) {
        freigeben();
        prozess_ = andere.prozess_;
        schluessel_ = std::exchange(andere.schluessel_, {});
    }
    return *this;
}

ExklusiveDateiSperre::~ExklusiveDateiSperre() {
    freigeben();
}

void ExklusiveDateiSperre::freigeben() {
    if (schluessel_.empty())
        return;
    schluessel_vergessen(*prozess_);
    // Was der Inhaber selbst aus dem Vorrat geholt hat, kannte vielleicht noch die alte Datei.
    vorrat_verwerfen(*prozess_, schluessel_);
    // Vor dem Freigeben: wer danach eine Verbindung bekommt, liest schon den neuen Stand.
    datenstand_erhoehen(*prozess_, schluessel_);
    Tabelle &t = prozess_->teil<Tabelle>();
    {
        std::lock_guard lock(t.mutex);
        t.eintraege[schluessel_].exklusiv.reset();
        aufraeumen(t, schluessel_);
    }
    t.geaendert.notify_all();
    schluessel_.clear();
}

} // namespace zuq::daten
