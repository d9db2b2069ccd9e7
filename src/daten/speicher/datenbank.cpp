#include "daten/speicher/datenbank.hpp"

#include "daten/speicher/dateiwaechter.hpp"
#include "daten/speicher/datenstand.hpp"
#include "daten/speicher/prozesszustand.hpp"
#include "daten/speicher/schreibsperre.hpp"
#include "text/ascii.hpp"
#include "text/maskieren.hpp"
#include "text/utf8.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <thread>
#include <unordered_map>

namespace zuq::daten {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------------------
// Fehler des Datentraegers

namespace {

constexpr std::string_view SATZ_VOLL = "Auf dem Datenträger ist kein Platz mehr frei. Bitte dort Platz schaffen "
                                       "(nicht mehr benötigte Dateien löschen) und es dann erneut versuchen; "
                                       "bereits Gespeichertes bleibt erhalten.";

// Der Satz zu einem Fehler des Betriebssystems, der den Datentraeger selbst betrifft; `technisch` steht als
// Angabe fuer die Fehlersuche dahinter.
std::optional<std::string> datentraeger_satz(int nummer, std::string_view technisch) {
    switch (nummer) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return fmt::format("{} ({})", SATZ_VOLL, technisch);
    case EIO:
        return fmt::format("Der Datenträger meldet einen Lese- oder Schreibfehler ({}). Bitte prüfen, ob er noch "
                           "angeschlossen und in Ordnung ist, und es dann erneut versuchen.",
                           technisch);
    case EROFS:
        return fmt::format("Der Datenträger ist schreibgeschützt ({}). Bitte Schreibzugriff herstellen und es dann "
                           "erneut versuchen.",
                           technisch);
    default:
        return std::nullopt;
    }
}

// Der Fehler des Datentraegers hinter einem Ergebniscode von SQLite: voll, Ein-/Ausgabefehler, Datei nicht zu
// oeffnen, schreibgeschuetzt. Die Meldung des Betriebssystems (sqlite3_system_errno) entscheidet mit: ein
// Schreibfehler wegen eines vollen Datentraegers heisst so.
std::optional<DatenFehler> datentraeger_fehler(sqlite3 *db, int rc) {
    const int basis = rc & 0xFF;
    if (basis != SQLITE_FULL && basis != SQLITE_IOERR && basis != SQLITE_CANTOPEN && basis != SQLITE_READONLY)
        return std::nullopt;
    const int nummer = db != nullptr ? sqlite3_system_errno(db) : 0;
    std::string technisch = fmt::format("SQLite {}", sqlite3_errstr(rc));
    if (db != nullptr)
        if (const char *m = sqlite3_errmsg(db); m != nullptr && *m != '\0' && std::strcmp(m, "not an error") != 0)
            technisch = m;
    if (nummer != 0)
        technisch += fmt::format(", {} (os error {})", std::strerror(nummer), nummer);
    if (basis == SQLITE_FULL)
        return DatenFehler::datentraeger(fmt::format("{} ({})", SATZ_VOLL, technisch));
    if (auto satz = datentraeger_satz(nummer, technisch))
        return DatenFehler::datentraeger(std::move(*satz));
    switch (basis) {
    case SQLITE_IOERR:
        return DatenFehler::datentraeger(
            fmt::format("Beim Lesen oder Schreiben der Datenbankdatei ist ein Fehler aufgetreten ({}). Bitte prüfen, "
                        "ob der Datenträger erreichbar ist und Platz hat, und es dann erneut versuchen.",
                        technisch));
    case SQLITE_CANTOPEN:
        return DatenFehler::datentraeger(
            fmt::format("Die Datenbankdatei lässt sich nicht öffnen ({}). Bitte prüfen, ob der Datenordner "
                        "erreichbar ist und beschrieben werden darf.",
                        technisch));
    default:
        return DatenFehler::datentraeger(
            fmt::format("Die Datenbankdatei ist schreibgeschützt ({}). Bitte Schreibzugriff auf den Datenordner "
                        "herstellen und es dann erneut versuchen.",
                        technisch));
    }
}

// Texte in Fehlermeldungen und Fehlersuch-Formen: die eine Debug-Form.
std::string zitiert(std::string_view text) {
    return text::zitat(text, text::Zitatform::Debug);
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// DatenFehler

DatenFehler DatenFehler::sqlite(std::string text) {
    return {Art::Sqlite, std::move(text), {}};
}
DatenFehler DatenFehler::datei(std::string text) {
    return {Art::Datei, std::move(text), {}};
}
DatenFehler DatenFehler::datei(std::error_code fehler) {
    std::string technisch = fmt::format("{} (os error {})", fehler.message(), fehler.value());
    if (fehler.category() == std::system_category() || fehler.category() == std::generic_category())
        if (auto satz = datentraeger_satz(fehler.value(), technisch))
            return datentraeger(std::move(*satz));
    return datei(std::move(technisch));
}
DatenFehler DatenFehler::datei_errno(int errno_wert) {
    return datei(std::error_code(errno_wert, std::system_category()));
}
DatenFehler DatenFehler::schluessel(std::string satz) {
    return {Art::Schluessel, std::move(satz), {}};
}
DatenFehler DatenFehler::falscher_schluessel() {
    return {Art::FalscherSchluessel, {}, {}};
}
DatenFehler DatenFehler::datentraeger(std::string satz) {
    return {Art::Datentraeger, std::move(satz), {}};
}
DatenFehler DatenFehler::veranstaltung(std::string satz) {
    return {Art::Veranstaltung, std::move(satz), {}};
}
DatenFehler DatenFehler::wert(std::string spalte, std::string gefunden) {
    return {Art::Wert, std::move(gefunden), std::move(spalte)};
}

std::string DatenFehler::anzeige() const {
    switch (art) {
    case Art::Sqlite:
        return "Datenbankfehler: " + text;
    case Art::Datei:
        return "Dateifehler: " + text;
    case Art::Schluessel:
    case Art::Veranstaltung:
    case Art::Datentraeger:
        return text;
    case Art::FalscherSchluessel:
        return "Die Datenbank laesst sich mit diesem Schluessel nicht oeffnen (falscher Schluessel oder keine "
               "ZUQ-Tool-Datenbank).";
    case Art::Wert:
        return fmt::format("Unerwarteter Wert {} in {}", zitiert(text), spalte);
    }
    return text;
}

std::string DatenFehler::debug() const {
    switch (art) {
    case Art::Sqlite:
        return "Sqlite(" + zitiert(text) + ")";
    case Art::Datei:
        return "Datei(" + zitiert(text) + ")";
    case Art::Schluessel:
        return "Schluessel(" + zitiert(text) + ")";
    case Art::FalscherSchluessel:
        return "FalscherSchluessel";
    case Art::Datentraeger:
        return "Datentraeger(" + zitiert(text) + ")";
    case Art::Veranstaltung:
        return "Veranstaltung(" + zitiert(text) + ")";
    case Art::Wert:
        return "Wert { spalte: " + zitiert(spalte) + ", wert: " + zitiert(text) + " }";
    }
    return text;
}

void zeige_datenfehler(std::ostream &ziel, const DatenFehler &fehler) {
    ziel << fehler.anzeige();
}
std::ostream &operator<<(std::ostream &ziel, const DatenFehler &fehler) {
    zeige_datenfehler(ziel, fehler);
    return ziel;
}

std::string fehler_als_text(DatenFehler fehler) {
    return fehler.anzeige();
}

DatenFehler datenfehler_meldung(std::string_view text) {
    return DatenFehler::veranstaltung(std::string(text));
}

DatenFehler sqlite_fehler(sqlite3 *db, int rc) {
    if (auto f = datentraeger_fehler(db, rc))
        return std::move(*f);
    if (db != nullptr) {
        const char *meldung = sqlite3_errmsg(db);
        if (meldung != nullptr && *meldung != '\0' && std::strcmp(meldung, "not an error") != 0)
            return DatenFehler::sqlite(meldung);
    }
    return DatenFehler::sqlite(fmt::format("Error code {}: {}", rc, sqlite3_errstr(rc)));
}

// ---------------------------------------------------------------------------------------------------------
// Schreibzugang

namespace {

// Ab so vielen Seiten in der WAL faltet ein Schreiber sie in die Datei (SQLites Vorgabe fuer die eigene Faltung).
constexpr int WAL_FALTGRENZE = 1000;

} // namespace

struct Faltbeobachtung {
    std::atomic<Faltbeobachter> beobachter{nullptr};
};

// Was eine Verbindung ueber ihren Platz in der Schlange ihrer Datei weiss. Gehalten wird von der ersten
// schreibenden Anweisung bis dahin, wo SQLite keine Schreibtransaktion mehr offen hat: so deckt eine Nahme
// eine ganze Transaktion ab, auch eine, die mit "SAVEPOINT" oder einem einfachen "BEGIN" anfing, und
// geschachteltes Schreiben in ihr wartet nicht noch einmal.
struct Schreibzugang {
    Prozesszustand *prozess = nullptr; // der der Verbindung, die ihn besitzt
    sqlite3 *db = nullptr;
    std::shared_ptr<Schreibsperre> sperre; // fehlt, solange die Datei nicht offen ist
    bool gehalten = false;
    int wal_seiten = 0; // nach dem letzten Schreiben, von SQLites WAL-Haken

    // Ab hier faltet die Verbindung ihre WAL selbst (`nach_schritt`) statt SQLites eigener Faltung im "COMMIT":
    // die liefe, solange die Verbindung noch ihren Platz in der Schlange haelt, und jeder Schreiber hinter ihr
    // (jedes Speichern eines Tablets) wartete die ganze Faltung mit ab.
    void binden(sqlite3 *verbindung) {
        db = verbindung;
        sqlite3_wal_hook(db, &Schreibzugang::wal_gewachsen, this);
    }

    static int wal_gewachsen(void *zugang, sqlite3 *, const char *, int seiten) {
        static_cast<Schreibzugang *>(zugang)->wal_seiten = seiten;
        return SQLITE_OK;
    }

    Ergebnis<void> vor_schritt(sqlite3_stmt *st) {
        if (gehalten || sperre == nullptr || sqlite3_stmt_readonly(st) != 0)
            return {};
        if (!sperre->nehmen())
            return std::unexpected(DatenFehler::sqlite("database is locked"));
        gehalten = true;
        return {};
    }

    void nach_schritt() {
        if (gehalten && sqlite3_txn_state(db, nullptr) != SQLITE_TXN_WRITE) {
            gehalten = false;
            // Erst jetzt sehen neue Leser, was geschrieben wurde (datenstand.hpp, Regel 1).
            if (const char *datei = sqlite3_db_filename(db, "main"); datei != nullptr && *datei != '\0')
                datenstand_erhoehen(*prozess, dateiwaechter_schluessel(*prozess, datei));
            sperre->freigeben();
            // Wie SQLites eigene Faltung (ab derselben Groesse, passiv: ohne auf Leser oder Schreiber zu
            // warten), nur ausserhalb der Schlange; ein Schreiber, der jetzt kommt, schreibt daneben in die WAL.
            // Nach einem Fehlschlag nicht: dessen Code und Text liest der Aufrufer noch; das naechste
            // Schreiben faltet.
            const int letzter = sqlite3_errcode(db) & 0xFF;
            const bool ohne_fehler = letzter == SQLITE_OK || letzter == SQLITE_DONE || letzter == SQLITE_ROW;
            if (wal_seiten >= WAL_FALTGRENZE && ohne_fehler) {
                wal_seiten = 0;
                if (auto beobachter = prozess->teil<Faltbeobachtung>().beobachter.load(std::memory_order_relaxed))
                    beobachter();
                (void)sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
        }
    }

    ~Schreibzugang() {
        if (gehalten)
            sperre->freigeben();
    }
};

// ---------------------------------------------------------------------------------------------------------
// Anweisungsspeicher

struct GemerkteAnweisung {
    sqlite3_stmt *st = nullptr;
    bool benutzt = false;
};

namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// So viele Anweisungen merkt sich eine Verbindung hoechstens; die Texte des Programms sind weit weniger, aus
// Werten zusammengesetzte (etwa eine Liste in "IN (...)") werden so nicht endlos gesammelt.
constexpr std::size_t GEMERKTE_HOECHSTZAHL = 128;

} // namespace

// Die vorbereiteten Anweisungen einer Datenbankverbindung nach ihrem Text: jede Anfrage stellt dieselben paar
// Dutzend, und sie jedes Mal neu zu uebersetzen kostete mehr als sie auszufuehren. Er geht mit der Verbindung in
// den Vorrat und wieder heraus; eine geaenderte Tabelle merkt SQLite beim naechsten Schritt und uebersetzt neu.
struct Anweisungsspeicher {
    std::unordered_map<std::string, GemerkteAnweisung, TextHash, std::equal_to<>> nach_text;

    Anweisungsspeicher() = default;
    Anweisungsspeicher(const Anweisungsspeicher &) = delete;
    Anweisungsspeicher &operator=(const Anweisungsspeicher &) = delete;
    ~Anweisungsspeicher() {
        for (auto &[text, anweisung] : nach_text)
            sqlite3_finalize(anweisung.st);
    }

    // Wahr, wenn auf `db` keine Anweisung offen ist als die gemerkten, und keine davon benutzt wird.
    bool nur_ruhende(sqlite3 *db) const {
        std::size_t offen = 0;
        for (sqlite3_stmt *st = sqlite3_next_stmt(db, nullptr); st != nullptr; st = sqlite3_next_stmt(db, st))
            ++offen;
        if (offen != nach_text.size())
            return false;
        return std::none_of(nach_text.begin(), nach_text.end(), [](const auto &e) { return e.second.benutzt; });
    }
};

// ---------------------------------------------------------------------------------------------------------
// Anweisung

namespace {

const char *klassenname(int klasse) {
    switch (klasse) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

} // namespace

Anweisung::Anweisung(Anweisung &&andere) noexcept
    : db_(andere.db_), st_(std::exchange(andere.st_, nullptr)), zugang_(andere.zugang_),
      gemerkt_(std::exchange(andere.gemerkt_, nullptr)) {}

Anweisung &Anweisung::operator=(Anweisung &&andere) noexcept {
    if (this != &andere) {
        beenden();
        db_ = andere.db_;
        st_ = std::exchange(andere.st_, nullptr);
        zugang_ = andere.zugang_;
        gemerkt_ = std::exchange(andere.gemerkt_, nullptr);
    }
    return *this;
}

Anweisung::~Anweisung() {
    beenden();
}

// Eine schreibende Anweisung ausserhalb einer Transaktion, die nach einer Zeile fallen gelassen wird, gibt
// SQLites Schreibsperre erst hier frei, also auch erst hier die der Schlange.
void Anweisung::beenden() {
    if (st_ == nullptr)
        return;
    if (gemerkt_ != nullptr) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        std::exchange(gemerkt_, nullptr)->benutzt = false;
        st_ = nullptr;
    } else {
        sqlite3_finalize(std::exchange(st_, nullptr));
    }
    if (zugang_ != nullptr)
        zugang_->nach_schritt();
}

int Anweisung::parameteranzahl() const {
    return sqlite3_bind_parameter_count(st_);
}

Ergebnis<void> Anweisung::binde(int index, const SqlWert &wert) {
    int rc = std::visit(
        [&](const auto &w) -> int {
            using T = std::decay_t<decltype(w)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return sqlite3_bind_null(st_, index);
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return sqlite3_bind_int64(st_, index, w);
            else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(st_, index, w);
            else
                return sqlite3_bind_text64(st_, index, w.data(), w.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        },
        wert.inhalt());
    if (rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db_, rc));
    return {};
}

Ergebnis<void> Anweisung::binde_alle(std::span<const SqlWert> werte) {
    if (static_cast<int>(werte.size()) != parameteranzahl())
        return std::unexpected(DatenFehler::sqlite(fmt::format(
            "Wrong number of parameters passed to query. Got {}, needed {}", werte.size(), parameteranzahl())));
    for (std::size_t i = 0; i < werte.size(); ++i)
        if (auto r = binde(static_cast<int>(i + 1), werte[i]); !r)
            return r;
    return {};
}

Ergebnis<bool> Anweisung::schritt() {
    if (zugang_ != nullptr)
        if (auto r = zugang_->vor_schritt(st_); !r)
            return std::unexpected(r.error());
    int rc = sqlite3_step(st_);
    if (zugang_ != nullptr)
        zugang_->nach_schritt();
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return std::unexpected(sqlite_fehler(db_, rc));
}

Ergebnis<void> Anweisung::ausfuehren() {
    for (;;) {
        auto r = schritt();
        if (!r)
            return std::unexpected(r.error());
        if (!*r)
            return {};
    }
}

void Anweisung::zuruecksetzen() {
    sqlite3_reset(st_);
    if (zugang_ != nullptr)
        zugang_->nach_schritt();
}

int Anweisung::spaltenanzahl() const {
    return sqlite3_column_count(st_);
}

std::string Anweisung::spaltenname(int index) const {
    const char *name = sqlite3_column_name(st_, index);
    return name ? name : "";
}

Ergebnis<int> Anweisung::spaltenindex(std::string_view name) const {
    int n = spaltenanzahl();
    for (int i = 0; i < n; ++i) {
        const char *s = sqlite3_column_name(st_, i);
        if (s != nullptr && name == s)
            return i;
    }
    return std::unexpected(DatenFehler::sqlite(fmt::format("Invalid column name: {}", name)));
}

int Anweisung::speicherklasse(int index) const {
    return sqlite3_column_type(st_, index);
}
bool Anweisung::ist_null(int index) const {
    return sqlite3_column_type(st_, index) == SQLITE_NULL;
}

DatenFehler Anweisung::typfehler(int index, int klasse) const {
    return DatenFehler::sqlite(
        fmt::format("Invalid column type {} at index: {}, name: {}", klassenname(klasse), index, spaltenname(index)));
}

Ergebnis<std::int64_t> Anweisung::ganzzahl(int index) const {
    if (index < 0 || index >= spaltenanzahl())
        return std::unexpected(DatenFehler::sqlite(fmt::format("Invalid column index: {}", index)));
    int klasse = speicherklasse(index);
    if (klasse != SQLITE_INTEGER)
        return std::unexpected(typfehler(index, klasse));
    return sqlite3_column_int64(st_, index);
}

Ergebnis<std::optional<std::int64_t>> Anweisung::optionale_ganzzahl(int index) const {
    if (index >= 0 && index < spaltenanzahl() && speicherklasse(index) == SQLITE_NULL)
        return std::optional<std::int64_t>{};
    return ganzzahl(index);
}

Ergebnis<double> Anweisung::kommazahl(int index) const {
    if (index < 0 || index >= spaltenanzahl())
        return std::unexpected(DatenFehler::sqlite(fmt::format("Invalid column index: {}", index)));
    int klasse = speicherklasse(index);
    if (klasse != SQLITE_FLOAT && klasse != SQLITE_INTEGER)
        return std::unexpected(typfehler(index, klasse));
    return sqlite3_column_double(st_, index);
}

Ergebnis<std::string> Anweisung::text(int index) const {
    if (index < 0 || index >= spaltenanzahl())
        return std::unexpected(DatenFehler::sqlite(fmt::format("Invalid column index: {}", index)));
    int klasse = speicherklasse(index);
    if (klasse != SQLITE_TEXT)
        return std::unexpected(typfehler(index, klasse));
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st_, index));
    std::string wert(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, index)));
    if (!text::ist_utf8(wert))
        return std::unexpected(DatenFehler::sqlite(
            fmt::format("Conversion error from type Text at index: {}, invalid utf-8 sequence", index)));
    return wert;
}

Ergebnis<std::optional<std::string>> Anweisung::optionaler_text(int index) const {
    if (index >= 0 && index < spaltenanzahl() && speicherklasse(index) == SQLITE_NULL)
        return std::optional<std::string>{};
    return text(index);
}

Ergebnis<bool> Anweisung::wahrheitswert(int index) const {
    auto w = ganzzahl(index);
    if (!w)
        return std::unexpected(w.error());
    return *w != 0;
}

Ergebnis<std::int64_t> Anweisung::ganzzahl(std::string_view name) const {
    auto i = spaltenindex(name);
    if (!i)
        return std::unexpected(i.error());
    return ganzzahl(*i);
}
Ergebnis<std::optional<std::int64_t>> Anweisung::optionale_ganzzahl(std::string_view name) const {
    auto i = spaltenindex(name);
    if (!i)
        return std::unexpected(i.error());
    return optionale_ganzzahl(*i);
}
Ergebnis<double> Anweisung::kommazahl(std::string_view name) const {
    auto i = spaltenindex(name);
    if (!i)
        return std::unexpected(i.error());
    return kommazahl(*i);
}
Ergebnis<std::string> Anweisung::text(std::string_view name) const {
    auto i = spaltenindex(name);
    if (!i)
        return std::unexpected(i.error());
    return text(*i);
}
Ergebnis<std::optional<std::string>> Anweisung::optionaler_text(std::string_view name) const {
    auto i = spaltenindex(name);
    if (!i)
        return std::unexpected(i.error());
    return optionaler_text(*i);
}
Ergebnis<bool> Anweisung::wahrheitswert(std::string_view name) const {
    auto i = spaltenindex(name);
    if (!i)
        return std::unexpected(i.error());
    return wahrheitswert(*i);
}

Ergebnis<void> Anweisung::ganzzahlen_anhaengen(std::vector<std::int64_t> &ziel) {
    for (;;) {
        auto zeile = schritt();
        if (!zeile)
            return std::unexpected(zeile.error());
        if (!*zeile)
            return {};
        auto zahl = ganzzahl(0);
        if (!zahl)
            return std::unexpected(zahl.error());
        ziel.push_back(*zahl);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Verbindung

void Verbindung::Schliesser::operator()(sqlite3 *db) const {
    sqlite3_close_v2(db);
}
void Verbindung::Freigabe::operator()(GeteilteDateiSperre *sperre) const {
    delete sperre;
}
void Verbindung::Zugangsende::operator()(Schreibzugang *zugang) const {
    delete zugang;
}
void Verbindung::Speicherende::operator()(Anweisungsspeicher *speicher) const {
    delete speicher;
}

Verbindung::Verbindung(std::shared_ptr<Prozesszustand> prozess, std::unique_ptr<GeteilteDateiSperre, Freigabe> sperre,
                       std::filesystem::path pfad)
    : prozess_(std::move(prozess)), sperre_(std::move(sperre)), pfad_(std::move(pfad)), zugang_(new Schreibzugang) {
    zugang_->prozess = prozess_.get();
}

Verbindung &Verbindung::operator=(Verbindung &&andere) noexcept {
    if (this != &andere) {
        // Erst schliessen (oder zurueckgeben), dann die Sperren dieser Verbindung freigeben, wie im Destruktor.
        beenden();
        prozess_ = andere.prozess_;
        sperre_ = std::move(andere.sperre_);
        pfad_ = std::move(andere.pfad_);
        zugang_ = std::move(andere.zugang_);
        db_ = std::move(andere.db_);
        anweisungen_ = std::move(andere.anweisungen_);
        vorrat_ = std::move(andere.vorrat_);
        runde_ = andere.runde_;
    }
    return *this;
}

Verbindung::~Verbindung() {
    beenden();
}

Ergebnis<Anweisung> Verbindung::vorbereiten(std::string_view sql) {
    if (anweisungen_) {
        auto gemerkt = anweisungen_->nach_text.find(sql);
        if (gemerkt != anweisungen_->nach_text.end() && !gemerkt->second.benutzt) {
            gemerkt->second.benutzt = true;
            return Anweisung(db_.get(), gemerkt->second.st, zugang_.get(), &gemerkt->second);
        }
    }
    sqlite3_stmt *st = nullptr;
    const char *rest = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &st, &rest);
    if (rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db_.get(), rc));
    Anweisung anweisung(db_.get(), st, zugang_.get());
    if (st == nullptr)
        return std::unexpected(DatenFehler::sqlite("Query is empty"));
    // Mehr als eine Anweisung in einem Text waere stillschweigend abgeschnitten.
    std::string_view uebrig(rest, static_cast<std::size_t>(sql.data() + sql.size() - rest));
    if (!text::ohne_leerraum(uebrig).empty() && text::ohne_leerraum(uebrig) != ";")
        return std::unexpected(DatenFehler::sqlite("Multiple statements provided"));
    // Wird derselbe Text gerade benutzt (eine Anweisung innerhalb einer anderen), bleibt die zweite ungemerkt.
    if (anweisungen_ && anweisungen_->nach_text.size() < GEMERKTE_HOECHSTZAHL) {
        auto [eintrag, neu] = anweisungen_->nach_text.try_emplace(std::string(sql), GemerkteAnweisung{st, true});
        if (neu)
            anweisung.gemerkt_ = &eintrag->second;
    }
    return anweisung;
}

Ergebnis<void> Verbindung::stapel(std::string_view sql) {
    // Wie sqlite3_exec, aber Anweisung fuer Anweisung durch `schritt`, damit jede schreibende sich anstellt.
    const std::string text(sql);
    const char *rest = text.c_str();
    while (*rest != '\0') {
        sqlite3_stmt *st = nullptr;
        const char *weiter = nullptr;
        int rc = sqlite3_prepare_v2(db_.get(), rest, -1, &st, &weiter);
        if (rc != SQLITE_OK)
            return std::unexpected(sqlite_fehler(db_.get(), rc));
        rest = weiter;
        if (st == nullptr)
            continue; // nur Leerraum oder ein Kommentar
        Anweisung anweisung(db_.get(), st, zugang_.get());
        if (auto r = anweisung.ausfuehren(); !r)
            return r;
    }
    return {};
}

Ergebnis<std::int64_t> Verbindung::ausfuehren(std::string_view sql, std::initializer_list<SqlWert> werte) {
    auto st = vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    if (auto r = st->binde_alle(werte); !r)
        return std::unexpected(r.error());
    if (auto r = st->ausfuehren(); !r)
        return std::unexpected(r.error());
    return geaenderte_zeilen();
}

Ergebnis<std::int64_t> Verbindung::ganzzahl_abfrage(std::string_view sql, std::initializer_list<SqlWert> werte) {
    auto st = vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    if (auto r = st->binde_alle(werte); !r)
        return std::unexpected(r.error());
    auto zeile = st->schritt();
    if (!zeile)
        return std::unexpected(zeile.error());
    if (!*zeile)
        return std::unexpected(DatenFehler::sqlite("Query returned no rows"));
    return st->ganzzahl(0);
}

Ergebnis<std::vector<std::int64_t>> Verbindung::ganzzahlen_abfrage(std::string_view sql,
                                                                   std::initializer_list<SqlWert> werte) {
    auto st = vorbereiten(sql);
    if (!st)
        return std::unexpected(st.error());
    if (auto r = st->binde_alle(werte); !r)
        return std::unexpected(r.error());
    std::vector<std::int64_t> zahlen;
    if (auto r = st->ganzzahlen_anhaengen(zahlen); !r)
        return std::unexpected(r.error());
    return zahlen;
}

std::int64_t Verbindung::letzte_zeilen_id() const {
    return sqlite3_last_insert_rowid(db_.get());
}
std::int64_t Verbindung::geaenderte_zeilen() const {
    return sqlite3_changes64(db_.get());
}
bool Verbindung::in_transaktion() const {
    return sqlite3_get_autocommit(db_.get()) == 0;
}

bool Verbindung::letzter_fehler_verletzt_einschraenkung() const {
    return (sqlite3_errcode(db_.get()) & 0xff) == SQLITE_CONSTRAINT;
}

// ---------------------------------------------------------------------------------------------------------
// Transaktion

Ergebnis<Transaktion> Transaktion::beginne(Verbindung &verbindung) {
    if (auto r = verbindung.ausfuehren("BEGIN IMMEDIATE"); !r)
        return std::unexpected(r.error());
    return Transaktion(verbindung);
}

Transaktion::~Transaktion() {
    if (verbindung_ != nullptr && verbindung_->in_transaktion())
        (void)verbindung_->ausfuehren("ROLLBACK");
}

Ergebnis<void> Transaktion::bestaetige() {
    Verbindung *v = std::exchange(verbindung_, nullptr);
    auto r = v->ausfuehren("COMMIT");
    if (!r && v->in_transaktion())
        (void)v->ausfuehren("ROLLBACK");
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// Oeffnen und Kopieren

namespace {

// Schritt einer Abfrage, deren erste Zeile gelesen (und verworfen) wird.
int abfrage_mit_zeile(sqlite3 *db, const char *sql) {
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            rc = SQLITE_OK;
        else if (rc == SQLITE_DONE)
            rc = SQLITE_ERROR; // eine Zeile ist verlangt
    }
    sqlite3_finalize(st);
    return rc;
}

} // namespace

void faltbeobachter_setzen_fuer_tests(Prozesszustand &prozess, Faltbeobachter beobachter) {
    prozess.teil<Faltbeobachtung>().beobachter.store(beobachter);
}

Ergebnis<Verbindung> oeffne_datenbank(Prozesszustand &prozess, const fs::path &pfad, std::string_view schluessel) {
    // Der Schluessel steht im Text der Schluesselanweisung: nur die 64 Hex-Zeichen kommen dort hinein.
    if (!ist_hex64(schluessel))
        return std::unexpected(
            DatenFehler::schluessel("Der Datenbank-Schluessel hat nicht das erwartete Format (64 Hex-Zeichen)."));

    const std::string &roh = pfad.native();
    if (roh.find('\0') != std::string::npos)
        return std::unexpected(DatenFehler::sqlite("path contains a NUL character"));
    if (!text::ist_utf8(roh))
        return std::unexpected(DatenFehler::sqlite("path is not valid UTF-8"));

    auto sperre = sperre_datei_geteilt(prozess, pfad);
    if (!sperre)
        return std::unexpected(sperre.error());
    Verbindung verbindung(
        prozess.shared_from_this(),
        std::unique_ptr<GeteilteDateiSperre, Verbindung::Freigabe>(new GeteilteDateiSperre(std::move(*sperre))), pfad);

    // 1. Oeffnen
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const bool exrescode = sqlite3_libversion_number() >= 3037000;
    if (exrescode)
        flags |= SQLITE_OPEN_EXRESCODE;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(roh.c_str(), &db, flags, nullptr);
    verbindung.db_.reset(db);
    verbindung.zugang_->binden(db);
    if (rc != SQLITE_OK) {
        if ((rc & 0xFF) == SQLITE_CANTOPEN)
            return std::unexpected(DatenFehler::datentraeger(fmt::format(
                "Die Datenbankdatei lässt sich nicht öffnen ({}: {}). Bitte prüfen, ob der Datenordner erreichbar "
                "ist und beschrieben werden darf.",
                sqlite3_errmsg(db), roh)));
        return std::unexpected(sqlite_fehler(db, rc));
    }
    if (!exrescode)
        sqlite3_extended_result_codes(db, 1);
    if (rc = sqlite3_busy_timeout(db, 5000); rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db, rc));

    // 2. Protokoll der Verschluesselung leise; ein Fehlschlag ist ohne Belang.
    (void)abfrage_mit_zeile(db, "PRAGMA cipher_log_level = NONE");

    // 3. Schluessel (SQLCiphers Form eines rohen Hex-Schluessels)
    std::string schluesselanweisung = "PRAGMA key = \"x'" + std::string(schluessel) + "'\"";
    rc = sqlite3_exec(db, schluesselanweisung.c_str(), nullptr, nullptr, nullptr);
    std::fill(schluesselanweisung.begin(), schluesselanweisung.end(), '\0');
    if (rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db, rc));

    // 4. Schluesselprobe. Nur wenn die erste Seite sich mit dem Schluessel nicht entschluesseln laesst (Kopf
    // oder HMAC), liegt es am Schluessel; ein voller oder nicht lesbarer Datentraeger, eine Sperre oder
    // fehlender Speicher sind, was sie sind, und schicken niemanden zum Schluesselersetzen.
    if (rc = abfrage_mit_zeile(db, "SELECT count(*) FROM sqlite_master"); rc != SQLITE_OK) {
        const int basis = rc & 0xFF;
        if (basis == SQLITE_FULL || basis == SQLITE_IOERR || basis == SQLITE_CANTOPEN || basis == SQLITE_READONLY ||
            basis == SQLITE_BUSY || basis == SQLITE_LOCKED || basis == SQLITE_NOMEM)
            return std::unexpected(sqlite_fehler(db, rc));
        return std::unexpected(DatenFehler::falscher_schluessel());
    }

    // 5. und 6.
    if (rc = abfrage_mit_zeile(db, "PRAGMA journal_mode=WAL"); rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db, rc));
    if (rc = sqlite3_exec(db, "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db, rc));
    // Funktionen mit Nebenwirkungen (sqlcipher_export) und virtuelle Tabellen nur aus eigenen Anweisungen, nie
    // aus einer Sicht, einem Trigger oder einer Spaltenregel der Datei: die zweite Linie hinter der
    // Schemapruefung fremder Dateien.
    if (rc = sqlite3_exec(db, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return std::unexpected(sqlite_fehler(db, rc));
    // Ab hier schreibt die Verbindung nur noch nach den Schreibern dieses Prozesses, die vor ihr kamen.
    verbindung.zugang_->sperre = schreibsperre_fuer(prozess, pfad);
    verbindung.anweisungen_.reset(new Anweisungsspeicher);
    return verbindung;
}

Ergebnis<void> kopiere_datenbank(Prozesszustand &prozess, const fs::path &quelle, const fs::path &ziel,
                                 std::string_view quell_schluessel, std::string_view ziel_schluessel) {
    auto q = oeffne_datenbank(prozess, quelle, quell_schluessel);
    if (!q)
        return std::unexpected(q.error());
    auto z = oeffne_datenbank(prozess, ziel, ziel_schluessel);
    if (!z)
        return std::unexpected(z.error());

    sqlite3_backup *sicherung = sqlite3_backup_init(z->roh(), "main", q->roh(), "main");
    if (sicherung == nullptr)
        return std::unexpected(sqlite_fehler(z->roh(), sqlite3_extended_errcode(z->roh())));

    int wiederholungen = 0;
    for (;;) {
        int rc = sqlite3_backup_step(sicherung, 100);
        if (rc == SQLITE_DONE) {
            sqlite3_backup_finish(sicherung);
            return {};
        }
        int basis = rc & 0xFF;
        bool gesperrt = basis == SQLITE_BUSY || basis == SQLITE_LOCKED;
        if (rc == SQLITE_OK || (gesperrt && ++wiederholungen <= KOPIE_HOECHSTE_WIEDERHOLUNGEN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        // backup_finish traegt den Fehler in die Zielverbindung ein und rollt deren Schreibvorgang zurueck.
        sqlite3_backup_finish(sicherung);
        return std::unexpected(sqlite_fehler(z->roh(), rc));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Vorrat der Verbindungen

// Die ruhenden Verbindungen einer Datei mit einem Schluessel. Eine ruhende Verbindung gehoert niemandem und
// haelt keine Dateisperre; sie ist ausserhalb jeder Transaktion und ohne offene Anweisung.
struct Vorrat {
    std::string datei; // dateiwaechter_schluessel
    std::string schluessel;
    std::uint64_t runde = 0; // waechst bei jedem Verwerfen: aeltere Verbindungen gehen nicht mehr zurueck
    struct Ruhend {
        sqlite3 *db = nullptr;
        std::unique_ptr<Anweisungsspeicher> anweisungen; // vor `db` zu schliessen
        std::chrono::steady_clock::time_point seit;
    };
    // Die Datei, zu der die ruhenden Verbindungen offen sind (Geraet und Inode beim Zurueckgeben). Hat
    // jemand sie an allen Waechtern vorbei ersetzt, etwa von Hand, passt die Angabe nicht mehr.
    dev_t geraet = 0;
    ino_t inode = 0;
    std::vector<Ruhend> ruhend; // zuletzt zurueckgegebene hinten: deren Seiten sind am ehesten noch aktuell

    // Geht der Prozesszustand (ein Test, der seinen eigenen zerstoert), schliessen die ruhenden mit ihm.
    ~Vorrat() {
        for (auto &r : ruhend) {
            r.anweisungen.reset();
            sqlite3_close_v2(r.db);
        }
        std::fill(schluessel.begin(), schluessel.end(), '\0');
    }
};

namespace {

// Geraet und Inode der Datei `pfad`; falsch, wenn es sie nicht gibt.
bool dateikennung(const fs::path &pfad, dev_t &geraet, ino_t &inode) {
    struct stat st {};
    if (::stat(pfad.c_str(), &st) != 0)
        return false;
    geraet = st.st_dev;
    inode = st.st_ino;
    return true;
}

// Ein Mutex fuer alle Vorraete: jeder Zugriff ist ein paar Zeigeroperationen lang; geschlossen wird ausserhalb.
// Ein Teil des Prozesszustands.
struct Vorraete {
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Vorrat>> alle;
    // Wie viele Verbindungen aus einem Vorrat gerade jemandem gehoeren; `zurueck` meldet jede Rueckgabe.
    std::size_t ausgeliehen = 0;
    std::condition_variable zurueck;
    // Ab `vorrat_beenden`: nichts ruht mehr, jede zurueckgegebene Verbindung wird gefaltet und geschlossen.
    bool ende = false;
};

// Nimmt aus allen Vorraeten, was zu `jetzt` zu lange ruht (unter dem Mutex); geschlossen wird vom Aufrufer.
using Ruhende = std::vector<Vorrat::Ruhend>;

void ruhende_einsammeln(Vorraete &v, std::chrono::steady_clock::time_point jetzt, Ruhende &zu_schliessen) {
    const auto grenze = jetzt - std::chrono::seconds(VORRAT_RUHEZEIT_S);
    for (auto &[name, vorrat] : v.alle) {
        auto &r = vorrat->ruhend;
        auto alt = std::partition(r.begin(), r.end(), [&](const Vorrat::Ruhend &x) { return x.seit >= grenze; });
        for (auto it = alt; it != r.end(); ++it)
            zu_schliessen.push_back(std::move(*it));
        r.erase(alt, r.end());
    }
}

void alle_nehmen(Ruhende &von, Ruhende &nach) {
    for (auto &r : von)
        nach.push_back(std::move(r));
    von.clear();
}

void schliessen(Vorrat::Ruhend &r) {
    r.anweisungen.reset();
    sqlite3_close_v2(std::exchange(r.db, nullptr));
}

void alle_schliessen(Ruhende &ruhende) {
    for (auto &r : ruhende)
        schliessen(r);
}

// Faltet die WAL in die Datenbankdatei und kuerzt sie auf null Bytes, bevor die Verbindung schliesst: danach
// haelt `zuq.db` allein jede bestaetigte Speicherung, auch wenn sie jemand ohne die -wal kopiert. `warten`:
// mit der Wartezeit der Verbindung auf Leser und Schreiber (Ende des Programms); sonst ohne zu warten, dann
// faltet SQLite, was ohne Warten geht, und der Rest bleibt fuer die naechste Faltung (eine Anfrage, die eine
// ruhende Verbindung schliesst, soll nicht auf andere warten).
void falten_und_schliessen(Vorrat::Ruhend &r, bool warten) {
    r.anweisungen.reset();
    if (!warten)
        sqlite3_busy_timeout(r.db, 0);
    (void)sqlite3_wal_checkpoint_v2(r.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    schliessen(r);
}

void ruhende_falten_und_schliessen(Ruhende &ruhende, bool warten) {
    for (auto &r : ruhende)
        falten_und_schliessen(r, warten);
}

} // namespace

void Verbindung::beenden() {
    // Der Haken zeigt auf den Schreibzugang dieses Objekts; wer die Verbindung aus dem Vorrat holt, setzt seinen.
    if (db_)
        sqlite3_wal_hook(db_.get(), nullptr, nullptr);
    if (db_ && vorrat_) {
        // Zurueck geht nur, was der naechste Anfrager wie frisch geoeffnet vorfindet.
        const bool sauber = !in_transaktion() && !(zugang_ && zugang_->gehalten) && anweisungen_ &&
                            anweisungen_->nur_ruhende(db_.get());
        dev_t geraet = 0;
        ino_t inode = 0;
        const bool da = sauber && dateikennung(pfad_, geraet, inode);
        Ruhende zu_schliessen;
        bool zum_ende = false;
        {
            auto &v = prozess_->teil<Vorraete>();
            std::lock_guard lock(v.mutex);
            zum_ende = v.ende;
            auto &r = vorrat_->ruhend;
            if (!zum_ende && da && (r.empty() || (vorrat_->geraet == geraet && vorrat_->inode == inode)) &&
                runde_ == vorrat_->runde && r.size() < VORRAT_HOECHSTZAHL) {
                vorrat_->geraet = geraet;
                vorrat_->inode = inode;
                r.push_back({db_.release(), std::unique_ptr<Anweisungsspeicher>(anweisungen_.release()),
                             std::chrono::steady_clock::now()});
            }
            ruhende_einsammeln(v, std::chrono::steady_clock::now(), zu_schliessen);
        }
        ruhende_falten_und_schliessen(zu_schliessen, false);
        // Das Programm endet: was jetzt zurueckkommt, bringt seine Speicherung in die Datei, bevor die Antwort
        // sie bestaetigt.
        if (zum_ende && sauber && db_) {
            Vorrat::Ruhend letzte{db_.release(), std::unique_ptr<Anweisungsspeicher>(anweisungen_.release()), {}};
            falten_und_schliessen(letzte, true);
        }
    }
    // Die Datenbank schliesst (falls sie nicht zurueckging) vor der Freigabe der Schreib- und der Dateisperre,
    // ihre Anweisungen vor ihr.
    anweisungen_.reset();
    db_.reset();
    zugang_.reset();
    sperre_.reset();
    if (vorrat_) {
        auto &v = prozess_->teil<Vorraete>();
        {
            std::lock_guard lock(v.mutex);
            --v.ausgeliehen;
        }
        v.zurueck.notify_all();
    }
    vorrat_.reset();
}

Ergebnis<Verbindung> hole_datenbank(Prozesszustand &prozess, const fs::path &pfad, std::string_view schluessel) {
    if (!ist_hex64(schluessel))
        return oeffne_datenbank(prozess, pfad, schluessel); // dessen Ablehnung, bevor irgendetwas geoeffnet wird
    // Erst die geteilte Sperre: solange jemand die Datei ersetzt, wartet man hier, und danach ist sein
    // Verwerfen schon geschehen.
    auto sperre = sperre_datei_geteilt(prozess, pfad);
    if (!sperre)
        return std::unexpected(sperre.error());
    const std::string datei = dateiwaechter_schluessel(prozess, pfad);
    dev_t geraet = 0;
    ino_t inode = 0;
    const bool da = dateikennung(pfad, geraet, inode);
    std::shared_ptr<Vorrat> vorrat;
    std::uint64_t runde = 0;
    Vorrat::Ruhend ruhend;
    Ruhende zu_schliessen;   // zu einer Datei, die nicht mehr unter dem Namen liegt: nicht falten
    Ruhende ruhend_zu_lange; // ruhten zu lange: gefaltet geschlossen
    {
        auto &v = prozess.teil<Vorraete>();
        std::lock_guard lock(v.mutex);
        ruhende_einsammeln(v, std::chrono::steady_clock::now(), ruhend_zu_lange);
        auto &eintrag = v.alle[{datei, std::string(schluessel)}];
        if (!eintrag) {
            eintrag = std::make_shared<Vorrat>();
            eintrag->datei = datei;
            eintrag->schluessel = std::string(schluessel);
        }
        vorrat = eintrag;
        if (!vorrat->ruhend.empty() && (!da || vorrat->geraet != geraet || vorrat->inode != inode)) {
            // Die ruhenden Verbindungen zeigen auf eine Datei, die nicht mehr unter diesem Namen liegt.
            ++vorrat->runde;
            alle_nehmen(vorrat->ruhend, zu_schliessen);
        }
        runde = vorrat->runde;
        if (!vorrat->ruhend.empty()) {
            ruhend = std::move(vorrat->ruhend.back());
            vorrat->ruhend.pop_back();
            ++v.ausgeliehen; // die Verbindung unten traegt diese Zaehlung von hier an
        }
    }
    alle_schliessen(zu_schliessen);
    ruhende_falten_und_schliessen(ruhend_zu_lange, false);

    if (ruhend.db != nullptr) {
        Verbindung verbindung(
            prozess.shared_from_this(),
            std::unique_ptr<GeteilteDateiSperre, Verbindung::Freigabe>(new GeteilteDateiSperre(std::move(*sperre))),
            pfad);
        verbindung.db_.reset(ruhend.db);
        verbindung.anweisungen_.reset(ruhend.anweisungen.release());
        verbindung.zugang_->binden(verbindung.db_.get());
        verbindung.zugang_->sperre = schreibsperre_fuer(prozess, pfad);
        verbindung.vorrat_ = std::move(vorrat);
        verbindung.runde_ = runde;
        return verbindung;
    }
    // Derselbe Thread bekommt die zweite geteilte Sperre sofort; die erste haelt bis dahin jedes Ersetzen fern,
    // damit die Runde noch stimmt.
    auto neu = oeffne_datenbank(prozess, pfad, schluessel);
    if (!neu)
        return neu;
    {
        auto &v = prozess.teil<Vorraete>();
        std::lock_guard lock(v.mutex);
        ++v.ausgeliehen;
    }
    neu->vorrat_ = std::move(vorrat);
    neu->runde_ = runde;
    return neu;
}

void vorrat_verwerfen(Prozesszustand &prozess, const std::string &datei) {
    Ruhende zu_schliessen;
    {
        auto &v = prozess.teil<Vorraete>();
        std::lock_guard lock(v.mutex);
        for (auto it = v.alle.lower_bound({datei, std::string()}); it != v.alle.end() && it->first.first == datei;
             ++it) {
            ++it->second->runde;
            alle_nehmen(it->second->ruhend, zu_schliessen);
        }
    }
    alle_schliessen(zu_schliessen);
}

std::size_t vorrat_ruhend(Prozesszustand &prozess, const fs::path &pfad) {
    const std::string datei = dateiwaechter_schluessel(prozess, pfad);
    auto &v = prozess.teil<Vorraete>();
    std::lock_guard lock(v.mutex);
    std::size_t n = 0;
    for (auto it = v.alle.lower_bound({datei, std::string()}); it != v.alle.end() && it->first.first == datei; ++it)
        n += it->second->ruhend.size();
    return n;
}

namespace {

// Nimmt alle ruhenden Verbindungen aller Vorraete (unter dem Mutex); keine ausgeliehene geht mehr zurueck.
Ruhende alle_ruhenden_nehmen(Vorraete &v) {
    Ruhende alle;
    for (auto &[name, vorrat] : v.alle) {
        ++vorrat->runde;
        alle_nehmen(vorrat->ruhend, alle);
    }
    return alle;
}

} // namespace

void vorrat_leeren(Prozesszustand &prozess) {
    Ruhende zu_schliessen;
    {
        auto &v = prozess.teil<Vorraete>();
        std::lock_guard lock(v.mutex);
        zu_schliessen = alle_ruhenden_nehmen(v);
        v.ende = false;
    }
    ruhende_falten_und_schliessen(zu_schliessen, true);
}

void vorrat_ruhende_schliessen(Prozesszustand &prozess, std::chrono::steady_clock::time_point jetzt) {
    Ruhende zu_schliessen;
    {
        auto &v = prozess.teil<Vorraete>();
        std::lock_guard lock(v.mutex);
        ruhende_einsammeln(v, jetzt, zu_schliessen);
    }
    ruhende_falten_und_schliessen(zu_schliessen, false);
}

bool vorrat_beenden(Prozesszustand &prozess, std::chrono::milliseconds frist) {
    auto &v = prozess.teil<Vorraete>();
    Ruhende zu_schliessen;
    {
        std::lock_guard lock(v.mutex);
        v.ende = true;
        zu_schliessen = alle_ruhenden_nehmen(v);
    }
    ruhende_falten_und_schliessen(zu_schliessen, true);
    std::unique_lock lock(v.mutex);
    return v.zurueck.wait_for(lock, frist, [&] { return v.ausgeliehen == 0; });
}

bool ist_hex64(std::string_view text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (text::hexwert(c) < 0)
            return false;
    return true;
}

} // namespace zuq::daten
