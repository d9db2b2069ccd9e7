#pragma once
// The pupil import pages: the upload with its analysis page, the import action, and the result page with
// the correction of rows that were not stored. The upload waits between analysis and import in the
// holding folder of the data folder (daten/teilnehmer/importablage.hpp), named by a random id that the
// browser's session remembers; only the main computer may upload, import or correct.

#include "daten/teilnehmer/schueler_import.hpp"
#include "server/rahmen/anfrage.hpp"
#include "server/rahmen/router.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuq::server::seiten {

// The body limit of the upload: a pupil list as large as any spreadsheet a school keeps.
inline constexpr std::uint64_t SCHUELER_IMPORT_KOERPER_GRENZE = 268'435'456;

// The route rows of this family.
std::vector<Routenzeile> schueler_import_routen();

// The stored upload of `kennung` when the id is the session's current one and names a stored upload
// (daten::abgelegter_import); the error (the display text of the data error, a sentence for a full disk) only when
// the holding folder cannot be created.
std::expected<std::optional<std::filesystem::path>, std::string>
importdatei_der_sitzung(const std::filesystem::path &datenordner, const Anfrage &anfrage,
                        std::optional<std::string_view> kennung);

// The rows a correction form submits: each distinct name "zeile_<digits>_vorname" in form order.
std::vector<std::uint64_t> korrekturzeilen_finden(const Paare &formular);
// The first value of "zeile_<zeile>_<feld>" as posted, empty when there is none.
std::string korrekturfeld_lesen(const Paare &formular, std::uint64_t zeile, std::string_view feld);
daten::ZeilenKorrektur zeilenkorrektur_lesen(const Paare &formular, std::uint64_t zeile);

// The choices of the analysis form: `spalte_<header>` pairs, `geschlecht_<n>` and the corrected rows. The
// failure text when a `geschlecht_<x>` names no integer (the form would be a forgery or a stale page).
std::expected<daten::ImportVorgaben, std::string> importvorgaben_bilden(const Paare &formular);

// The URL of the event page's import section, with the query `status` when one is given.
std::expected<std::string, std::string> zur_importsektion(std::optional<std::string_view> status = std::nullopt);

} // namespace zuq::server::seiten
