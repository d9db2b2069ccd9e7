/*
 * Tests flash messages on their way from the session into a template. flash_funktion wraps a
 * fetching callback as get_flashed_messages, and flash_aus_sitzung supplies such a callback for a
 * real session. Fetching empties the session, so the wrapper has to keep the result for further
 * calls within the same rendering.
 */
#include "server/rahmen/flash_vorlage.hpp"

#include "vorlagen/umgebung.hpp"

#include <gtest/gtest.h>

namespace flash_vorlage_test {

using namespace zuq::server;

namespace v = zuq::vorlagen;

namespace {

// The callback captures this, so a copied or moved Rendering would still count in the original
// object. Use one object per simulated page.
struct Rendering {
    int geholt = 0;
    v::Umgebung umgebung;
    v::Wert kontext;
    Rendering() {
        umgebung.methoden_setzen(v::kompatible_methode);
        kontext = v::Wert(
            v::Abbildung{{"get_flashed_messages", flash_funktion([this] {
                              ++geholt;
                              return std::vector<FlashNachricht>{{"success", "Gespeichert."}, {"error", "<b>Nein</b>"}};
                          })}});
    }
    std::expected<std::string, v::Fehler> rendern(std::string_view quelltext) {
        return umgebung.text_rendern("t.html", quelltext, kontext);
    }
};

} // namespace

TEST(FlashVorlage, AlleAufrufeEinerDarstellungSehenDieselbenMeldungen) {
    Rendering r;
    auto text = r.rendern("{% for k, t in get_flashed_messages(with_categories=true) %}{{ k }}={{ t }};{% endfor %}"
                          "|{% for t in get_flashed_messages() %}{{ t }};{% endfor %}"
                          "|{% for t in get_flashed_messages(with_categories=none) %}{{ t }};{% endfor %}");
    ASSERT_TRUE(text) << text.error().ausfuehrlich();
    // With categories each item is a pair, without them just the text. The markup in the second
    // message is escaped in both forms.
    EXPECT_EQ(*text, "success=Gespeichert.;error=&lt;b&gt;Nein&lt;/b&gt;;"
                     "|Gespeichert.;&lt;b&gt;Nein&lt;/b&gt;;|Gespeichert.;&lt;b&gt;Nein&lt;/b&gt;;");
    // Three calls in the template, but one fetch: a second fetch from a session would find
    // nothing.
    EXPECT_EQ(r.geholt, 1);
}

TEST(FlashVorlage, FalscheArgumenteSindVorlagenfehler) {
    // Positional arguments, unknown names and a non-boolean flag must fail instead of being
    // ignored.
    for (std::string_view quelltext : {"{{ get_flashed_messages(true) }}", "{{ get_flashed_messages(kategorie=true) }}",
                                       "{{ get_flashed_messages(with_categories='ja') }}"}) {
        Rendering r;
        EXPECT_FALSE(r.rendern(quelltext)) << quelltext;
    }
}

TEST(FlashVorlage, AusDerSitzungGenommenUndNurEinmal) {
    auto speicher = std::make_shared<SitzungsSpeicher>();
    Sitzung s{"s", speicher};
    flash(s, "info", "Hinweis");
    auto holen = flash_aus_sitzung(s);
    EXPECT_EQ(holen(), (std::vector<FlashNachricht>{{"info", "Hinweis"}}));
    // The first call took the message out, so the same callback now finds none.
    EXPECT_TRUE(holen().empty());
    Sitzung ohne{"ohne", speicher};
    EXPECT_TRUE(flash_aus_sitzung(ohne)().empty());
    EXPECT_FALSE(sitzung_bekannt(*speicher, "ohne")); // taking creates no record
}

} // namespace flash_vorlage_test
