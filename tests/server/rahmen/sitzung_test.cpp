/*
 * Checks the session store from the cookie field to the eviction of old records. Tests drive a
 * clock of their own and a random source with fixed bytes, so that ids, idle times and the order
 * of ages are exact. Handles name a session by its id and share the store; a record comes into
 * being with the first write, and writing is also what removes idle or surplus records. The later
 * tests fill the store past its bound and look at who is left in each class of session.
 */
#include "server/rahmen/sitzung.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sitzung_test {

using namespace zuq::server;
using namespace std::chrono_literals;

namespace {

// A store on a hand-driven clock.
struct Uhrwerk {
    // Declared before the store, whose clock reads it. The store's clock points at this object, so
    // a copied Uhrwerk would still follow the time of the first one.
    Zeitpunkt jetzt = Zeitpunkt{} + 1000h;
    SitzungsSpeicherHandle speicher = std::make_shared<SitzungsSpeicher>([this] { return jetzt; },
                                                                         [](std::span<unsigned char> z) {
                                                                             // The same bytes each time, so a new id is
                                                                             // predictable, but two new ids from this store would
                                                                             // be equal. Tests that need several sessions name
                                                                             // them by hand.
                                                                             std::fill(z.begin(), z.end(), 0xab);
                                                                             return true;
                                                                         });
    // Without a class given, the session counts as Sitzungsklasse::Geraet.
    Sitzung sitzung(std::string id) { return Sitzung{std::move(id), speicher}; }
};

} // namespace

// The name must match exactly, in its case and with no space before the equals sign. The value
// runs to the next semicolon, so a second equals sign belongs to it, and the first of two cookies
// with the name wins. An empty value is still a value and differs from no cookie at all.
TEST(Sitzung, CookieLesen) {
    const std::string id(64, 'a');
    struct Fall {
        std::string feld;
        std::optional<std::string> wert;
    };
    const Fall faelle[] = {
        {"zuq_sitzung=" + id, id},
        {"a=1; zuq_sitzung=" + id + "; b=2", id},
        {"  zuq_sitzung=x=y  ", "x=y"},
        {"zuq_sitzung=", ""},
        {"zuq_sitzung =abc", std::nullopt},
        {"ZUQ_SITZUNG=abc", std::nullopt},
        {"zuq_sitzung", std::nullopt},
        {"zuq_sitzung=eins; zuq_sitzung=zwei", "eins"},
        {"zuq_sitzung=\xc3\xa4", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(sitzungs_cookie_lesen(f.feld), f.wert) << f.feld;
    // A field with a foreign byte is skipped whole; the next field is looked at.
    std::string_view felder[] = {"zuq_sitzung=a\x01", "x=1", "zuq_sitzung=b", "zuq_sitzung=c"};
    EXPECT_EQ(sitzungs_cookie_finden(felder), "b");
}

// An id is 64 hexadecimal digits, capitals allowed. The last of the refused ones has the right
// length and fails on its "g" alone.
TEST(Sitzung, IdForm) {
    EXPECT_TRUE(sitzungs_id_form_gueltig(std::string(64, 'F')));
    EXPECT_FALSE(sitzungs_id_form_gueltig(std::string(63, 'a')));
    EXPECT_FALSE(sitzungs_id_form_gueltig(std::string(65, 'a')));
    EXPECT_FALSE(sitzungs_id_form_gueltig(std::string(63, 'a') + "g"));
    Uhrwerk u;
    // 32 random bytes make the 64 digits: each 0xab is written as "ab".
    EXPECT_EQ(neue_sitzungs_id(*u.speicher), [] {
        std::string s;
        for (int i = 0; i < 32; ++i)
            s += "ab";
        return s;
    }());
    // When the random source reports failure there is no id, rather than one made of bytes that
    // were never filled.
    SitzungsSpeicher kaputt([] { return Zeitpunkt{}; }, [](std::span<unsigned char>) { return false; });
    EXPECT_FALSE(neue_sitzungs_id(kaputt));
    // No Expires or Max-Age, so the browser keeps the cookie for its own session; HttpOnly keeps
    // it from scripts.
    EXPECT_EQ(sitzungs_cookie_kopf("ab"), "zuq_sitzung=ab; HttpOnly; Path=/; SameSite=Lax");
}

// Reading, removing and taking messages leave an unknown session unknown, so a visitor who only
// looks takes no place in the bounded store.
TEST(Sitzung, NurSchreibenLegtAn) {
    Uhrwerk u;
    auto s = u.sitzung("s1");
    EXPECT_FALSE(sitzungswert_lesen(s, "k"));
    sitzungswert_entfernen(s, "k");
    EXPECT_TRUE(flash_nachrichten_nehmen(s).empty());
    EXPECT_FALSE(sitzung_bekannt(*u.speicher, "s1"));
    sitzungswert_setzen(s, "k", "v1");
    sitzungswert_setzen(s, "k", "v2");
    EXPECT_EQ(sitzungswert_lesen(s, "k"), "v2");
    sitzungswert_entfernen(s, "k");
    EXPECT_FALSE(sitzungswert_lesen(s, "k"));
    EXPECT_TRUE(sitzung_bekannt(*u.speicher, "s1")); // an emptied record stays
}

// Equal messages are not merged, and both ways of adding one share a single queue. Taking the
// messages empties it, so each shows once.
TEST(Sitzung, FlashInReihenfolgeUndEinmal) {
    Uhrwerk u;
    auto s = u.sitzung("s1");
    flash(s, "success", "eins");
    flash_mit_text(s, "error", "zwei");
    flash(s, "success", "eins");
    EXPECT_THAT(flash_nachrichten_nehmen(s),
                testing::ElementsAre(FlashNachricht{"success", "eins"}, FlashNachricht{"error", "zwei"},
                                     FlashNachricht{"success", "eins"}));
    EXPECT_TRUE(flash_nachrichten_nehmen(s).empty());
}

// Of the messages 0 to 1009 the ten oldest, 0 to 9, are dropped, so the queue begins with "10".
TEST(Sitzung, HoechstensTausendWartendeMeldungenDieNeuesten) {
    Uhrwerk u;
    auto s = u.sitzung("s1");
    for (int i = 0; i < 1010; ++i)
        flash(s, "error", std::to_string(i));
    auto meldungen = flash_nachrichten_nehmen(s);
    ASSERT_EQ(meldungen.size(), 1000u);
    EXPECT_EQ(meldungen.front().second, "10");
    EXPECT_EQ(meldungen.back().second, "1009");
}

TEST(Sitzung, LeerlaufGenauAnDerGrenze) {
    struct Fall {
        std::chrono::milliseconds leerlauf;
        bool bleibt;
    };
    // The limit is 24 hours, 86,400,000 ms. A record goes as soon as its idle time reaches it: 100
    // ms less and it stays, exactly the limit and it is pruned.
    const Fall faelle[] = {{86'399'900ms, true}, {86'400'000ms, false}};
    for (const auto &f : faelle) {
        Uhrwerk u;
        sitzungswert_setzen(u.sitzung("alt"), "k", "v");
        u.jetzt += f.leerlauf;
        EXPECT_TRUE(sitzungswert_lesen(u.sitzung("alt"), "k")); // reading neither prunes nor refreshes
        // A write by any session prunes the whole store, here the other session's record.
        sitzungswert_setzen(u.sitzung("neu"), "k", "v");
        EXPECT_EQ(sitzung_bekannt(*u.speicher, "alt"), f.bleibt) << f.leerlauf.count();
    }
    // The writer's own idle record is pruned and created afresh, empty.
    Uhrwerk u;
    sitzungswert_setzen(u.sitzung("a"), "alt", "v");
    u.jetzt += 86'400s;
    // Pruning comes before the writer's own record is looked up; otherwise this write would revive
    // the old record with its value.
    sitzungswert_setzen(u.sitzung("a"), "neu", "v");
    EXPECT_FALSE(sitzungswert_lesen(u.sitzung("a"), "alt"));
}

// Each session gets a second of its own, so which one is oldest is never in doubt. The whole run
// takes about 2,000 seconds, far below the idle limit, so what disappears here goes because of the
// number.
TEST(Sitzung, VerdraengungBeiZweitausend) {
    Uhrwerk u;
    for (int i = 0; i < 2000; ++i) {
        u.jetzt += 1s;
        sitzungswert_setzen(u.sitzung("s" + std::to_string(i)), "k", "v");
    }
    u.jetzt += 1s;
    sitzungswert_setzen(u.sitzung("s5"), "k", "w"); // known session: nothing removed
    EXPECT_EQ(u.speicher->eintraege.size(), 2000u);
    EXPECT_TRUE(sitzung_bekannt(*u.speicher, "s0"));
    // This would be record 2,001, so the one written longest ago makes room: s0, last written in
    // the first second.
    sitzungswert_setzen(u.sitzung("neu"), "k", "v");
    EXPECT_EQ(u.speicher->eintraege.size(), 2000u);
    EXPECT_FALSE(sitzung_bekannt(*u.speicher, "s0"));
    EXPECT_TRUE(sitzung_bekannt(*u.speicher, "s1"));
    EXPECT_TRUE(sitzung_bekannt(*u.speicher, "neu"));
}

// The bound of 2,000 holds for each class by itself. The three sessions set up first are the
// oldest of their classes, so a flood pushes out the one in its own class and leaves the other two
// alone.
TEST(Sitzung, EineFlutVerdraengtNurIhreEigeneKlasse) {
    struct Fall {
        const char *was;
        Sitzungsklasse flut;
        bool hauptrechner_bleibt, zugelassen_bleibt, geraet_bleibt;
    };
    const Fall faelle[] = {
        {"Geraete, die nie zugelassen wurden", Sitzungsklasse::Geraet, true, true, false},
        {"Sitzungen des Hauptrechners", Sitzungsklasse::Hauptrechner, false, true, true},
        {"Zulassungen", Sitzungsklasse::Zugelassen, true, false, true},
    };
    for (const auto &f : faelle) {
        Uhrwerk u;
        flash(Sitzung{"haupt", u.speicher, Sitzungsklasse::Hauptrechner}, "error", "Startmeldung");
        // The handle is that of a plain device; the admission itself moves the record into the
        // class Zugelassen.
        sitzung_zulassen(u.sitzung("tablett"), "netzwerk_pin_bestaetigt", "k");
        flash(u.sitzung("tablett"), "error", "danach"); // a later plain write keeps the admission's class
        sitzungswert_setzen(u.sitzung("geraet"), "k", "v");
        for (int i = 0; i < 2100; ++i) {
            u.jetzt += 1s;
            const std::string id = "flut" + std::to_string(i);
            // Records of the admitted class are made here by an admission, the others by a message
            // under a handle of their class.
            if (f.flut == Sitzungsklasse::Zugelassen)
                sitzung_zulassen(u.sitzung(id), "netzwerk_pin_bestaetigt", "k");
            else
                flash(Sitzung{id, u.speicher, f.flut}, "error", "Falsche PIN.");
        }
        EXPECT_EQ(sitzung_bekannt(*u.speicher, "haupt"), f.hauptrechner_bleibt) << f.was;
        EXPECT_EQ(sitzung_bekannt(*u.speicher, "tablett"), f.zugelassen_bleibt) << f.was;
        EXPECT_EQ(sitzung_bekannt(*u.speicher, "geraet"), f.geraet_bleibt) << f.was;
        const auto flut = std::count_if(u.speicher->eintraege.begin(), u.speicher->eintraege.end(),
                                        [&](const auto &paar) { return paar.second.klasse == f.flut; });
        EXPECT_EQ(flut, 2000) << f.was;
        // The 2,000 of the flooded class and one record in each of the two others. The flooded
        // class had 2,101 in all, its first session and the 2,100 of the flood, so 101 were pushed
        // out.
        EXPECT_EQ(u.speicher->eintraege.size(), 2002u) << f.was;
    }
}

TEST(Sitzung, ZulassungVerlaesstDieKlasseDerGeraete) {
    Uhrwerk u;
    for (int i = 0; i < 2000; ++i) {
        u.jetzt += 1s;
        sitzungswert_setzen(u.sitzung("s" + std::to_string(i)), "k", "v");
    }
    // Admitted, s0 no longer counts among the 2,000 others: the next new one pushes out nobody.
    sitzung_zulassen(u.sitzung("s0"), "netzwerk_pin_bestaetigt", "k");
    sitzungswert_setzen(u.sitzung("neu"), "k", "v");
    // The admitted s0 and 2,000 devices, s1 to s1999 and the new one.
    EXPECT_EQ(u.speicher->eintraege.size(), 2001u);
    EXPECT_TRUE(sitzung_bekannt(*u.speicher, "s1"));
    EXPECT_EQ(u.speicher->eintraege.at("s0").klasse, Sitzungsklasse::Zugelassen);
}

} // namespace sitzung_test
