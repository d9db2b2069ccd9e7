/*
 * Turns failures into text reports and keeps them in a size-limited error.log. An exception or
 * fatal signal becomes a PanikInfo, then plain text, which goes into a process-wide slot and,
 * except for request threads and panik_festhalten, is wrapped with system data and recent log
 * lines and appended to the file. Appending, trimming and reading back rely on the same header
 * text to find where a report starts. The log file and the slot have separate locks. The terminate
 * and signal handlers share the installed hook and one flag, so the hook must be set before they
 * are registered.
 */
#include "daten/betrieb/fehlerbericht.hpp"
#include "daten/speicher/schluessel.hpp"

#include "daten/speicher/dateien.hpp"

#include "daten/betrieb/protokoll.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <random>

#include <pthread.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "kern/version.hpp"

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

namespace zuq::daten {

namespace fs = std::filesystem;

namespace {

// bericht_erstellen writes this text as a literal of its own. If the two drift apart, trimming
// finds no place to cut and letzten_fehlerbericht_lesen finds no report.
constexpr std::string_view KOPF = "==== Fehlerbericht ";
// In bytes. The default argument of fehlerprotokoll_kuerzen in the header repeats the number, so
// change both together.
constexpr std::size_t GRENZE = 400'000;

// One lock for error.log in the whole process, shared by appending and deleting.
std::mutex &fehlerlog_sperre() {
    static std::mutex sperre;
    return sperre;
}

fs::path fehlerlog_pfad(const fs::path &datenordner) {
    return datenordner / "protokoll" / "error.log";
}

// Returns a view into the caller's buffer, so that buffer must outlive the result.
std::string_view rechts_trimmen(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r' ||
                          s.back() == '\f' || s.back() == '\v'))
        s.remove_suffix(1);
    return s;
}

// The log part: the last 40 lines of the application log joined by LF plus one LF, or "(Protokoll leer)\n".
std::string protokollteil(const fs::path &datenordner) {
    std::string text = protokoll_lesen(datenordner);
    // The views point into `text`, which must stay alive and unchanged until the lines are joined
    // below.
    std::vector<std::string_view> zeilen;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto lf = rest.find('\n');
        // Without a further LF, `lf` is npos and substr takes the whole rest as the last line. A
        // CR is dropped only in front of an LF, so an unfinished last line keeps its own.
        std::string_view zeile = rest.substr(0, lf);
        if (lf != std::string_view::npos && !zeile.empty() && zeile.back() == '\r')
            zeile.remove_suffix(1);
        zeilen.push_back(zeile);
        if (lf == std::string_view::npos)
            break;
        rest.remove_prefix(lf + 1);
    }
    std::size_t anfang = zeilen.size() > 40 ? zeilen.size() - 40 : 0;
    std::string verbunden;
    for (std::size_t i = anfang; i < zeilen.size(); ++i) {
        if (i > anfang)
            verbunden += '\n';
        verbunden += zeilen[i];
    }
    // Also reached when the log holds just one empty line, since joining it yields no text.
    if (verbunden.empty())
        return "(Protokoll leer)\n";
    verbunden += '\n';
    return verbunden;
}

// The full thread name, when the thread was named through thread_namen_setzen.
thread_local std::optional<std::string> eigener_thread_name;

std::mutex &panik_sperre() {
    static std::mutex sperre;
    return sperre;
}
// Hands out a bare reference, so callers must hold panik_sperre for as long as they use it.
std::optional<std::string> &panik_slot() {
    static std::optional<std::string> slot;
    return slot;
}

} // namespace

std::string_view berichtsart_text(Berichtsart art) {
    switch (art) {
    case Berichtsart::Seite:
        return "Fehler beim Bearbeiten einer Seite";
    case Berichtsart::Panik:
        return "Programmabsturz (Panik)";
    case Berichtsart::Programmstart:
        return "Fehler beim Programmstart";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new kind has no text.
    return "Fehler beim Bearbeiten einer Seite";
}

std::string_view programmversion() {
    return kern::PROGRAMMVERSION;
}

std::string bericht_kennung() {
    std::uint8_t bytes[2];
    if (!zufallsbytes(bytes)) {
        // The id only has to tell reports of one second apart; a weaker source suffices here.
        std::random_device geraet;
        bytes[0] = static_cast<std::uint8_t>(geraet());
        bytes[1] = static_cast<std::uint8_t>(geraet());
    }
    // Date and time take 15 characters, the hyphen one, the digits four. Padding to two digits
    // keeps the length fixed: bytes 0x0a and 0xff give "0aff".
    return fmt::format("{}-{:02x}{:02x}", ortszeit_text("%Y%m%d-%H%M%S"), bytes[0], bytes[1]);
}

std::string systemzeile() {
    struct utsname u {};
    if (uname(&u) != 0)
        return "linux unbekannt, unbekannt";
    // Cleaned because invalid UTF-8 in error.log would stop fehlerbericht_anhaengen from trimming
    // the file.
    std::string version = utf8_bereinigen(fmt::format("{} {} {}", u.sysname, u.release, u.version));
    std::string_view getrimmt = rechts_trimmen(version);
    while (!getrimmt.empty() && (getrimmt.front() == ' ' || getrimmt.front() == '\t'))
        getrimmt.remove_prefix(1);
    std::string maschine = utf8_bereinigen(u.machine);
    return fmt::format("linux {}, {}", maschine.empty() ? "unbekannt" : maschine,
                       getrimmt.empty() ? std::string_view("unbekannt") : getrimmt);
}

std::string bericht_erstellen(std::string_view kennung, Berichtsart art, const BerichtKontext &k,
                              std::string_view fehlertext, const fs::path &datenordner) {
    std::string t;
    // Must begin exactly with KOPF. The id returns in the closing line, which ties both ends of a
    // report together.
    t += fmt::format("==== Fehlerbericht {} ====\n", kennung);
    t += fmt::format("Zeitpunkt: {}\n", ortszeit_text("%d.%m.%Y %H:%M:%S"));
    t += fmt::format("Art: {}\n", berichtsart_text(art));
    t += fmt::format("Programm: ZUQ-Tool v{} (C++)\n", programmversion());
    t += fmt::format("System: {}\n", systemzeile());
    if (k.aufruf)
        t += fmt::format("Aufruf: {}\n", *k.aufruf);
    if (!k.suchparameter.empty())
        t += fmt::format("Suchparameter (nur Namen): {}\n", fmt::join(k.suchparameter, ", "));
    if (k.aktive_veranstaltung)
        t += fmt::format("Aktive Veranstaltung (ID): {}\n", *k.aktive_veranstaltung);
    // Tests whether the origin is known, not its value: a present `false` still prints a line,
    // with "anderem Geraet".
    if (k.vom_hauptrechner)
        t += fmt::format("Anfrage von: {}\n", *k.vom_hauptrechner ? "Hauptrechner" : "anderem Geraet");
    if (k.laufzeit_s)
        t += fmt::format("Programm lief seit: {} s\n", *k.laufzeit_s);
    if (k.browser)
        t += fmt::format("Browser/Fenster: {}\n", *k.browser);
    for (const auto &[name, wert] : k.kontext)
        t += fmt::format("{}: {}\n", name, wert);
    t += "\n--- Fehler ---\n";
    // Trimmed so that exactly one blank line precedes the log part, however many line feeds the
    // error text ends with.
    t += rechts_trimmen(fehlertext);
    t += "\n\n--- Letzte Protokollzeilen ---\n";
    t += protokollteil(datenordner);
    t += fmt::format("==== Ende {} ====\n", kennung);
    return t;
}

// Drops whole reports from the front until the rest fits. With reports starting at 0, 100 and 250
// in 300 bytes and a limit of 120, the cut at 100 leaves 200, still too much, and the cut at 250
// leaves 50. The result is a view into `text`.
std::string_view fehlerprotokoll_kuerzen(std::string_view text, std::size_t grenze) {
    if (text.size() <= grenze)
        return text;
    std::size_t p = 0;
    for (;;) {
        // Searching from p + 1 skips the header at `p` itself, which would otherwise be found
        // again without end.
        auto q = text.find(KOPF, p + 1);
        // No later start: `p` is at the newest report, which stays whole even when it exceeds the
        // limit.
        if (q == std::string_view::npos)
            break;
        p = q;
        if (text.size() - p <= grenze)
            break;
    }
    return text.substr(p);
}

void fehlerbericht_anhaengen(const fs::path &datenordner, std::string_view bericht) {
    // Held from the append to the replacement. A report appended in between by another thread
    // would be missing from the trimmed text and so be lost.
    std::lock_guard sperre(fehlerlog_sperre());
    std::error_code fehler;
    fs::create_directories(datenordner / "protokoll", fehler);
    if (fehler)
        return;
    auto pfad = fehlerlog_pfad(datenordner);
    {
        // The inner block closes the stream, which flushes it, before the file is read back.
        // Otherwise the new report could be missing from `inhalt`.
        std::ofstream aus(pfad, std::ios::binary | std::ios::app);
        if (!aus)
            return;
        aus.write(bericht.data(), static_cast<std::streamsize>(bericht.size()));
        aus.clear(); // the line feed is tried even after a failed write
        aus.put('\n');
    }
    auto inhalt = dateiinhalt_lesen(pfad);
    if (!inhalt || utf8_bereinigen(*inhalt) != *inhalt)
        return;
    // `rest` points into `inhalt`, which must live until the write below is done. As `rest` is a
    // suffix, equal size means nothing was cut.
    std::string_view rest = fehlerprotokoll_kuerzen(*inhalt, GRENZE);
    if (rest.size() == inhalt->size())
        return;
    // Replaced in one step: a reader (the problem page takes no lock) never sees the file empty or half
    // written, and a failed write keeps every report.
    (void)atomar_schreiben(pfad, rest);
}

std::string fehlerprotokoll_lesen(const fs::path &datenordner) {
    auto inhalt = dateiinhalt_lesen(fehlerlog_pfad(datenordner));
    return inhalt ? utf8_bereinigen(*inhalt) : std::string{};
}

std::optional<std::string> letzten_fehlerbericht_lesen(const fs::path &datenordner) {
    std::string text = fehlerprotokoll_lesen(datenordner);
    auto p = text.rfind(KOPF);
    if (p == std::string::npos)
        return std::nullopt;
    // Copied out because `text` ends with this function. The trim removes the report's own line
    // feed and the extra one from the append, and one is put back.
    std::string bericht(rechts_trimmen(std::string_view(text).substr(p)));
    bericht += '\n';
    return bericht;
}

std::expected<bool, std::error_code> fehlerbericht_datei_loeschen(const fs::path &datenordner) {
    std::lock_guard sperre(fehlerlog_sperre());
    if (::unlink(fehlerlog_pfad(datenordner).c_str()) == 0)
        return true;
    // Also the answer when the folder itself does not exist yet, so a fresh installation counts as
    // having no reports.
    if (errno == ENOENT)
        return false;
    return std::unexpected(std::error_code(errno, std::generic_category()));
}

// ---------------------------------------------------------------------------------------------------------
// Threads and panics

void thread_namen_setzen(std::string name) {
    // pthread_setname_np rejects a longer name with ERANGE and sets nothing, hence the cut:
    // "automatische-sicherung" becomes "automatische-si".
    std::string kurz = name.substr(0, 15);
    pthread_setname_np(pthread_self(), kurz.c_str());
    eigener_thread_name = std::move(name);
}

std::string thread_name() {
    if (eigener_thread_name)
        return *eigener_thread_name;
    // On Linux the main thread's id equals the process id.
    if (::gettid() == ::getpid())
        return "main";
    // A thread named by pthread_setname_np directly: its kernel name differs from the one every thread
    // inherits from the process (the program name, cut to 15 bytes).
    char kern[16] = {};
    if (pthread_getname_np(pthread_self(), kern, sizeof kern) == 0 && kern[0] != '\0') {
        std::string_view geerbt(program_invocation_short_name);
        if (std::string_view(kern) != geerbt.substr(0, 15))
            return kern;
    }
    return "(ohne Namen)";
}

Panik::Panik(std::string meldung, std::source_location ort, std::string backtrace)
    : meldung_(std::move(meldung)), ort_(ort), backtrace_(std::move(backtrace)) {}

void panik(std::string meldung, std::source_location ort) {
    // The backtrace is taken before the throw, since unwinding removes the frames that led here.
    throw Panik(std::move(meldung), ort, backtrace_text());
}

std::string backtrace_text() {
    return boost::stacktrace::to_string(boost::stacktrace::stacktrace());
}

PanikInfo panik_info(std::exception_ptr ausnahme) {
    PanikInfo info;
    info.ort = "(unbekannt)";
    info.thread = thread_name();
    bool mit_backtrace = false;
    if (ausnahme) {
        try {
            // An exception_ptr does not reveal its type, so it is thrown again and sorted by the
            // handlers. Panik must come before std::exception, its base class, or place and
            // backtrace would be lost.
            std::rethrow_exception(ausnahme);
        } catch (const Panik &p) {
            info.meldung = p.what();
            info.ort = fmt::format("{}:{}:{}", p.ort().file_name(), p.ort().line(), p.ort().column());
            info.backtrace = p.backtrace();
            mit_backtrace = true;
        } catch (const std::exception &e) {
            info.meldung = e.what();
        } catch (const std::string &s) {
            info.meldung = s;
        } catch (const char *s) {
            // Building a std::string from a null pointer is undefined, so the message stays absent
            // then.
            if (s)
                info.meldung = s;
        } catch (...) {
        }
    }
    // For everything but a Panik the throw point is gone, so this shows the stack of the code that
    // handles the exception.
    if (!mit_backtrace)
        info.backtrace = backtrace_text();
    return info;
}

std::string panik_text(const PanikInfo &info) {
    return fmt::format("Panik: {}\nOrt: {}\nThread: {}\n\nBacktrace:\n{}", info.meldung.value_or("(keine Meldung)"),
                       info.ort, info.thread, info.backtrace);
}

void letzte_panik_setzen(std::string text) {
    std::lock_guard sperre(panik_sperre());
    // Replaces a text nobody has taken yet, so the slot holds only the latest.
    panik_slot() = std::move(text);
}

std::optional<std::string> letzte_panik_nehmen() {
    std::lock_guard sperre(panik_sperre());
    // Reads and empties the slot under one lock, so each text reaches a single taker.
    return std::exchange(panik_slot(), std::nullopt);
}

namespace {

void panik_bericht_schreiben(const fs::path &datenordner, const std::string &text) {
    auto kennung = bericht_kennung();
    fehlerbericht_anhaengen(datenordner, bericht_erstellen(kennung, Berichtsart::Panik, {}, text, datenordner));
}

void standard_haken(const PanikInfo &info) {
    std::fputs(panik_text(info).c_str(), stderr);
    std::fputc('\n', stderr);
    // The process is about to end by a signal, which flushes no stdio buffers.
    std::fflush(stderr);
}

} // namespace

void panik_melden(const PanikHaken &haken, const PanikInfo &info) {
    std::string text = panik_text(info);
    letzte_panik_setzen(text);
    if (!info.thread.starts_with(LAUFZEIT_THREAD_PRAEFIX))
        panik_bericht_schreiben(haken.datenordner, text);
    // Calling an empty std::function would throw std::bad_function_call.
    if (haken.vorheriger_haken)
        haken.vorheriger_haken(info);
}

void panik_festhalten(std::exception_ptr ausnahme) {
    letzte_panik_setzen(panik_text(panik_info(ausnahme)));
}

// ---------------------------------------------------------------------------------------------------------
// The process-wide hook

namespace {

// `vorherige` is indexed by signal number. The signals in SIGNALE all lie below 32 on Linux; a
// higher one would need a larger array.
struct InstallierterHaken {
    fs::path datenordner;
    std::terminate_handler vorheriges_terminate = nullptr;
    struct sigaction vorherige[32] = {};
};

// Set once and never freed, because the handlers may need it until the very end of the process.
InstallierterHaken *installiert = nullptr;
// Set by the first fatal path; a second one (the abort after terminate, a fault inside the report)
// goes straight to the previous handler.
std::atomic_flag absturz_laeuft = ATOMIC_FLAG_INIT;

constexpr int SIGNALE[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char *signalname(int nummer) {
    switch (nummer) {
    case SIGSEGV:
        return "SIGSEGV (Speicherzugriffsfehler)";
    case SIGBUS:
        return "SIGBUS (Busfehler)";
    case SIGILL:
        return "SIGILL (ungueltiger Befehl)";
    case SIGFPE:
        return "SIGFPE (Rechenfehler)";
    case SIGABRT:
        return "SIGABRT (Abbruch)";
    }
    return "unbekannt";
}

// Every path ends the process: the report is written whatever the thread, since no error page will.
void absturz_melden(PanikInfo info) {
    std::string text = panik_text(info);
    letzte_panik_setzen(text);
    // `installiert` needs no test here: bei_terminate checks it beforehand, and bei_signal is
    // registered only after it is set.
    panik_bericht_schreiben(installiert->datenordner, text);
    standard_haken(info);
}

void bei_terminate() {
    // test_and_set returns the former value, so the first caller sees false and reports, and later
    // ones skip the report.
    if (installiert && !absturz_laeuft.test_and_set()) {
        try {
            // Without an active exception the pointer is null, and the report says "(keine
            // Meldung)".
            absturz_melden(panik_info(std::current_exception()));
        } catch (...) {
        }
    }
    if (installiert && installiert->vorheriges_terminate)
        installiert->vorheriges_terminate();
    // Reached when there is no previous handler or it returned. The SIGABRT enters bei_signal,
    // where the flag is already set in the usual case, so no second report is written.
    std::abort();
}

// Not async-signal-safe: the process is lost anyway, and a report in most cases is worth the risk;
// a fault inside the report ends in the previous handler through the flag.
void bei_signal(int nummer) {
    if (!absturz_laeuft.test_and_set()) {
        PanikInfo info;
        info.meldung = fmt::format("Signal {}", signalname(nummer));
        info.ort = "(unbekannt)";
        info.thread = thread_name();
        info.backtrace = backtrace_text();
        absturz_melden(std::move(info));
    }
    // Restoring the earlier action and raising the signal again lets the process end as it would
    // have without the hook, so its exit status still names the original signal.
    sigaction(nummer, &installiert->vorherige[nummer], nullptr);
    raise(nummer);
}

} // namespace

void panik_haken_installieren(const fs::path &datenordner) {
    // A second call changes nothing, even with another folder. Registering again would store our
    // own handlers as the previous ones, and they would then call themselves.
    if (installiert)
        return;
    // Must come before the registrations below, since bei_signal uses the pointer without a test.
    installiert = new InstallierterHaken{datenordner};
    installiert->vorheriges_terminate = std::set_terminate(bei_terminate);
    for (int nummer : SIGNALE) {
        struct sigaction neu {};
        neu.sa_handler = bei_signal;
        sigemptyset(&neu.sa_mask);
        // SA_NODEFER keeps the signal unblocked inside its handler, so the raise at the end of
        // bei_signal takes effect at once. SA_RESETHAND puts the default action back on entry, so
        // the same signal during the report does not enter bei_signal again.
        neu.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(nummer, &neu, &installiert->vorherige[nummer]);
    }
}

} // namespace zuq::daten
