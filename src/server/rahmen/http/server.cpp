#include "server/rahmen/http/server.hpp"

#include "daten/betrieb/konsole.hpp"
#include "server/rahmen/http/pool.hpp"
#include "server/rahmen/middleware.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace zuq::server::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Counts the connections of the other devices; the main computer's are not counted and never refused.
class Plaetze {
public:
    Plaetze(std::size_t je_geraet, std::size_t fremde) : je_geraet_(je_geraet), fremde_hoechstens_(fremde) {}

    bool belegen(const asio::ip::address &geraet) {
        std::lock_guard sperre(mutex_);
        auto &anzahl = je_geraet_zahl_[geraet];
        if (anzahl >= je_geraet_ || fremde_ >= fremde_hoechstens_) {
            if (anzahl == 0)
                je_geraet_zahl_.erase(geraet);
            return false;
        }
        ++anzahl;
        ++fremde_;
        return true;
    }
    void freigeben(const asio::ip::address &geraet) {
        std::lock_guard sperre(mutex_);
        auto it = je_geraet_zahl_.find(geraet);
        if (it == je_geraet_zahl_.end())
            return;
        --fremde_;
        if (--it->second == 0)
            je_geraet_zahl_.erase(it);
    }

private:
    std::mutex mutex_;
    std::map<asio::ip::address, std::size_t> je_geraet_zahl_;
    std::size_t fremde_ = 0;
    const std::size_t je_geraet_;
    const std::size_t fremde_hoechstens_;
};

namespace {

// Descriptors kept for the main computer, the databases, the logs and the window.
constexpr std::size_t DESKRIPTOR_RESERVE = 256;
constexpr auto ANNAHME_PAUSE = std::chrono::milliseconds(50);

std::size_t fremde_hoechstens(const Einstellungen &e) {
    if (e.fremde_hoechstens)
        return e.fremde_hoechstens;
    rlimit grenze{};
    if (::getrlimit(RLIMIT_NOFILE, &grenze) != 0 || grenze.rlim_cur == RLIM_INFINITY)
        return 4096;
    auto weich = static_cast<std::size_t>(grenze.rlim_cur);
    return weich > 2 * DESKRIPTOR_RESERVE ? weich - DESKRIPTOR_RESERVE : weich / 2;
}

} // namespace

struct Server::Kern {
    Kern(Dienst d, Zustand &z, Einstellungen e, Vorpruefung v)
        : dienst(std::move(d)), sofort(std::move(v)), zustand(z), einstellungen(std::move(e)),
          pool(einstellungen.pool_hoechstens, "zuq-srv-pool"),
          plaetze(einstellungen.je_geraet_hoechstens, fremde_hoechstens(einstellungen)), ios(schleifen(einstellungen)),
          akzeptor(*ios.front()), pause(*ios.front()) {}

    static std::vector<std::unique_ptr<asio::io_context>> schleifen(const Einstellungen &e) {
        std::vector<std::unique_ptr<asio::io_context>> aus;
        for (unsigned i = 0; i < std::max(1u, e.io_threads); ++i)
            aus.push_back(std::make_unique<asio::io_context>(1));
        return aus;
    }

    Dienst dienst;
    Vorpruefung sofort;
    Zustand &zustand;
    Einstellungen einstellungen;
    Arbeitspool pool;
    Plaetze plaetze;
    std::atomic<bool> halt{false};
    // Requests from their head to their written answer. `halt` is set under the same mutex, so no request
    // begins after beenden has looked at the count.
    std::mutex arbeit_mutex;
    std::condition_variable arbeit_signal;
    std::size_t in_arbeit = 0;
    // Requests begun so far, and whether the thread that gives memory back waits for the next one; both under
    // arbeit_mutex. The request path only wakes that thread when it waits, after a rest.
    std::uint64_t begonnen = 0;
    bool rueckgabe_wartet = false;
    std::condition_variable rueckgabe_signal;
    std::thread rueckgabe;
    // Declared after everything the connections use: destroyed first, taking the connections with it.
    std::vector<std::unique_ptr<asio::io_context>> ios;
    tcp::acceptor akzeptor;
    asio::steady_timer pause;
    std::size_t naechste_schleife = 0; // only touched by the acceptor's handlers
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> arbeit;
    std::vector<std::thread> threads;
    std::mutex warten_mutex;
    std::condition_variable gestoppt_signal;
    bool gestoppt = false;
    bool beenden_ergebnis = false;

    void annehmen();
    void angenommen(tcp::socket socket);
    // False once the server stops: the request is then not run.
    bool anfrage_beginnen();
    void anfrage_beendet();
    void speicher_zurueckgeben();
};

namespace {

constexpr std::size_t KOERPER_STUECK = 64 * 1024;
// A body up to this size that came whole with its head is taken along to the handler (see GepufferteQuelle).
constexpr std::uint64_t MITGENOMMENER_KOERPER = 64 * 1024;
// Bounds of the lingering close: enough for a browser to see its answer after a refused upload.
constexpr auto NACHLAUF_FRIST = std::chrono::seconds(2);
constexpr std::size_t NACHLAUF_BYTES = 8 * 1024 * 1024;

// Asio opens sockets without close-on-exec, and the window's web engine starts its processes without closing
// what they inherit: a listening socket kept by such a process held port 8765 after the program ended (the next
// start found it taken), and a connection socket kept by one would not close when the server closes it.
void nicht_vererben(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// A fault of the HTTP syntax (as opposed to a closed or timed-out connection).
bool protokollfehler(const beast::error_code &ec) {
    return ec && ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

bool gueltiger_kopfwert(std::string_view w) {
    return std::none_of(w.begin(), w.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

// Only "chunked" frames a body besides Content-Length: with any other coding the end of the body is
// unknown, and its bytes would be read as a second request.
bool uebertragung_zulaessig(const bhttp::request_parser<bhttp::buffer_body>::value_type &req) {
    std::size_t codierungen = 0;
    bool gesehen = false, nur_chunked = true;
    for (const auto &feld : req) {
        if (feld.name() != bhttp::field::transfer_encoding)
            continue;
        gesehen = true;
        if (req.version() < 11)
            return false;
        std::string_view wert = feld.value();
        while (!wert.empty()) {
            auto komma = wert.find(',');
            auto element = wert.substr(0, komma);
            wert = komma == std::string_view::npos ? std::string_view() : wert.substr(komma + 1);
            while (!element.empty() && (element.front() == ' ' || element.front() == '\t'))
                element.remove_prefix(1);
            while (!element.empty() && (element.back() == ' ' || element.back() == '\t'))
                element.remove_suffix(1);
            if (element.empty())
                continue;
            ++codierungen;
            nur_chunked = nur_chunked && beast::iequals(element, "chunked");
        }
        if (!nur_chunked)
            return false;
    }
    return !gesehen || (codierungen == 1 && nur_chunked && req.count(bhttp::field::content_length) == 0);
}

// Accept failed for want of descriptors or memory. Compared by value: the failure is always the system's.
bool ohne_mittel(const beast::error_code &ec) {
    if (ec.category() != asio::error::get_system_category())
        return false;
    switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

Antwort ausfuehren(Server::Kern &kern, Anfrage &anfrage) {
    Antwort antwort;
    try {
        return kern.dienst(kern.zustand, anfrage);
    } catch (const std::exception &e) {
        // Last resort below every layer: a programming error must not take the server down.
        daten::konsolenzeile("Interner Fehler bei " + anfrage.methode + " " + anfrage.pfad + ": " + e.what());
    } catch (...) {
        daten::konsolenzeile("Interner Fehler bei " + anfrage.methode + " " + anfrage.pfad);
    }
    antwort = text_antwort(500, "Interner Fehler");
    sicherheits_kopfzeilen_anwenden(antwort);
    return antwort;
}

bool gueltiger_kopfname(std::string_view n) {
    return !n.empty() && std::all_of(n.begin(), n.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b > 0x20 && b < 0x7F && c != ':';
    });
}

class Verbindung : public std::enable_shared_from_this<Verbindung> {
public:
    // `gezaehlt`: the connection holds a place of Plaetze for its peer.
    Verbindung(Server::Kern &kern, tcp::socket socket, std::optional<asio::ip::address> peer, bool gezaehlt)
        : kern_(kern), strom_(std::move(socket)), peer_(std::move(peer)), gezaehlt_(gezaehlt) {
        beast::error_code ec;
        strom_.socket().set_option(tcp::no_delay(true), ec);
    }
    ~Verbindung() {
        if (in_arbeit_)
            kern_.anfrage_beendet();
        if (gezaehlt_)
            kern_.plaetze.freigeben(*peer_);
    }
    Verbindung(const Verbindung &) = delete;
    Verbindung &operator=(const Verbindung &) = delete;

    void beginnen() { kopf_lesen(); }
    asio::any_io_executor executor() { return strom_.get_executor(); }

    // Called on the pool thread of the handler; see KoerperQuelle.
    std::expected<std::size_t, KoerperQuelle::Fehler> koerper_lesen(char *ziel, std::size_t n);

    std::optional<std::uint64_t> laenge() const { return laenge_; }

    // Called on the pool thread of the handler, while the connection's loop leaves the socket alone (no read
    // is pending unless the handler reads the body itself): a peek that finds the end of the stream or an
    // error means the client is gone; waiting bytes (a pipelined request) or none yet mean it is there.
    bool getrennt() {
        char zeichen;
        const auto n = ::recv(strom_.socket().native_handle(), &zeichen, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0)
            return false;
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

private:
    void kopf_lesen();
    void kopf_gelesen(beast::error_code ec);
    void senden(Antwort antwort, bool head);
    void fehler_senden(unsigned status, std::string_view text);
    void gesendet(beast::error_code ec);
    void stueck_anfordern(std::shared_ptr<std::promise<std::pair<beast::error_code, std::size_t>>> versprechen,
                          std::size_t n);
    void schliessen();
    void nachlaufen();
    std::shared_ptr<KoerperQuelle> koerper_aus_puffer();

    Server::Kern &kern_;
    beast::tcp_stream strom_;
    beast::flat_buffer puffer_;
    std::optional<bhttp::request_parser<bhttp::buffer_body>> parser_;
    std::optional<asio::ip::address> peer_;
    const bool gezaehlt_;
    bool erste_ = true;
    bool offen_halten_ = false;
    bool fortsetzen_offen_ = false; // "Expect: 100-continue" not yet answered
    bool in_arbeit_ = false;        // counted in Kern::in_arbeit until the answer is written
    std::optional<std::uint64_t> laenge_;
    std::vector<char> koerper_puffer_; // allocated on the first body read; reused by the lingering close
    std::atomic<bool> koerper_abgebrochen_{false};
    std::atomic<bool> lesen_laeuft_{false}; // a body read has been started and not completed

    Antwort antwort_;
    bhttp::response<bhttp::span_body<const char>> res_;
    std::optional<bhttp::response_serializer<bhttp::span_body<const char>>> serialisierer_;
    std::size_t nachlauf_bytes_ = 0;
    std::chrono::steady_clock::time_point nachlauf_ende_;
};

class Quelle : public KoerperQuelle {
public:
    explicit Quelle(std::shared_ptr<Verbindung> v) : v_(std::move(v)) {}
    std::optional<std::uint64_t> laenge() const override { return v_->laenge(); }
    std::expected<std::size_t, Fehler> lesen(char *ziel, std::size_t n) override { return v_->koerper_lesen(ziel, n); }

private:
    std::shared_ptr<Verbindung> v_;
};

// A small body that arrived with its head (an autosave, a form), parsed on the connection's loop before the
// handler starts: reading it then costs the handler no trip to that loop and back, two thread switches on
// every such request.
class GepufferteQuelle : public KoerperQuelle {
public:
    explicit GepufferteQuelle(std::string koerper) : koerper_(std::move(koerper)) {}
    std::optional<std::uint64_t> laenge() const override { return koerper_.size(); }
    std::expected<std::size_t, Fehler> lesen(char *ziel, std::size_t n) override {
        n = std::min(n, koerper_.size() - gelesen_);
        std::memcpy(ziel, koerper_.data() + gelesen_, n);
        gelesen_ += n;
        return n;
    }

private:
    std::string koerper_;
    std::size_t gelesen_ = 0;
};

// The body from the bytes read with the head, when all of it is there and it is small; none otherwise (the
// handler then reads it through koerper_lesen).
std::shared_ptr<KoerperQuelle> Verbindung::koerper_aus_puffer() {
    if (parser_->is_done() || parser_->chunked() || fortsetzen_offen_ || !laenge_ || *laenge_ == 0 ||
        *laenge_ > MITGENOMMENER_KOERPER || puffer_.size() < *laenge_)
        return nullptr;
    std::string koerper(static_cast<std::size_t>(*laenge_), '\0');
    auto &body = parser_->get().body();
    body.data = koerper.data();
    body.size = koerper.size();
    body.more = true;
    beast::error_code ec;
    const auto n = parser_->put(puffer_.data(), ec);
    puffer_.consume(n);
    if (ec || !parser_->is_done() || body.size != 0) {
        // Not expected with a Content-Length. The parser has moved on, so the body cannot be read otherwise:
        // the handler sees it broken off, and the connection closes after the answer.
        body = {};
        koerper_abgebrochen_ = true;
        return std::make_shared<Quelle>(shared_from_this());
    }
    return std::make_shared<GepufferteQuelle>(std::move(koerper));
}

void Verbindung::kopf_lesen() {
    if (kern_.halt)
        return schliessen();
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(kern_.einstellungen.kopf_grenze));
    // The route's limit is applied by the body readers, which know the route; the parser only
    // moves bytes.
    parser_->body_limit(boost::none);
    // Waiting for the next request on a kept-alive connection is bounded by the idle time; a
    // first request's head must arrive whole within the head time.
    strom_.expires_after(erste_ ? kern_.einstellungen.kopf_frist : kern_.einstellungen.leerlauf);
    bhttp::async_read_header(strom_, puffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->kopf_gelesen(ec);
    });
}

void Verbindung::kopf_gelesen(beast::error_code ec) {
    if (ec == bhttp::error::header_limit)
        return fehler_senden(431, "Die Kopfzeilen der Anfrage sind zu gross.");
    if (protokollfehler(ec))
        return fehler_senden(400, "Die Anfrage ist fehlerhaft.");
    if (ec)
        return schliessen();
    erste_ = false;

    auto &req = parser_->get();
    if (!uebertragung_zulaessig(req))
        return fehler_senden(400, "Die Anfrage ist fehlerhaft.");
    Paare kopfzeilen;
    kopfzeilen.reserve(static_cast<std::size_t>(std::distance(req.begin(), req.end())));
    for (const auto &f : req) {
        auto &[name, wert] = kopfzeilen.emplace_back(f.name_string(), f.value());
        for (auto &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto cl = parser_->content_length();
    laenge_ = cl ? std::optional<std::uint64_t>(*cl) : std::nullopt;
    fortsetzen_offen_ = req.version() == 11 && beast::iequals(req[bhttp::field::expect], "100-continue");
    offen_halten_ = req.version() == 11 && req.keep_alive();
    const bool head = req.method() == bhttp::verb::head;

    // The program is ending: a request that comes now must not be run, since its data would come after the
    // last fold of the database into its file.
    if (!kern_.anfrage_beginnen())
        return fehler_senden(503, "ZUQ-Tool wird gerade beendet.");
    in_arbeit_ = true;
    Anfrage anfrage = anfrage_aufbauen(std::string(req.method_string()), std::string(req.target()),
                                       std::move(kopfzeilen), peer_, req.version());
    // Right here only without a body: reading one would need this very thread. The request then has no
    // body source at all, so a handler that asked for one would see an empty body instead of waiting.
    if (parser_->is_done() && kern_.sofort && kern_.sofort(kern_.zustand, anfrage)) {
        anfrage.auf_io_thread = true;
        Antwort antwort = ausfuehren(kern_, anfrage);
        return senden(std::move(antwort), head);
    }
    auto geteilt = std::make_shared<Anfrage>(std::move(anfrage));
    geteilt->verbindung_getrennt = [schwach = weak_from_this()] {
        auto self = schwach.lock();
        return !self || self->getrennt();
    };
    geteilt->quelle = koerper_aus_puffer();
    if (!geteilt->quelle)
        geteilt->quelle = std::make_shared<Quelle>(shared_from_this());
    auto &kern = kern_;
    kern_.pool.einreihen([self = shared_from_this(), geteilt = std::move(geteilt), head, &kern]() mutable {
        Antwort antwort = ausfuehren(kern, *geteilt);
        geteilt.reset(); // drops the body source before the answer goes out
        // Back to the connection's own loop: its socket and timer are only ever touched there.
        asio::post(self->strom_.get_executor(),
                   [self, antwort = std::move(antwort), head]() mutable { self->senden(std::move(antwort), head); });
    });
}

std::expected<std::size_t, KoerperQuelle::Fehler> Verbindung::koerper_lesen(char *ziel, std::size_t n) {
    if (koerper_abgebrochen_)
        return std::unexpected(KoerperQuelle::Fehler::Abgebrochen);
    if (n == 0)
        return 0;
    if (koerper_puffer_.empty())
        koerper_puffer_.resize(KOERPER_STUECK); // no operation is pending here
    n = std::min(n, koerper_puffer_.size());
    auto versprechen = std::make_shared<std::promise<std::pair<beast::error_code, std::size_t>>>();
    auto zukunft = versprechen->get_future();
    lesen_laeuft_ = true;
    asio::post(strom_.get_executor(), [self = shared_from_this(), versprechen, n]() mutable {
        self->stueck_anfordern(std::move(versprechen), n);
    });
    // The strand's own timer ends the read after lese_frist; the margin only covers a server that
    // is being stopped and will never run the read.
    if (zukunft.wait_for(kern_.einstellungen.lese_frist + std::chrono::seconds(5)) != std::future_status::ready) {
        koerper_abgebrochen_ = true;
        return std::unexpected(KoerperQuelle::Fehler::Abgebrochen);
    }
    std::pair<beast::error_code, std::size_t> ergebnis;
    try {
        ergebnis = zukunft.get();
    } catch (const std::future_error &) {
        koerper_abgebrochen_ = true;
        return std::unexpected(KoerperQuelle::Fehler::Abgebrochen);
    }
    auto [ec, anzahl] = ergebnis;
    if (ec) {
        koerper_abgebrochen_ = true;
        return std::unexpected(protokollfehler(ec) ? KoerperQuelle::Fehler::Fehlerhaft
                                                   : KoerperQuelle::Fehler::Abgebrochen);
    }
    std::memcpy(ziel, koerper_puffer_.data(), anzahl);
    return anzahl;
}

void Verbindung::stueck_anfordern(std::shared_ptr<std::promise<std::pair<beast::error_code, std::size_t>>> versprechen,
                                  std::size_t n) {
    if (parser_->is_done()) {
        lesen_laeuft_ = false;
        versprechen->set_value({{}, 0});
        return;
    }
    auto lesen = [self = shared_from_this(), versprechen, n] {
        auto &body = self->parser_->get().body();
        body.data = self->koerper_puffer_.data();
        body.size = n;
        body.more = true;
        self->strom_.expires_after(self->kern_.einstellungen.lese_frist);
        bhttp::async_read(self->strom_, self->puffer_, *self->parser_,
                          [self, versprechen, n](beast::error_code ec, std::size_t) {
                              std::size_t anzahl = n - self->parser_->get().body().size;
                              if (ec == bhttp::error::need_buffer)
                                  ec = {};
                              self->lesen_laeuft_ = false;
                              versprechen->set_value({ec, anzahl});
                          });
    };
    if (fortsetzen_offen_) {
        fortsetzen_offen_ = false;
        static constexpr std::string_view WEITER = "HTTP/1.1 100 Continue\r\n\r\n";
        strom_.expires_after(kern_.einstellungen.schreib_frist);
        asio::async_write(strom_, asio::buffer(WEITER.data(), WEITER.size()),
                          [self = shared_from_this(), versprechen, lesen](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->lesen_laeuft_ = false;
                                  versprechen->set_value({ec, 0});
                              } else {
                                  lesen();
                              }
                          });
        return;
    }
    lesen();
}

void Verbindung::senden(Antwort antwort, bool head) {
    antwort_ = std::move(antwort);
    // Kept alive only when the request was read to its end: unread body bytes would be taken for
    // the next request.
    offen_halten_ = offen_halten_ && !kern_.halt && parser_->is_done() && !koerper_abgebrochen_;
    res_ = {};
    res_.version(11);
    res_.result(antwort_.status);
    for (const auto &[name, wert] : antwort_.kopfzeilen) {
        // Against header injection: a line with a control byte or a bad name is dropped.
        if (!gueltiger_kopfname(name) || !gueltiger_kopfwert(wert))
            continue;
        if (beast::iequals(name, "content-length") || beast::iequals(name, "connection") ||
            beast::iequals(name, "transfer-encoding"))
            continue;
        res_.insert(name, wert);
    }
    auto bytes = antwort_.koerper_bytes();
    const bool ohne_koerper = antwort_.status < 200 || antwort_.status == 204 || antwort_.status == 304;
    if (!ohne_koerper)
        res_.content_length(bytes.size());
    if (!offen_halten_)
        res_.set(bhttp::field::connection, "close");
    res_.body() = {ohne_koerper || head ? nullptr : bytes.data(), ohne_koerper || head ? 0 : bytes.size()};
    serialisierer_.emplace(res_);
    strom_.expires_after(kern_.einstellungen.schreib_frist);
    auto weiter = [self = shared_from_this()](beast::error_code ec, std::size_t) { self->gesendet(ec); };
    if (head)
        bhttp::async_write_header(strom_, *serialisierer_, std::move(weiter));
    else
        bhttp::async_write(strom_, *serialisierer_, std::move(weiter));
}

void Verbindung::fehler_senden(unsigned status, std::string_view text) {
    offen_halten_ = false;
    koerper_abgebrochen_ = true;
    Antwort antwort = text_antwort(status, std::string(text));
    sicherheits_kopfzeilen_anwenden(antwort);
    senden(std::move(antwort), false);
}

void Verbindung::gesendet(beast::error_code ec) {
    serialisierer_.reset();
    antwort_ = {};
    if (std::exchange(in_arbeit_, false))
        kern_.anfrage_beendet();
    if (ec) {
        beast::error_code egal;
        strom_.socket().close(egal);
        return;
    }
    if (offen_halten_)
        return kopf_lesen();
    schliessen();
}

void Verbindung::schliessen() {
    beast::error_code egal;
    // An abandoned body read may still be pending: no second read beside it, just close.
    if (lesen_laeuft_) {
        strom_.socket().close(egal);
        return;
    }
    strom_.socket().shutdown(tcp::socket::shutdown_send, egal);
    nachlauf_ende_ = std::chrono::steady_clock::now() + NACHLAUF_FRIST;
    nachlaufen();
}

void Verbindung::nachlaufen() {
    auto jetzt = std::chrono::steady_clock::now();
    if (kern_.halt || nachlauf_bytes_ >= NACHLAUF_BYTES || jetzt >= nachlauf_ende_) {
        beast::error_code egal;
        strom_.socket().close(egal);
        return;
    }
    if (koerper_puffer_.empty())
        koerper_puffer_.resize(KOERPER_STUECK);
    strom_.expires_after(nachlauf_ende_ - jetzt);
    strom_.async_read_some(asio::buffer(koerper_puffer_),
                           [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                               if (ec) {
                                   beast::error_code egal;
                                   self->strom_.socket().close(egal);
                                   return;
                               }
                               self->nachlauf_bytes_ += n;
                               self->nachlaufen();
                           });
}

} // namespace

void Server::Kern::annehmen() {
    auto &schleife = *ios[naechste_schleife];
    naechste_schleife = (naechste_schleife + 1) % ios.size();
    akzeptor.async_accept(schleife, [this](beast::error_code ec, tcp::socket socket) {
        if (halt || ec == asio::error::operation_aborted)
            return;
        if (!ec) {
            angenommen(std::move(socket));
            return annehmen();
        }
        // Out of descriptors or memory: trying again at once would only spin; the waiting connections
        // stay in the backlog until a descriptor is free. Other failures end only that one connection.
        if (ohne_mittel(ec)) {
            pause.expires_after(ANNAHME_PAUSE);
            pause.async_wait([this](beast::error_code fehler) {
                if (!halt && fehler != asio::error::operation_aborted)
                    annehmen();
            });
            return;
        }
        annehmen();
    });
}

bool Server::Kern::anfrage_beginnen() {
    bool wecken = false;
    {
        std::lock_guard sperre(arbeit_mutex);
        if (halt)
            return false;
        ++in_arbeit;
        ++begonnen;
        wecken = std::exchange(rueckgabe_wartet, false);
    }
    if (wecken)
        rueckgabe_signal.notify_one();
    return true;
}

void Server::Kern::speicher_zurueckgeben() {
    std::unique_lock sperre(arbeit_mutex);
    // From the first request on, also one begun before this thread came to run.
    std::uint64_t zurueckgegeben_bei = 0;
    while (!halt) {
        // At rest until a request comes: nothing is freed meanwhile that was not given back already.
        rueckgabe_wartet = true;
        rueckgabe_signal.wait(sperre, [&] { return halt || begonnen != zurueckgegeben_bei; });
        rueckgabe_wartet = false;
        // While requests keep coming, look once per rest period whether one has passed without any.
        for (auto gesehen = begonnen; !halt; gesehen = begonnen) {
            rueckgabe_signal.wait_for(sperre, einstellungen.speicher_ruhe, [&] { return halt.load(); });
            if (begonnen == gesehen && in_arbeit == 0)
                break;
            if (einstellungen.speicher_nicht_zurueckgegeben && !halt) {
                sperre.unlock();
                einstellungen.speicher_nicht_zurueckgegeben();
                sperre.lock();
            }
        }
        if (halt)
            break;
        zurueckgegeben_bei = begonnen;
        sperre.unlock();
        if (einstellungen.speicher_zurueckgeben)
            einstellungen.speicher_zurueckgeben();
        else
            ::malloc_trim(0);
        sperre.lock();
    }
}

void Server::Kern::anfrage_beendet() {
    {
        std::lock_guard sperre(arbeit_mutex);
        --in_arbeit;
    }
    arbeit_signal.notify_all();
}

void Server::Kern::angenommen(tcp::socket socket) {
    nicht_vererben(socket.native_handle());
    beast::error_code ec;
    auto ende = socket.remote_endpoint(ec);
    std::optional<asio::ip::address> peer;
    if (!ec)
        peer = ende.address();
    bool gezaehlt = false;
    if (!ist_hauptrechner_adresse(peer)) {
        // An unknown peer is counted as one device of its own kind; beyond the bounds it is closed at once.
        if (!peer)
            peer = asio::ip::address();
        if (!plaetze.belegen(*peer)) {
            socket.close(ec);
            return;
        }
        gezaehlt = true;
    }
    auto verbindung = std::make_shared<Verbindung>(*this, std::move(socket), std::move(peer), gezaehlt);
    // The first read starts on the connection's own loop.
    asio::post(verbindung->executor(), [verbindung] { verbindung->beginnen(); });
}

unsigned nutzbare_prozessoren() {
    // A program confined to some cores (taskset, a container's cpuset) gains nothing from more loops than those.
    cpu_set_t menge;
    CPU_ZERO(&menge);
    if (::sched_getaffinity(0, sizeof menge, &menge) == 0 && CPU_COUNT(&menge) > 0)
        return static_cast<unsigned>(CPU_COUNT(&menge));
    return std::max(1u, std::thread::hardware_concurrency());
}

void deskriptorgrenze_anheben() {
    rlimit grenze{};
    if (::getrlimit(RLIMIT_NOFILE, &grenze) != 0 || grenze.rlim_cur >= grenze.rlim_max)
        return;
    grenze.rlim_cur = grenze.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &grenze);
}

void speicherarenen_begrenzen() {
    ::mallopt(M_ARENA_MAX, SPEICHER_ARENEN);
}

std::expected<std::unique_ptr<Server>, std::error_code>
Server::binden(Dienst dienst, Zustand &zustand, Einstellungen einstellungen, Vorpruefung sofort) {
    if (einstellungen.io_threads == 0)
        einstellungen.io_threads = nutzbare_prozessoren();
    std::unique_ptr<Server> server(new Server());
    server->kern_ = std::make_unique<Kern>(std::move(dienst), zustand, std::move(einstellungen), std::move(sofort));
    auto &k = *server->kern_;
    beast::error_code ec;
    auto adresse = asio::ip::make_address_v4(k.einstellungen.adresse, ec);
    if (ec)
        return std::unexpected(std::error_code(ec));
    tcp::endpoint ende(adresse, k.einstellungen.port);
    k.akzeptor.open(ende.protocol(), ec);
    if (ec)
        return std::unexpected(std::error_code(ec));
    nicht_vererben(k.akzeptor.native_handle());
    // SO_REUSEADDR lets a restarted program bind while old connections linger in TIME_WAIT; a port
    // that another socket listens on still fails with address-in-use (no SO_REUSEPORT).
    k.akzeptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (ec)
        return std::unexpected(std::error_code(ec));
    k.akzeptor.bind(ende, ec);
    if (ec)
        return std::unexpected(std::error_code(ec));
    k.akzeptor.listen(k.einstellungen.warteschlange, ec);
    if (ec)
        return std::unexpected(std::error_code(ec));
    return server;
}

Server::~Server() {
    anhalten();
    // A handler that outlived beenden's bound still posts its answer to a loop: the loops must outlive it.
    kern_->pool.anhalten();
}

std::uint16_t Server::port() const {
    beast::error_code ec;
    return kern_->akzeptor.local_endpoint(ec).port();
}

void Server::starten() {
    auto &k = *kern_;
    for (auto &schleife : k.ios)
        k.arbeit.push_back(asio::make_work_guard(*schleife));
    asio::post(k.akzeptor.get_executor(), [&k] { k.annehmen(); });
    for (auto &schleife : k.ios) {
        k.threads.emplace_back([s = schleife.get()] {
            pthread_setname_np(pthread_self(), "zuq-srv-io");
            s->run();
        });
    }
    if (k.einstellungen.speicher_ruhe > std::chrono::milliseconds::zero())
        k.rueckgabe = std::thread([&k] {
            pthread_setname_np(pthread_self(), "zuq-srv-speich");
            k.speicher_zurueckgeben();
        });
}

void Server::warten() {
    std::unique_lock sperre(kern_->warten_mutex);
    kern_->gestoppt_signal.wait(sperre, [this] { return kern_->gestoppt; });
}

void Server::anhalten() {
    (void)beenden(std::chrono::hours(24 * 365));
}

bool Server::beenden(std::chrono::milliseconds frist) {
    auto &k = *kern_;
    {
        std::lock_guard sperre(k.arbeit_mutex);
        if (k.halt.exchange(true)) {
            std::lock_guard warten(k.warten_mutex);
            return k.gestoppt && k.beenden_ergebnis;
        }
    }
    asio::post(k.akzeptor.get_executor(), [&k] {
        beast::error_code egal;
        k.akzeptor.close(egal);
        k.pause.cancel();
    });
    // Handlers still running may be reading their body through the I/O threads, and their answers go out
    // there: the loops run on until the last one is written.
    bool fertig = false;
    {
        std::unique_lock sperre(k.arbeit_mutex);
        fertig = k.arbeit_signal.wait_for(sperre, frist, [&k] { return k.in_arbeit == 0; });
    }
    k.rueckgabe_signal.notify_all();
    if (k.rueckgabe.joinable())
        k.rueckgabe.join();
    k.arbeit.clear();
    for (auto &schleife : k.ios)
        schleife->stop();
    for (auto &t : k.threads)
        t.join();
    k.threads.clear();
    beast::error_code egal;
    k.akzeptor.close(egal); // when the loops stopped before the posted close ran
    if (fertig)
        k.pool.anhalten();
    {
        std::lock_guard sperre(k.warten_mutex);
        k.gestoppt = true;
        k.beenden_ergebnis = fertig;
    }
    k.gestoppt_signal.notify_all();
    return fertig;
}

} // namespace zuq::server::http
