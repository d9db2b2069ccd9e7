/*
 * Checks how the windows' navigation is sorted and steered. navigation_einordnen turns a URL into
 * a kind and a target of path plus query; navigation_entscheiden also consults a one-time pass
 * that durchlass_setzen stores for a target. That pass outlives a single call, so each test that
 * stores one also uses it up, or it would leak into the next test. navigationsskript builds the
 * script that sends the main window to a target.
 */
#include "app/arbeiter.hpp"
#include "app/navigation.hpp"

#include <gtest/gtest.h>

namespace zuq::app {
namespace {

TEST(Navigation, Entscheidungstabelle) {
    struct Fall {
        const char *url;
        Navigationsart art;
        const char *ziel;
    };
    // Many rows are near misses. A PDF prefix needs something after it, so "/urkunden/pdf/" is
    // Keine; export names must end the path exactly, so a trailing slash or ".CSV" is Keine, while
    // a query such as "?k=5" does no harm. The target is filled in for Keine as well.
    const Fall faelle[] = {
        {"http://127.0.0.1:8765/urkunden/pdf/typ/ehren", Navigationsart::Pdf, "/urkunden/pdf/typ/ehren"},
        {"http://127.0.0.1:8765/urkunden/probedruck/teilnahme?beispieldaten=1", Navigationsart::Pdf,
         "/urkunden/probedruck/teilnahme?beispieldaten=1"},
        {"http://127.0.0.1:8765/urkunden/pdf/", Navigationsart::Keine, "/urkunden/pdf/"},
        {"http://127.0.0.1:8765/urkunden/probedruck/", Navigationsart::Keine, "/urkunden/probedruck/"},
        {"http://127.0.0.1:8765/urkunden/pdf", Navigationsart::Keine, "/urkunden/pdf"},
        {"http://127.0.0.1:8765/Urkunden/pdf/x", Navigationsart::Keine, "/Urkunden/pdf/x"},
        {"http://127.0.0.1:8765/ergebnisbericht/export.csv", Navigationsart::Download, "/ergebnisbericht/export.csv"},
        {"http://127.0.0.1:8765/ergebnisbericht/export.xlsx?k=5", Navigationsart::Download,
         "/ergebnisbericht/export.xlsx?k=5"},
        {"http://127.0.0.1:8765/ergebnisbericht/export.csv/", Navigationsart::Keine, "/ergebnisbericht/export.csv/"},
        {"http://127.0.0.1:8765/ergebnisbericht/export.CSV", Navigationsart::Keine, "/ergebnisbericht/export.CSV"},
        {"http://127.0.0.1:8765/fehlerprotokoll/herunterladen", Navigationsart::Download,
         "/fehlerprotokoll/herunterladen"},
        {"http://127.0.0.1:8765/__vorschau__?x=1", Navigationsart::Vorschau, "/__vorschau__?x=1"},
        {"http://127.0.0.1:8765/__vorschau__/", Navigationsart::Keine, "/__vorschau__/"},
        {"http://127.0.0.1:8765/__drucken__", Navigationsart::Drucken, "/__drucken__"},
        // The host plays no part: the local server's export is fetched.
        {"https://example.org/ergebnisbericht/export.csv", Navigationsart::Download, "/ergebnisbericht/export.csv"},
        // An empty query is kept as a trailing "?"; the fragment never belongs to the target.
        {"http://127.0.0.1:8765/urkunden/pdf/schueler/7?", Navigationsart::Pdf, "/urkunden/pdf/schueler/7?"},
        {"http://127.0.0.1:8765/urkunden/pdf/klasse/5%20a?x=%C3%BC#seite", Navigationsart::Pdf,
         "/urkunden/pdf/klasse/5%20a?x=%C3%BC"},
        {"http://127.0.0.1:8765/veranstaltungen", Navigationsart::Keine, "/veranstaltungen"},
    };
    for (const auto &f : faelle) {
        auto e = navigation_einordnen(f.url);
        EXPECT_EQ(e.art, f.art) << f.url;
        EXPECT_EQ(e.ziel, f.ziel) << f.url;
    }
    // Text that does not parse as a URL must end as Keine rather than fail; its target is left
    // unchecked.
    EXPECT_EQ(navigation_einordnen("kein url").art, Navigationsart::Keine);
}

TEST(Navigation, DurchlassGiltGenauEinmal) {
    const std::string url7 = "http://127.0.0.1:8765/urkunden/pdf/schueler/7";
    // The pass is stored by target, without scheme, host or port, and still matches the full URL
    // below.
    durchlass_setzen("/urkunden/pdf/schueler/7");
    // Another target in between is taken over and leaves the stored one in place.
    EXPECT_FALSE(navigation_entscheiden("http://127.0.0.1:8765/urkunden/pdf/schueler/8").durchlassen);
    EXPECT_TRUE(navigation_entscheiden(url7).durchlassen);
    // The match above used up the pass, so the same URL is now sorted as a PDF again, with its
    // target.
    auto danach = navigation_entscheiden(url7);
    EXPECT_FALSE(danach.durchlassen);
    EXPECT_EQ(danach.art, Navigationsart::Pdf);
    EXPECT_EQ(danach.ziel, "/urkunden/pdf/schueler/7");
}

TEST(Navigation, VorschauUndDruckenFragenDenDurchlassNicht) {
    // The stored target equals the preview's own, so a refusal below can only mean that the pass
    // was not consulted for this kind.
    durchlass_setzen("/__vorschau__");
    EXPECT_FALSE(navigation_entscheiden("http://127.0.0.1:8765/__vorschau__").durchlassen);
    // The slot is still there for a PDF or download with that target.
    EXPECT_TRUE(durchlass_einloesen("/__vorschau__"));
}

TEST(Navigation, SkriptDesHauptfensters) {
    struct Fall {
        std::string ziel;
        std::string skript;
    };
    const Fall faelle[] = {
        {"/urkunden/pdf/typ/sieger?klasse=5a", "window.location.href = \"/urkunden/pdf/typ/sieger?klasse=5a\";"},
        {"/a\"b\\c", "window.location.href = \"/a\\\"b\\\\c\";"},
        {std::string("/a\tb\r\n") + '\0', "window.location.href = \"/a\\tb\\r\\n\\0\";"},
        {"/\x7f\xcc\x81\xc3\xbc", "window.location.href = \"/\\u{7f}\\u{301}\xc3\xbc\";"},
    };
    for (const auto &f : faelle)
        EXPECT_EQ(navigationsskript(f.ziel), f.skript);
}

} // namespace
} // namespace zuq::app
