// schicht: daten
// A backup of an event with 2,000 pupils, 8,000 participations and a full change history, against what it
// cannot do without: an online copy of the same database plus deflating it at level 6 with zlib, measured
// in the same run. Goal: ratio at most 1.3. Then the restore of that archive.
#include "daten/sicherung/sicherung.hpp"
#include "daten/speicher/dateien.hpp"
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "daten/veranstaltung/veranstaltungen.hpp"
#include "daten/verlauf/verlauf.hpp"
#include "prozess.hpp"

#include "veranstaltungsdaten.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zuq::daten;
using Messuhr = std::chrono::steady_clock;

double ms_seit(Messuhr::time_point beginn) {
    return std::chrono::duration<double, std::milli>(Messuhr::now() - beginn).count();
}

double median(std::vector<double> werte) {
    std::sort(werte.begin(), werte.end());
    return werte[werte.size() / 2];
}

bool gelungen(const Ergebnis<auto> &ergebnis) {
    if (!ergebnis)
        fmt::print(stderr, "Fehler: {}\n", ergebnis.error().anzeige());
    return ergebnis.has_value();
}

bool fuellen(const fs::path &db, const std::string &schluessel) {
    auto v = oeffne_datenbank(benchzustand::prozess(), db, schluessel);
    if (!gelungen(v) || !gelungen(aktualisiere_schema(*v, nullptr)) || !gelungen(lege_fehlende_tabellen_an(*v)))
        return false;
    auto t = Transaktion::beginne(*v);
    if (!t)
        return false;
    for (int d = 1; d <= 4; ++d)
        if (!gelungen(v->ausfuehren(
                "INSERT INTO disziplin (config_key, name, kategorie, einheit, wertungsrichtung, geschlecht, "
                "altersklasse_von, altersklasse_bis, kennwert) VALUES (?1, ?2, 'sprint', 'sekunden', "
                "'KLEINER_IST_BESSER', 'W', 8, 18, '50m')",
                {fmt::format("d{}", d), fmt::format("Disziplin {}", d)})))
            return false;
    for (int r = 1; r <= 80; ++r)
        if (!gelungen(v->ausfuehren("INSERT INTO riege (disziplin_id, klasse, kriterien, nummer, abgeschlossen) "
                                    "VALUES (?1, ?2, NULL, ?3, 0)",
                                    {1 + r % 4, fmt::format("R{}", r), r})))
            return false;
    veranstaltungsdaten::Befueller befueller(*v);
    for (int i = 1; i <= 2000; ++i) {
        befueller.schueler({.vorname = fmt::format("Vorname{}", i),
                            .nachname = fmt::format("Nachname{}", i),
                            .klasse = fmt::format("{}{}", 5 + i % 6, static_cast<char>('a' + i % 4)),
                            .geschlecht = i % 2 ? "W" : "M",
                            .geburtsjahr = 2012,
                            .nummer = i});
        for (int d = 0; d < 4; ++d)
            if (!gelungen(v->ausfuehren("INSERT INTO teilnahme (schueler_id, riege_id, leistung) VALUES (?1, ?2, ?3)",
                                        {i, 1 + (i * 4 + d) % 80, 7.0 + (i % 50) / 10.0})))
                return false;
    }
    for (int e = 0; e < VERLAUF_HOECHSTZAHL; ++e) {
        Json davor = {{"id", e}, {"schueler_id", e}, {"leistung", 8.1}, {"punkte", 312}, {"vorname", "Vorname"}};
        Json danach = davor;
        danach["leistung"] = 7.9;
        if (!gelungen(schreibe_verlaufseintrag(*v, "2026-03-14 09:05:00", "ergebnis",
                                               fmt::format("Ergebnis {} geändert", e), "Hauptrechner", davor, danach)))
            return false;
    }
    return bool(t->bestaetige());
}

} // namespace

int main() {
    std::string muster = (fs::temp_directory_path() / "zuq-bench-XXXXXX").string();
    const fs::path ordner = mkdtemp(muster.data());
    Datenkontext kontext =
        benchzustand::kontext_anlegen(ordner, std::string(64, 'a'), [] { return systemzeit_lokal(); });
    auto eintrag = lege_veranstaltung_an(kontext, {{"veranstaltungsname", "Fest"}}, true);
    if (!eintrag)
        return 1;
    const std::string id = (*eintrag)["id"].get<std::string>();
    const auto pfade = *veranstaltungspfade(kontext, id);
    if (!fuellen(pfade.datenbank, kontext.schluessel))
        return 1;

    constexpr int RUNDEN = 9;
    std::vector<double> sicherung, grundlinie, einspielen;
    std::string archiv;
    size_t db_groesse = 0, deflate_groesse = 0;
    for (int runde = 0; runde < RUNDEN; ++runde) {
        // Alternating, so that caches and the disk treat both alike.
        auto beginn = Messuhr::now();
        {
            const fs::path kopie = ordner / "kopie.sqlite3";
            if (!kopiere_datenbank(benchzustand::prozess(), pfade.datenbank, kopie, kontext.schluessel,
                                   kontext.schluessel))
                return 1;
            auto bytes = dateiinhalt_lesen(kopie);
            if (!bytes)
                return 1;
            uLongf laenge = compressBound(bytes->size());
            std::string aus(laenge, '\0');
            if (compress2(reinterpret_cast<Bytef *>(aus.data()), &laenge,
                          reinterpret_cast<const Bytef *>(bytes->data()), bytes->size(), 6) != Z_OK)
                return 1;
            db_groesse = bytes->size();
            deflate_groesse = laenge;
            fs::remove(kopie);
        }
        grundlinie.push_back(ms_seit(beginn));

        beginn = Messuhr::now();
        auto pfad = sicherung_anlegen(kontext, id, std::nullopt, false);
        sicherung.push_back(ms_seit(beginn));
        if (!pfad) {
            fmt::print("Sicherung fehlgeschlagen: {}\n", pfad.error().anzeige());
            return 1;
        }
        archiv = *dateiinhalt_lesen(*pfad);
    }
    for (int runde = 0; runde < RUNDEN; ++runde) {
        auto beginn = Messuhr::now();
        auto ok = sicherung_einspielen(kontext, id, archiv);
        einspielen.push_back(ms_seit(beginn));
        if (!ok) {
            fmt::print("Einspielen fehlgeschlagen: {}\n", ok.error().anzeige());
            return 1;
        }
    }
    const double s = median(sicherung), g = median(grundlinie);
    fmt::print("Datenbank {} KiB, deflate {} KiB, Archiv {} KiB\n", db_groesse / 1024, deflate_groesse / 1024,
               archiv.size() / 1024);
    fmt::print("sicherung_anlegen (2.000 Schueler, 8.000 Teilnahmen, {} Verlaufseintraege): Median {:.1f} ms\n",
               VERLAUF_HOECHSTZAHL, s);
    fmt::print("Online-Kopie + zlib deflate Stufe 6: Median {:.1f} ms\n", g);
    const bool ok = s / g <= 1.3;
    fmt::print("Verhaeltnis {:.2f} (Ziel <= 1,3: {})\n", s / g, ok ? "erreicht" : "VERFEHLT");
    fmt::print("sicherung_einspielen desselben Archivs: Median {:.1f} ms ueber {} Laeufe\n", median(einspielen),
               RUNDEN);
    fs::remove_all(ordner);
    fs::remove_all(kontext.datenordner / "automatische-sicherungen");
    return ok ? 0 : 1;
}
