// Der Waechter je Veranstaltungsdatenbank: eine Tabelle des Prozesszustands, geschluesselt nach dem kanonischen
// Pfad der Datenbankdatei, die dafuer sorgt, dass keine Datei ersetzt oder verschoben wird, solange eine
// Verbindung zu ihr offen ist.
//
// Vertrag:
//  1. Jede Verbindung aus `oeffne_datenbank` haelt die Datei GETEILT, solange sie lebt (die Verbindung
//     besitzt die Sperre; man ruft `sperre_datei_geteilt` nicht selbst auf).
//  2. Wer die Datei ersetzt, verschiebt oder loescht (Wiederherstellung, Import, Loeschen,
//     Schluesseluebernahme), haelt sie vorher EXKLUSIV mit `sperre_datei_exklusiv`; mit der Sperre schliessen
//     sich die ruhenden Verbindungen des Vorrats der Datei (datenbank.hpp), und was waehrenddessen aus dem
//     Vorrat kam, geht nach der Freigabe nicht mehr zurueck. Die exklusive Sperre wird erst gewaehrt, wenn keine
//     geteilte mehr besteht; wartet jemand exklusiv, bekommen neue Verbindungen anderer Threads erst danach
//     ihre geteilte Sperre (sonst verhungerte das Ersetzen bei staendigem Seitenverkehr).
//  3. Der Thread, der die exklusive Sperre haelt, darf selbst Verbindungen zu der Datei oeffnen (etwa um die
//     eingespielte Datei zu pruefen oder mit `kopiere_datenbank` hineinzukopieren); er muss sie schliessen,
//     bevor er die Datei austauscht. Ein Thread, der noch eine eigene Verbindung offen hat, bekommt die
//     exklusive Sperre nie: er wartet die Frist ab und erhaelt den Fehler.
//  4. Ein Thread, der die Datei schon geteilt haelt, bekommt eine weitere geteilte Sperre sofort, auch wenn
//     jemand exklusiv wartet (sonst warteten beide aufeinander).
//  5. Gilt nur innerhalb eines Prozesszustands (prozesszustand.hpp); andere Prozesse werden durch SQLites eigene
//     Sperren geordnet. Jede Sperre haelt ihren Prozesszustand am Leben.
#pragma once

#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/prozesszustand.hpp"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>

namespace zuq::daten {

// Geteilte Sperre einer Datenbankdatei; gibt sie im Destruktor frei. Nur verschiebbar.
class GeteilteDateiSperre {
public:
    GeteilteDateiSperre(GeteilteDateiSperre &&andere) noexcept;
    GeteilteDateiSperre &operator=(GeteilteDateiSperre &&andere) noexcept;
    ~GeteilteDateiSperre();

private:
    friend Ergebnis<GeteilteDateiSperre> sperre_datei_geteilt(Prozesszustand &, const std::filesystem::path &,
                                                              std::chrono::milliseconds);
    GeteilteDateiSperre(std::shared_ptr<Prozesszustand> prozess, std::string schluessel, std::thread::id besitzer)
        : prozess_(std::move(prozess)), schluessel_(std::move(schluessel)), besitzer_(besitzer) {}
    void freigeben();
    std::shared_ptr<Prozesszustand> prozess_;
    std::string schluessel_; // leer, wenn verschoben oder freigegeben
    std::thread::id besitzer_;
};

// Exklusive Sperre einer Datenbankdatei; gibt sie im Destruktor frei. Nur verschiebbar.
class ExklusiveDateiSperre {
public:
    ExklusiveDateiSperre(ExklusiveDateiSperre &&andere) noexcept;
    ExklusiveDateiSperre &operator=(ExklusiveDateiSperre &&andere) noexcept;
    ~ExklusiveDateiSperre();

    // Der kanonische Pfad, unter dem die Datei gesperrt ist.
    const std::string &schluessel() const { return schluessel_; }

private:
    friend Ergebnis<ExklusiveDateiSperre> sperre_datei_exklusiv(Prozesszustand &, const std::filesystem::path &,
                                                                std::chrono::milliseconds);
    ExklusiveDateiSperre(std::shared_ptr<Prozesszustand> prozess, std::string schluessel)
        : prozess_(std::move(prozess)), schluessel_(std::move(schluessel)) {}
    void freigeben();
    std::shared_ptr<Prozesszustand> prozess_;
    std::string schluessel_;
};

// Der Schluessel der Tabelle fuer `db`: der kanonische Pfad (Verweise aufgeloest, soweit die Datei oder ihr
// Ordner schon bestehen), sonst der absolute, lexikalisch normalisierte Pfad. Der einer bestehenden Datei wird
// gemerkt, bis jemand irgendeine Datei exklusiv sperrt oder freigibt.
std::string dateiwaechter_schluessel(Prozesszustand &prozess, const std::filesystem::path &db);

// Haelt `db` geteilt; wartet hoechstens `warte`, solange ein anderer Thread die Datei exklusiv haelt oder
// darauf wartet. Danach: `Veranstaltung`-Fehler "Die Datenbank wird gerade ersetzt. Bitte in einigen
// Sekunden erneut versuchen."
Ergebnis<GeteilteDateiSperre> sperre_datei_geteilt(Prozesszustand &prozess, const std::filesystem::path &db,
                                                   std::chrono::milliseconds warte = std::chrono::milliseconds(5000));

// Haelt `db` exklusiv; wartet hoechstens `warte`, bis keine Verbindung mehr offen ist. Danach:
// `Veranstaltung`-Fehler "Die Datenbank ist noch in Benutzung und kann gerade nicht ersetzt werden. Bitte
// in einigen Sekunden erneut versuchen."
Ergebnis<ExklusiveDateiSperre> sperre_datei_exklusiv(Prozesszustand &prozess, const std::filesystem::path &db,
                                                     std::chrono::milliseconds warte = std::chrono::milliseconds(5000));

// Wie viele Threads gerade auf eine Sperre von `db` warten, geteilt oder exklusiv (fuer Tests, die ein Warten
// abwarten, statt eine Zeit verstreichen zu lassen).
std::size_t dateiwaechter_wartende(Prozesszustand &prozess, const std::filesystem::path &db);

} // namespace zuq::daten
