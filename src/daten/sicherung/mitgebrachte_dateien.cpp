/*
 * Screens the unpacked pictures and certificate layout of an archive and collects messages about
 * them for the page. Oversized pictures are deleted from the folder, which is how the restore
 * learns to leave them out, while the layout file is read for its messages and stays in place.
 */
#include "daten/sicherung/mitgebrachte_dateien.hpp"

#include "daten/auswertung/urkunden.hpp"
#include "daten/speicher/dateien.hpp"
#include "kern/bildkopf.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>

namespace zuq::daten {

namespace fs = std::filesystem;

Ergebnis<std::vector<std::string>> mitgebrachte_dateien_pruefen(const fs::path &ordner) {
    std::vector<std::string> hinweise;
    constexpr std::pair<std::string_view, std::string_view> BILDER[] = {{"schulstempel.png", "Der Schulstempel"},
                                                                        {"unterschrift.png", "Die Unterschrift"}};
    for (const auto &[name, bezeichnung] : BILDER) {
        const fs::path pfad = ordner / name;
        std::error_code ec;
        // symlink_status looks at the entry itself, so a dangling link counts as present; an
        // absent picture is skipped without a message.
        if (!fs::exists(fs::symlink_status(pfad, ec)) || ec)
            continue;
        auto bytes = dateiinhalt_lesen(pfad);
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        // Only a picture that declares its size is judged here: bytes that are no PNG stay, and the print
        // refuses them with its own sentence once the field is switched on.
        auto kopf = kern::png_kopf_lesen(*bytes);
        if (!kopf || kern::bild_im_rahmen(*kopf))
            continue;
        // Run for its error text: the header has just been found over the limits, and error()
        // below relies on png_pruefen refusing such a picture too.
        auto geprueft = kern::png_pruefen(*bytes, "Das Bild");
        if (fs::remove(pfad, ec); ec)
            return std::unexpected(DatenFehler::datei(ec));
        hinweise.push_back(fmt::format("{} der Sicherung wurde nicht übernommen. {} Bitte unter "
                                       "„Urkunden-Positionen“ ein neues Bild hochladen.",
                                       bezeichnung, geprueft.error()));
    }
    for (auto &hinweis : urkunden_layout_mit_hinweisen_lesen(ordner / "urkunden_layout.json").hinweise)
        hinweise.push_back("Urkunden-Positionen der Sicherung: " + std::move(hinweis));
    return hinweise;
}

} // namespace zuq::daten
