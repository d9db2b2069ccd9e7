// Der Datenbank-Schluessel: woher der gueltige kommt (ZUQ_DB_KEY, sonst .db_schluessel), wie ein neuer
// entsteht, wie die Schluesseldatei ersetzt wird, ohne den vorigen zu verlieren, und die passphrasen-
// geschuetzte Schluesseldatei (.zuqkey, Verfahren "pbkdf2-sha256-fernet-v1": PBKDF2-HMAC-SHA256 und ein
// Fernet-Token nach dem veroeffentlichten Fernet-Format, auf OpenSSL).
//
// Keine Meldung dieser Datei enthaelt je einen Schluessel; sie nennen nur die Quelle (Variable oder Pfad).
// Schluesseldateien und ihre aufbewahrten Vorgaenger haben die Rechte 0600.
#pragma once

#include "daten/speicher/fehler.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::daten {

// Die Schluesseldatei eines Datenordners: ".db_schluessel" darin.
std::filesystem::path schluesseldatei_pfad(const std::filesystem::path &datenordner);

// Prueft einen getippten oder eingefuegten Schluessel: ohne Leerraum an den Enden genau 64 Hex-Zeichen;
// Ergebnis ist der gekuerzte Text in seiner Schreibung.
Ergebnis<std::string> pruefe_schluesseltext(std::string_view text);

// Der gueltige Schluessel: ZUQ_DB_KEY, wenn gesetzt, gueltiges UTF-8 und nicht leer (dann wird `pfad` nicht
// angesehen); sonst der Inhalt der Schluesseldatei `pfad`; beides ohne Leerraum an den Enden.
Ergebnis<std::string> datenbank_schluessel_lesen(const std::filesystem::path &pfad);

// Ein neuer Schluessel aus 32 Bytes der Zufallsquelle des Systems, in Kleinbuchstaben.
Ergebnis<std::string> erzeuge_datenbank_schluessel();

// Schreibt `text` (geprueft wie bei `pruefe_schluesseltext`) als neue Schluesseldatei `pfad`. Eine vorhandene
// Datei bleibt zusaetzlich erhalten als Name + ".vorherig-" + Ortszeit "%Y-%m-%d_%H-%M-%S" (ist der Name schon
// vergeben, folgt "-2", "-3", ...; ein harter Verweis, wo das Dateisystem keinen kennt eine Kopie); deren Pfad
// ist das Ergebnis (leer, wenn es keine gab). Die neue Datei entsteht als vollstaendig geschriebene, auf den
// Datentraeger gebrachte Temp-Datei (Name + ".neu-<Zufall>") und ersetzt dann `pfad` in einem Schritt; zuletzt
// kommt der Ordner auf den Datentraeger. `pfad` haelt also in jedem Augenblick den alten oder den neuen
// Schluessel, auch wenn das Programm mittendrin beendet wird. Scheitert das Schreiben, bleibt die alte Datei,
// und die Aufbewahrung wird wieder entfernt.
// `jetzt` ist die Ortszeit fuer den Namen des Vorgaengers.
Ergebnis<std::optional<std::filesystem::path>>
ersetze_schluesseldatei(const std::filesystem::path &pfad, std::string_view text, std::chrono::local_seconds jetzt);
// Wie oben mit der Ortszeit der Systemuhr.
// (Die Fassung mit `schreiber` ist die Naht fuer Tests: sie ersetzt das Schreiben und Verschieben der
// Temp-Datei, um dessen Fehlschlag zu pruefen.)
using Schluesselschreiber = std::function<Ergebnis<void>(const std::filesystem::path &temp,
                                                         const std::filesystem::path &ziel, const std::string &inhalt)>;
Ergebnis<std::optional<std::filesystem::path>> ersetze_schluesseldatei(const std::filesystem::path &pfad,
                                                                       std::string_view text,
                                                                       std::chrono::local_seconds jetzt,
                                                                       const Schluesselschreiber &schreiber);
Ergebnis<std::optional<std::filesystem::path>> ersetze_schluesseldatei(const std::filesystem::path &pfad,
                                                                       std::string_view text);

// Entfernt beim Start, was ein mittendrin beendetes Ersetzen neben der Schluesseldatei `pfad` liegen liess
// (Name + ".neu-*"), sofern kein lebender Prozess sie gesperrt haelt (Zwischensperre). Fehlt `pfad` selbst,
// bleibt alles liegen.
void raeume_schluesselreste(const std::filesystem::path &pfad);

// --- Fernet und PBKDF2

// PBKDF2 (RFC 8018) mit HMAC-SHA256, 32 Bytes Ergebnis.
std::array<std::uint8_t, 32> pbkdf2_hmac_sha256(std::string_view passwort, std::string_view salt,
                                                std::uint32_t iterationen);

// Ein Fernet-Schluessel: die ersten 16 Bytes signieren (HMAC-SHA256), die letzten 16 verschluesseln (AES-128-CBC).
struct FernetSchluessel {
    std::array<std::uint8_t, 32> bytes{};
    // Die Textform: URL-sicheres Base64 mit Auffuellung, 44 Zeichen.
    std::string als_text() const;
    // Aus der Textform; leer, wenn sie nicht genau 32 Bytes ergibt.
    static std::optional<FernetSchluessel> aus_text(std::string_view text);
};

// PBKDF2-HMAC-SHA256 der Passphrase mit dem Salz, 600000 Runden, als Fernet-Schluessel.
FernetSchluessel fernet_schluessel_aus_passphrase(std::string_view passphrase, std::string_view salt);

// Ein Fernet-Token (Version 0x80) mit Zeitstempel `zeit` (Unix-Sekunden) und dem Initialisierungsvektor `iv`.
std::string fernet_verschluesseln(const FernetSchluessel &schluessel, std::string_view klartext, std::int64_t zeit,
                                  const std::array<std::uint8_t, 16> &iv);

// Prueft und entschluesselt ein Fernet-Token ohne Hoechstalter; abgewiesen (leer) wird ein Token, das kein
// URL-sicheres Base64 oder zu kurz ist, eine andere Version als 0x80 hat, mehr als 60 s nach `jetzt`
// gestempelt ist, dessen HMAC nicht stimmt oder dessen Auffuellung nach dem Entschluesseln falsch ist.
std::optional<std::string> fernet_entschluesseln(const FernetSchluessel &schluessel, std::string_view token,
                                                 std::int64_t jetzt);

// Base64 (Standardalphabet, kanonische Auffuellung beim Lesen).
std::string base64_kodieren(std::string_view bytes);
std::optional<std::string> base64_dekodieren(std::string_view text);

// Each byte as two lower-case hexadecimal digits, high half first.
std::string hex_kodieren(const std::vector<unsigned char> &bytes);

// The byte of the two hexadecimal digits (either case) at `stelle` and `stelle + 1`; nothing when the text
// ends there or a character is no hexadecimal digit (every non-ASCII byte).
std::optional<unsigned char> lies_hex_paar(std::string_view text, std::size_t stelle);

inline constexpr std::uint32_t PIN_ITERATIONEN = 200'000;
// PBKDF2-HMAC-SHA256 of the PIN's bytes with the raw salt bytes, 200,000 rounds, 32 bytes, as 64 hex digits.
std::string pin_hash(std::string_view pin, const std::vector<unsigned char> &salt);

// --- Schluesseldatei (.zuqkey)

// Liest eine hochgeladene Schluesseldatei mit der Passphrase (Bytes, wie der Aufrufer sie gibt, ohne
// Kuerzen); Ergebnis ist der Schluesseltext. `jetzt`: die Uhr fuer die Pruefung des Token-Zeitstempels.
Ergebnis<std::string> lies_schluesseldatei(std::string_view inhalt, std::string_view passphrase,
                                           std::chrono::system_clock::time_point jetzt);
Ergebnis<std::string> lies_schluesseldatei(std::string_view inhalt, std::string_view passphrase);

// Der Inhalt einer Schluesseldatei, genau wie der Export ihn schreibt: eine Zeile ohne Zeilenende,
// {"verfahren": "pbkdf2-sha256-fernet-v1", "salt": "<Base64 des Salzes>", "daten": "<Token>"}.
std::string schluesseldatei_inhalt(std::string_view schluessel, std::string_view passphrase, std::string_view salt,
                                   const std::array<std::uint8_t, 16> &iv, std::int64_t zeit);

// Wie oben mit 16 Bytes Salz und IV aus der Zufallsquelle des Systems und der aktuellen Zeit; scheitert nur,
// wenn kein Zufall verfuegbar ist ("Kein Zufall verfuegbar: ...").
Ergebnis<std::string> erzeuge_schluesseldatei(std::string_view schluessel, std::string_view passphrase);

// Fuellt `ziel` aus der Zufallsquelle des Systems (getrandom); Fehler: `Schluessel` "Kein Zufall verfuegbar: ...".
Ergebnis<void> zufallsbytes(std::span<std::uint8_t> ziel);

} // namespace zuq::daten
