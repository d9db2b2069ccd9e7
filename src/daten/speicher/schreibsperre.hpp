// Die Schreibsperre einer Datenbankdatei innerhalb eines Prozesszustands (prozesszustand.hpp; das Programm hat
// einen): Schreiber kommen in der Reihenfolge ihrer Ankunft dran.
//
// SQLites eigene Wartefunktion fragt die Sperre in wachsenden Abstaenden ab; wer gerade schlaeft, verpasst
// die Freigabe, und ein spaeter Gekommener gewinnt. Unter Last (viele Tablets speichern zugleich) wartet so
// ein Schreiber die ganzen 5 s und bekommt "database is locked", obwohl jeder einzelne Schreibvorgang nur
// Millisekunden dauert. Darum stellen sich alle Verbindungen des Prozesszustands zu einer Datei vor jedem
// Schreiben hier an (datenbank.cpp nimmt die Sperre vor "BEGIN IMMEDIATE" und vor jeder schreibenden
// Anweisung ausserhalb einer Transaktion und gibt sie frei, sobald SQLites Schreibsperre wieder frei ist).
// SQLites Wartezeit bleibt der Schutz gegen andere Prozesse. Leser stellen sich nie an (WAL).
//
// Ein Thread, der die Sperre schon haelt, bekommt sie sofort noch einmal (gezaehlt): schreibt er ueber eine
// zweite Verbindung zur selben Datei, entscheidet wie bisher SQLite (nach seiner Wartezeit "database is
// locked"), statt dass er auf sich selbst wartet.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace zuq::daten {

class Prozesszustand;

// So lange wartet ein Schreiber hoechstens in der Schlange, bevor er mit "database is locked" aufgibt. Weit
// ueber jeder Schreibdauer unter Last; begrenzt nur, was sonst ewig haengen bliebe (ein Halter, der seinerseits
// auf einen Wartenden wartet).
inline constexpr std::chrono::milliseconds SCHREIBSPERRE_GEDULD{30'000};

class Schreibsperre {
public:
    Schreibsperre() = default;
    Schreibsperre(const Schreibsperre &) = delete;
    Schreibsperre &operator=(const Schreibsperre &) = delete;

    // Zieht eine Wartenummer und wartet, bis sie aufgerufen wird, hoechstens `geduld` lang; falsch, wenn die
    // Zeit um ist (die Nummer verfaellt dann, die Schlange laeuft weiter).
    bool nehmen(std::chrono::milliseconds geduld = SCHREIBSPERRE_GEDULD);
    // Gibt eine Nahme frei; die letzte ruft die naechste Wartenummer auf.
    void freigeben();

    // Wie viele gerade in der Schlange stehen (ohne den Halter).
    std::size_t wartende() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable aufruf_;
    std::thread::id halter_;
    std::size_t tiefe_ = 0; // Nahmen des Halters; 0: frei
    std::uint64_t naechste_nummer_ = 0;
    std::deque<std::uint64_t> schlange_;
};

// Die eine Sperre des Prozesszustands `prozess` fuer die Datei `datei` (nach ihrem kanonischen Pfad, so dass jede
// Schreibweise desselben Pfads dieselbe Sperre ergibt). Sie lebt, solange jemand sie haelt.
std::shared_ptr<Schreibsperre> schreibsperre_fuer(Prozesszustand &prozess, const std::filesystem::path &datei);

} // namespace zuq::daten
