#pragma once
// Crash reports in <datenordner>/protokoll/error.log and the panic hook.
//
// Invariants of error.log:
//  1. The file is a sequence of reports, oldest first, each followed by one extra line feed.
//  2. Every occurrence of "==== Fehlerbericht " counts as the start of a report.
//  3. After an append the file holds at most 400,000 bytes, unless the newest report alone is longer:
//     whole reports are dropped from the front, the newest is never cut.
//  4. One process-wide lock serialises appending (with trimming) and deleting; readers take no lock.
//
// C++ has no panics. Their place takes an exception that reaches a request dispatcher or std::terminate,
// and a fatal signal. `panik` throws a `Panik` that remembers where it was thrown and the backtrace there.

#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace zuq::daten {

enum class Berichtsart : std::uint8_t { Seite = 0, Panik = 1, Programmstart = 2 };

// "Fehler beim Bearbeiten einer Seite", "Programmabsturz (Panik)", "Fehler beim Programmstart".
std::string_view berichtsart_text(Berichtsart art);

// What was being done; each field prints a line only when present (lists: when not empty).
struct BerichtKontext {
    std::optional<std::string> aufruf;
    std::vector<std::string> suchparameter; // names only, never values
    std::optional<std::string> aktive_veranstaltung;
    std::optional<bool> vom_hauptrechner;
    std::optional<std::uint64_t> laufzeit_s;
    std::optional<std::string> browser;
    std::vector<std::pair<std::string, std::string>> kontext;
};

// The program version as built ("0.38.0").
std::string_view programmversion();

// "<local %Y%m%d-%H%M%S>-<4 lower-case hex digits from the OS random source>", 20 characters. Never fails.
std::string bericht_kennung();

// The "System: " value: "linux <machine>, <sysname release version>" from uname(2); "unbekannt" parts
// when uname fails.
std::string systemzeile();

// The whole report text from "==== Fehlerbericht <id> ====\n" to "==== Ende <id> ====\n", with the last
// 40 lines of the application log of `datenordner`. Never fails.
std::string bericht_erstellen(std::string_view kennung, Berichtsart art, const BerichtKontext &kontext,
                              std::string_view fehlertext, const std::filesystem::path &datenordner);

// Appends the report and one line feed to error.log under the process-wide lock, then trims (invariant 3).
// Every failure is dropped silently; a file that is not valid UTF-8 is appended to but not trimmed.
void fehlerbericht_anhaengen(const std::filesystem::path &datenordner, std::string_view bericht);

// The same trimming on a text: the suffix that would remain (the text itself when nothing is cut).
std::string_view fehlerprotokoll_kuerzen(std::string_view text, std::size_t grenze = 400'000);

// The whole error.log, invalid UTF-8 replaced; empty when missing or unreadable. Takes no lock.
std::string fehlerprotokoll_lesen(const std::filesystem::path &datenordner);

// The newest report (from the last "==== Fehlerbericht " on, trailing white space removed, one LF added);
// nothing when the file is missing or holds no report. Takes no lock.
std::optional<std::string> letzten_fehlerbericht_lesen(const std::filesystem::path &datenordner);

// Deletes error.log under the lock: true when deleted, false when there was none, else the I/O error.
std::expected<bool, std::error_code> fehlerbericht_datei_loeschen(const std::filesystem::path &datenordner);

// ---------------------------------------------------------------------------------------------------------
// Threads and panics

// Names the calling thread. Linux keeps only 15 bytes of a thread name, so the full name stays in a
// thread-local for reports ("automatische-sicherung"); the kernel gets the first 15 bytes.
void thread_namen_setzen(std::string name);
// The name given by `thread_namen_setzen`; else "main" on the process's main thread, else "(ohne Namen)".
std::string thread_name();

// Prefix of the names of the threads that serve web requests. A panic there is reported by the error page
// layer with the request's context, not by the hook.
inline constexpr std::string_view LAUFZEIT_THREAD_PRAEFIX = "zuq-srv";

// A programming error, thrown through `panik` so that it carries its source location and the backtrace
// of the throw point.
class Panik : public std::exception {
public:
    Panik(std::string meldung, std::source_location ort, std::string backtrace);
    const char *what() const noexcept override { return meldung_.c_str(); }
    const std::source_location &ort() const { return ort_; }
    const std::string &backtrace() const { return backtrace_; }

private:
    std::string meldung_;
    std::source_location ort_;
    std::string backtrace_;
};

[[noreturn]] void panik(std::string meldung, std::source_location ort = std::source_location::current());

// The current thread's backtrace in Boost.Stacktrace's text form.
std::string backtrace_text();

// What the hook knows about one panic.
struct PanikInfo {
    std::optional<std::string> meldung; // nothing: the payload was no text
    std::string ort;                    // "file:line:column", "(unbekannt)" when not known
    std::string thread;
    std::string backtrace;
};

// From an exception: the message of a `std::exception`, `std::string` or `const char*` payload; the place
// and backtrace of a `Panik` (otherwise "(unbekannt)" and the current backtrace); the current thread name.
PanikInfo panik_info(std::exception_ptr ausnahme);

// "Panik: {}\nOrt: {}\nThread: {}\n\nBacktrace:\n{}", the message "(keine Meldung)" when absent.
std::string panik_text(const PanikInfo &info);

// The process-wide slot with the latest panic text, under a lock of its own.
void letzte_panik_setzen(std::string text);
// Takes the text out; the slot is empty afterwards.
std::optional<std::string> letzte_panik_nehmen();

// The state of the installed hook.
struct PanikHaken {
    std::filesystem::path datenordner;
    // Called last for every panic; by default prints the panic text to standard error.
    std::function<void(const PanikInfo &)> vorheriger_haken;
};

// The hook's body: text into `letzte_panik`; unless the thread's name begins with LAUFZEIT_THREAD_PRAEFIX,
// a report of kind Panik with an empty context; then the previous hook.
void panik_melden(const PanikHaken &haken, const PanikInfo &info);

// For the request dispatcher, inside its catch: puts the panic text of `ausnahme` into `letzte_panik`
// and writes no report (the error page layer writes it with the request's context).
void panik_festhalten(std::exception_ptr ausnahme);

// Installs the process-wide hook once: std::set_terminate (an exception that nobody catches) and handlers
// for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. Both write a Panik report for `datenordner` whatever the
// thread, since the process ends right after, then hand over to what was installed before.
void panik_haken_installieren(const std::filesystem::path &datenordner);

} // namespace zuq::daten
