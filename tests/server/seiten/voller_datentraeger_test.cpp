// The data folder on a full disk: the page and the autosave refusal name the full disk, never the key, and
// once there is room again the next save goes through.
#include "daten/speicher/datenbank.hpp"
#include "daten/speicher/schema.hpp"
#include "hilfen/prozess.hpp"
#include "hilfen/seiten_testumgebung.hpp"
#include "hilfen/veranstaltungsdaten.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace voller_datentraeger_test {

using namespace zuq;
using namespace zuq::server::test;

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A small tmpfs of this test process alone: in a mount namespace of its own where that is possible, so that
// it vanishes with the process even when the test is killed.
class KleinerDatentraeger {
public:
    KleinerDatentraeger() {
        std::random_device z;
        ort_ = fs::temp_directory_path() / ("zuq-voll-" + std::to_string(z()) + "-" + std::to_string(z()));
        fs::create_directories(ort_);
        if (::unshare(CLONE_NEWNS) == 0)
            (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("tmpfs", ort_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m,mode=0700") != 0) {
            grund_ = std::strerror(errno);
            return;
        }
        eingehaengt_ = true;
    }
    ~KleinerDatentraeger() {
        if (eingehaengt_)
            ::umount2(ort_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(ort_, ec);
    }
    bool eingehaengt() const { return eingehaengt_; }
    const std::string &grund() const { return grund_; }
    const fs::path &ort() const { return ort_; }

    // Writes until the disk refuses every further byte.
    void fuellen() {
        int fd = ::open((ort_ / "fueller").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string block(4096, 'x');
        for (std::size_t n = block.size(); n > 0; n /= 2)
            while (::write(fd, block.data(), n) == static_cast<ssize_t>(n)) {
            }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    }
    void leeren() { fs::remove(ort_ / "fueller"); }

private:
    fs::path ort_;
    bool eingehaengt_ = false;
    std::string grund_;
};

// The page harness puts its data folder under TMPDIR: here on the small disk.
struct TmpdirAuf {
    explicit TmpdirAuf(const fs::path &ort) {
        if (const char *alt = std::getenv("TMPDIR"))
            alt_ = alt;
        ::setenv("TMPDIR", ort.c_str(), 1);
    }
    ~TmpdirAuf() {
        if (alt_)
            ::setenv("TMPDIR", alt_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::optional<std::string> alt_;
};

void ohne_schluesselsatz(const std::string &text) {
    EXPECT_THAT(text, Not(HasSubstr("Schlüssel")));
    EXPECT_THAT(text, Not(HasSubstr("Schluessel")));
}

TEST(VollerDatentraeger, SeiteUndAutosaveNennenDenVollenDatentraeger) {
    KleinerDatentraeger platte;
    if (!platte.eingehaengt())
        GTEST_SKIP() << "Kein kleines tmpfs einzuhaengen (" << platte.grund()
                     << "); der volle Datentraeger braucht Root-Rechte oder einen eigenen Mount-Namensraum.";
    TmpdirAuf tmpdir(platte.ort());
    Seitenumgebung u;
    Sitzungsclient hier{u};
    ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
    const auto id = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
    const auto datei = u.veranstaltungen() / id / "zuq.db";
    {
        auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SEITEN_SCHLUESSEL);
        ASSERT_TRUE(v) << v.error().anzeige();
        ASSERT_TRUE(daten::aktualisiere_schema(*v, {}));
        ASSERT_TRUE(v->stapel(zuq::test::disziplin_sql({{.id = 1}}) + ";" +
                              zuq::test::riege_sql({{.id = 1, .klasse = "3a", .nummer = 7}}) + ";" +
                              zuq::test::schueler_sql({{.id = 1,
                                                        .vorname = "Anna",
                                                        .nachname = "Adler",
                                                        .klasse = "3a",
                                                        .geburtsjahr = 2016,
                                                        .nummer = 11}}) +
                              ";" + zuq::test::teilnahme_sql({{.id = 1}})));
    }
    auto speichern = [&](const std::string &wert) {
        Json koerper = {{"teilnahme_id", "1"}, {"wert", wert}, {"veranstaltungs_id", id}};
        return hier.anfrage("POST", "/erfassung/7/autosave", {{"Content-Type", "application/json"}}, koerper.dump());
    };
    auto abgelehnt = [&](const HttpAntwort &a) {
        EXPECT_EQ(a.status, 500) << a.koerper;
        EXPECT_EQ(a.kopf("content-type").value_or(""), "application/json");
        auto j = Json::parse(a.koerper, nullptr, false);
        ASSERT_TRUE(j.is_object()) << a.koerper;
        EXPECT_EQ(j["ok"], false);
        const auto fehler = j["fehler"].get<std::string>();
        EXPECT_THAT(fehler, HasSubstr("Speichern fehlgeschlagen: Auf dem Datenträger ist kein Platz mehr frei."));
        ohne_schluesselsatz(fehler);
    };

    // 1. Nothing open when the disk fills: opening the database already fails (its shared-memory file
    // finds no room).
    daten::vorrat_leeren(zuq::test::prozess());
    platte.fuellen();
    auto seite = hier.get("/erfassung/7");
    EXPECT_EQ(seite.status, 500);
    EXPECT_THAT(seite.koerper, HasSubstr("Auf dem Datenträger ist kein Platz mehr frei."));
    ohne_schluesselsatz(seite.koerper);
    abgelehnt(speichern("8,4"));

    // 2. The database open and warm, then the disk fills: the write itself fails.
    platte.leeren();
    ASSERT_EQ(hier.get("/erfassung/7").status, 200);
    platte.fuellen();
    abgelehnt(speichern("8,5"));

    // 3. Room again: the next save goes through, and the refused ones left nothing behind.
    platte.leeren();
    auto gespeichert = speichern("8,6");
    EXPECT_EQ(gespeichert.status, 200) << gespeichert.koerper;
    daten::vorrat_leeren(zuq::test::prozess());
    auto v = daten::oeffne_datenbank(zuq::test::prozess(), datei, SEITEN_SCHLUESSEL);
    ASSERT_TRUE(v) << v.error().anzeige();
    auto st = v->vorbereiten("SELECT CAST(leistung AS TEXT) FROM teilnahme WHERE id = 1");
    ASSERT_TRUE(st && *st->schritt());
    EXPECT_EQ(st->text(0).value_or("?"), "8.6");
}

// A new event on a full disk: the form comes back naming the full disk, no folder is left behind, and once
// there is room again the same name gets its plain id.
TEST(VollerDatentraeger, NeueVeranstaltungHinterlaesstKeinenOrdner) {
    KleinerDatentraeger platte;
    if (!platte.eingehaengt())
        GTEST_SKIP() << "Kein kleines tmpfs einzuhaengen (" << platte.grund()
                     << "); der volle Datentraeger braucht Root-Rechte oder einen eigenen Mount-Namensraum.";
    TmpdirAuf tmpdir(platte.ort());
    Seitenumgebung u;
    Sitzungsclient hier{u};
    ASSERT_EQ(hier.get("/veranstaltungen").status, 200);
    const auto vorher = Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"].get<std::string>();
    const std::string formular = "veranstaltungsname=Voll&veranstalter=Schule&datum=2026-06-14"
                                 "&veranstaltungstyp=Quarzfest&wertungssystem=wettkampf&vergleichsgruppe=klasse";

    daten::vorrat_leeren(zuq::test::prozess());
    platte.fuellen();
    auto abgelehnt = hier.post("/veranstaltungen/neu", formular);
    EXPECT_EQ(abgelehnt.status, 200) << abgelehnt.koerper;
    EXPECT_THAT(abgelehnt.koerper, HasSubstr("Auf dem Datenträger ist kein Platz mehr frei."));
    EXPECT_THAT(abgelehnt.koerper, HasSubstr("value=\"Voll\""));
    ohne_schluesselsatz(abgelehnt.koerper);
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / "voll"));
    EXPECT_EQ(Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"], vorher);

    platte.leeren();
    auto angelegt = hier.post("/veranstaltungen/neu", formular);
    EXPECT_EQ(angelegt.status, 302) << angelegt.koerper;
    EXPECT_EQ(Json::parse(datei_lesen(u.veranstaltungen() / "aktiv.json"))["id"], "voll");
    EXPECT_TRUE(fs::exists(u.veranstaltungen() / "voll" / "zuq.db"));
    EXPECT_FALSE(fs::exists(u.veranstaltungen() / "voll-2"));
}

} // namespace

} // namespace voller_datentraeger_test
