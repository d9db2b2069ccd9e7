/*
 * Sorts participants into comparison groups and decides who receives which certificate. Within a
 * group, performances become places per discipline, the best place of each category is added up,
 * and the lowest sum ranks first. The rank is then held against two limits that urkundenanzahl
 * derives from the group's size and the configured shares. Whoever lacks a group key, a
 * performance or a category ends up in nicht_eingestuft instead.
 */
#include "kern/regelwerke/wettbewerb/urkunden.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>
#include <utility>

#include "kern/regelwerke/wettbewerb/platzpunkte.hpp"
#include "kern/runden.hpp"

namespace zuq::kern {

namespace {

using u128 = unsigned __int128;
constexpr u128 U128_MAX = ~static_cast<u128>(0);

// Converts a magnitude and a sign to 64 bits, saturating at the ends of the range. The cast
// happens only once the magnitude is known to fit.
std::int64_t gekappt(u128 betrag, bool negativ) {
    constexpr auto max = static_cast<u128>(std::numeric_limits<std::int64_t>::max());
    if (negativ) {
        return betrag > max ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(betrag);
    }
    return betrag > max ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(betrag);
}

} // namespace

// Computes n times anteil, rounded up, in integers on the decimal text, so binary rounding cannot
// push a whole result over the next integer. For n = 100 and the text "0.07", z = 7 and d = 100,
// so 700 / 100 gives exactly 7, whereas ceiling the double product 7.000000000000001 would give 8.
std::int64_t urkundenanzahl(std::uint64_t n, double anteil) {
    if (n == 0) {
        return 0;
    }
    std::string text = kuerzester_dezimaltext(anteil);
    bool negativ = false;
    if (!text.empty() && text.front() == '-') {
        negativ = true;
        text.erase(0, 1);
    }
    const auto punkt = text.find('.');
    const std::string ganz = text.substr(0, punkt);
    const std::string bruch = punkt == std::string::npos ? std::string() : text.substr(punkt + 1);

    // Z: alle Ziffern als eine ganze Zahl, D = 10^k fuer k Nachkommastellen. Ueberlaeufe von 128 Bit
    // (nur bei Anteilen jenseits jeder Vernunft) kappen das Ergebnis, statt es umzubrechen.
    bool ueberlauf = false;
    u128 z = 0;
    for (char c : ganz + bruch) {
        if (c < '0' || c > '9') {
            return 0; // "nan", "inf"
        }
        const auto ziffer = static_cast<u128>(c - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap silently: z * 10 +
        // ziffer fits exactly when z does not exceed this quotient.
        if (z > (U128_MAX - ziffer) / 10) {
            ueberlauf = true;
            break;
        }
        z = z * 10 + ziffer;
    }
    if (bruch.size() > 38) {
        // So viele Nachkommastellen hat nur ein Anteil unter 10^-21 (hoechstens 17 bedeutsame Ziffern):
        // n * anteil liegt dann fuer jedes n unter 2^64 zwischen 0 und 0,02.
        return !negativ && z != 0 ? 1 : 0;
    }
    u128 d = 1;
    // At most 38 rounds remain after the return above, and 10^38 still fits into 128 bits.
    for (std::size_t i = 0; i < bruch.size(); ++i) {
        d *= 10;
    }
    // Dividing by n is possible because zero returned at the top; the quotient is the largest z
    // whose product with n still fits.
    if (ueberlauf || z > U128_MAX / n) {
        return gekappt(U128_MAX, negativ);
    }
    const u128 produkt = z * n;
    // Integer division cuts toward zero, which already rounds a negative value up: -2.5 becomes
    // -2. A positive value needs one more when a remainder is left.
    if (negativ) {
        return gekappt(produkt / d, true);
    }
    return gekappt(produkt / d + (produkt % d != 0 ? 1 : 0), false);
}

WettbewerbErgebnis wettbewerb_auswerten(const std::vector<WettbewerbTeilnehmer> &teilnehmer,
                                        const UrkundenAnteile &anteile, bool jahrgang) {
    WettbewerbErgebnis ergebnis;

    // 1. Gruppen nach Schluessel und Geschlecht, in der Folge ihres ersten Schuelers.
    std::vector<std::vector<std::size_t>> gruppen;
    std::unordered_map<std::string, std::array<std::size_t, 2>> gruppe_von;
    constexpr std::size_t KEINE = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < teilnehmer.size(); ++i) {
        const auto &t = teilnehmer[i];
        auto schluessel =
            gruppenschluessel(t.klasse ? std::optional<std::string_view>(*t.klasse) : std::nullopt, jahrgang);
        if (!schluessel) {
            ergebnis.nicht_eingestuft.push_back(t.schueler_id);
            continue;
        }
        // An existing key keeps its stored pair of group indices. The pair is indexed by the
        // underlying value of the Geschlecht, which must therefore be 0 or 1.
        auto [eintrag, neu] = gruppe_von.try_emplace(std::move(*schluessel), std::array{KEINE, KEINE});
        auto &index = eintrag->second[std::to_underlying(t.geschlecht)];
        if (index == KEINE) {
            index = gruppen.size();
            gruppen.emplace_back();
        }
        gruppen[index].push_back(i);
    }

    struct Eintrag {
        double wert;
        std::size_t platz_index;
    };
    struct Disziplinliste {
        bool kleiner_ist_besser;
        std::vector<Eintrag> eintraege;
    };
    struct Gereiht {
        std::int64_t schueler_id;
        std::int64_t summe;
    };

    for (const auto &gruppe : gruppen) {
        // 3. Aktiv ist, wer irgendeine Leistung hat.
        std::vector<std::size_t> aktive;
        std::vector<std::int64_t> ohne_rang;
        for (std::size_t i : gruppe) {
            const auto &l = teilnehmer[i].leistungen;
            // A closed riege alone does not make anyone active, so such a participant does not
            // raise d either.
            if (std::any_of(l.begin(), l.end(), [](const auto &x) { return x.leistung.has_value(); })) {
                aktive.push_back(i);
            } else {
                ohne_rang.push_back(teilnehmer[i].schueler_id);
            }
        }
        const auto d = static_cast<std::uint64_t>(aktive.size());

        // 4. Plaetze je Disziplin; plaetze[versatz[a] + j] ist der Platz der Teilnahme j des Aktiven a.
        std::vector<std::size_t> versatz(aktive.size());
        // Actives with 4, 3 and 4 participations get the offsets 0, 4 and 7, and plaetze gets 11
        // slots.
        std::size_t gesamt = 0;
        for (std::size_t a = 0; a < aktive.size(); ++a) {
            versatz[a] = gesamt;
            gesamt += teilnehmer[aktive[a]].leistungen.size();
        }
        std::vector<std::uint64_t> plaetze(gesamt, 0);
        std::vector<Disziplinliste> listen;
        std::unordered_map<std::int64_t, std::size_t> liste_von;
        for (std::size_t a = 0; a < aktive.size(); ++a) {
            const auto &l = teilnehmer[aktive[a]].leistungen;
            for (std::size_t j = 0; j < l.size(); ++j) {
                if (!l[j].leistung) {
                    continue;
                }
                // The first performance found for a discipline fixes the sort direction of its
                // whole list.
                auto [eintrag, neu] = liste_von.try_emplace(l[j].disziplin_id, listen.size());
                if (neu) {
                    listen.push_back({l[j].kleiner_ist_besser, {}});
                }
                listen[eintrag->second].eintraege.push_back({*l[j].leistung, versatz[a] + j});
            }
        }
        for (auto &liste : listen) {
            auto &e = liste.eintraege;
            const bool kib = liste.kleiner_ist_besser;
            std::stable_sort(e.begin(), e.end(),
                             [kib](const Eintrag &x, const Eintrag &y) { return leistung_vor(x.wert, y.wert, kib); });
            std::uint64_t platz = 0;
            for (std::size_t k = 0; k < e.size(); ++k) {
                if (k == 0 || e[k].wert != e[k - 1].wert) {
                    platz = k + 1;
                }
                plaetze[e[k].platz_index] = platz;
            }
        }

        // 5./6. Bester Platz je Kategorie; 0 heisst: kein Platz.
        std::vector<Gereiht> gereiht;
        std::vector<std::int64_t> unvollstaendig;
        for (std::size_t a = 0; a < aktive.size(); ++a) {
            const auto &t = teilnehmer[aktive[a]];
            // Zero can stand for "no place" because real places start at 1 and d is at least 1
            // here. The index is the underlying value of the Kategorie, so it has to stay within 0
            // to 3.
            std::array<std::uint64_t, 4> bester{};
            for (std::size_t j = 0; j < t.leistungen.size(); ++j) {
                const auto &l = t.leistungen[j];
                std::uint64_t platz = 0;
                if (l.leistung) {
                    platz = plaetze[versatz[a] + j];
                } else if (l.riege_abgeschlossen) {
                    // A missing result in a closed riege counts as the place equal to the number
                    // of actives: with 12 actives and 9 results it is 12, not 10.
                    platz = d;
                } else {
                    // With the riege still open nothing is counted, so the category stays empty
                    // unless another participation fills it.
                    continue;
                }
                auto &b = bester[std::to_underlying(l.kategorie)];
                if (b == 0 || platz < b) {
                    b = platz;
                }
            }
            if (std::any_of(bester.begin(), bester.end(), [](std::uint64_t p) { return p == 0; })) {
                unvollstaendig.push_back(t.schueler_id);
                continue;
            }
            // Best places 1, 3, 2 and 5 give the sum 11.
            gereiht.push_back(
                {t.schueler_id, static_cast<std::int64_t>(bester[0] + bester[1] + bester[2] + bester[3])});
        }

        // 7./8. Rang nach Summe, dann die Urkunden; wer einen Rang teilt, bekommt dieselbe.
        std::stable_sort(gereiht.begin(), gereiht.end(),
                         [](const Gereiht &x, const Gereiht &y) { return x.summe < y.summe; });
        if (!gereiht.empty()) {
            const auto n = static_cast<std::uint64_t>(gereiht.size());
            // The share multiplies n directly, so 0.2 means a fifth: 25 ranked participants give
            // 5, unless the minimum is higher. Only those with a complete sum count toward n.
            const std::int64_t ehren = std::max(urkundenanzahl(n, anteile.ehren_prozent), anteile.min_ehrenurkunden);
            const std::int64_t sieger = std::max(urkundenanzahl(n, anteile.sieger_prozent), anteile.min_siegerurkunden);
            std::int64_t rang = 0;
            for (std::size_t k = 0; k < gereiht.size(); ++k) {
                if (k == 0 || gereiht[k].summe != gereiht[k - 1].summe) {
                    rang = static_cast<std::int64_t>(k + 1);
                }
                Urkundentyp typ = Urkundentyp::teilnahme;
                // Limits apply to ranks, not heads. Sums 6, 9, 9, 14 give ranks 1, 2, 2, 4; with
                // ehren = 2 and sieger = 2, three receive ehren and the fourth sieger, as 4 <= 2 +
                // 2. The addition below is done in 128 bits because two capped limits could
                // overflow 64.
                if (rang <= ehren) {
                    typ = Urkundentyp::ehren;
                } else if (static_cast<__int128>(rang) <= static_cast<__int128>(ehren) + sieger) {
                    typ = Urkundentyp::sieger;
                }
                ergebnis.eingestuft.push_back({gereiht[k].schueler_id, gereiht[k].summe, typ});
            }
        }

        // 9.
        ergebnis.nicht_eingestuft.insert(ergebnis.nicht_eingestuft.end(), ohne_rang.begin(), ohne_rang.end());
        ergebnis.nicht_eingestuft.insert(ergebnis.nicht_eingestuft.end(), unvollstaendig.begin(), unvollstaendig.end());
    }
    return ergebnis;
}

} // namespace zuq::kern
