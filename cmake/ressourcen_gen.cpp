// Writes a C++ source and header that hold built-in files as byte strings, sorted by name,
// so the program needs no file of its own at run time.
//   ressourcen_gen <tabelle> <aus.cpp> <aus.hpp> <name>=<pfad>...
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The name ends up in the generated table as the search key, while the path is used only to read
// the bytes during generation.
struct Eintrag {
    std::string name;
    std::string pfad;
};

// Returns false only when the file cannot be opened, and leaves inhalt as it was. An empty file
// counts as read and gives an empty string.
bool lies(const std::string &pfad, std::string &inhalt) {
    std::ifstream ein(pfad, std::ios::binary);
    if (!ein)
        return false;
    std::ostringstream puffer;
    puffer << ein.rdbuf();
    inhalt = puffer.str();
    return true;
}

// Writes each byte as \x and two digits, so zero bytes, quotes and line breaks need no special
// case: 65 becomes \x41, from 65 >> 4 = 4 and 65 & 15 = 1. The loop variable is unsigned because a
// negative char would index outside the digits.
void schreibe_literal(std::ostream &aus, const std::string &daten) {
    static const char ziffern[] = "0123456789abcdef";
    std::string zeile;
    aus << "\"";
    std::size_t n = 0;
    for (unsigned char c : daten) {
        zeile += "\\x";
        zeile += ziffern[c >> 4];
        zeile += ziffern[c & 15];
        // After 64 bytes the literal is closed and a new one opened on the next line; the compiler
        // joins neighbouring literals. Exactly 64 bytes leave an empty literal at the end, which
        // adds nothing.
        if (++n % 64 == 0) {
            aus << zeile << "\"\n\"";
            zeile.clear();
        }
    }
    aus << zeile << "\"";
}

} // namespace

int main(int argc, char **argv) {
    // The table name and both outputs are required, but no files at all is allowed. Wrong
    // arguments return 2, failed reading or writing 1.
    if (argc < 4) {
        std::cerr << "Aufruf: ressourcen_gen <tabelle> <aus.cpp> <aus.hpp> <name>=<pfad>...\n";
        return 2;
    }
    const std::string tabelle = argv[1];
    std::vector<Eintrag> eintraege;
    for (int i = 4; i < argc; ++i) {
        std::string arg = argv[i];
        // The first equals sign separates, so a=b=c means name a and path b=c. A path may contain
        // the sign, a name may not.
        auto gleich = arg.find('=');
        if (gleich == std::string::npos) {
            std::cerr << "ressourcen_gen: kein name=pfad: " << arg << "\n";
            return 2;
        }
        eintraege.push_back({arg.substr(0, gleich), arg.substr(gleich + 1)});
    }
    // The generated search is a binary one and compares names in this same order.
    std::sort(eintraege.begin(), eintraege.end(), [](auto &a, auto &b) { return a.name < b.name; });
    // After sorting, equal names are neighbours, so one pass finds them. The generated search
    // would reach only one of two.
    for (std::size_t i = 1; i < eintraege.size(); ++i) {
        if (eintraege[i].name == eintraege[i - 1].name) {
            std::cerr << "ressourcen_gen: doppelter Name " << eintraege[i].name << "\n";
            return 2;
        }
    }

    std::ostringstream cpp;
    cpp << "// Erzeugt von ressourcen_gen, nicht von Hand aendern.\n#include \"" << tabelle << ".hpp\"\n"
        << "#include <algorithm>\n\nnamespace {\n";
    for (std::size_t i = 0; i < eintraege.size(); ++i) {
        std::string inhalt;
        if (!lies(eintraege[i].pfad, inhalt)) {
            std::cerr << "ressourcen_gen: kann nicht lesen: " << eintraege[i].pfad << "\n";
            return 1;
        }
        cpp << "constexpr std::string_view d" << i << "{";
        schreibe_literal(cpp, inhalt);
        // The size is passed along because a string_view made from the literal alone would end at
        // the first zero byte.
        cpp << ", " << inhalt.size() << "};\n";
    }
    cpp << "constexpr zuq::ressourcen::Datei tabelle[] = {\n";
    for (std::size_t i = 0; i < eintraege.size(); ++i) {
        cpp << "    {\"" << eintraege[i].name << "\", d" << i << "},\n";
    }
    // C++ has no arrays of length zero, so an empty table gets one placeholder row. The span below
    // is still given length 0 and never shows it.
    if (eintraege.empty())
        cpp << "    {\"\", {}},\n";
    // The lower bound is the first name not less than the one sought, so the generated code still
    // compares for equality before it returns the bytes.
    cpp << "};\n} // namespace\n\nnamespace zuq::ressourcen {\n"
        << "std::span<const Datei> " << tabelle << "() {\n"
        << "    return {tabelle, " << eintraege.size() << "};\n}\n"
        << "std::optional<std::string_view> " << tabelle << "_finden(std::string_view name) {\n"
        << "    auto alle = " << tabelle << "();\n"
        << "    auto it = std::lower_bound(alle.begin(), alle.end(), name,\n"
        << "                               [](const Datei& d, std::string_view n) { return d.name < n; });\n"
        << "    if (it == alle.end() || it->name != name) return std::nullopt;\n"
        << "    return it->inhalt;\n}\n} // namespace zuq::ressourcen\n";

    // The inner guard around Datei lets one source include the headers of several generated tables
    // without defining the type twice.
    std::ostringstream hpp;
    hpp << "// Erzeugt von ressourcen_gen, nicht von Hand aendern.\n#pragma once\n"
        << "#include <optional>\n#include <span>\n#include <string_view>\n\nnamespace zuq::ressourcen {\n"
        << "#ifndef ZUQ_RESSOURCEN_DATEI\n#define ZUQ_RESSOURCEN_DATEI\n"
        << "// Eine eingebaute Datei: ihr Name (Pfad relativ zu ihrem Baum) und ihre Bytes.\n"
        << "struct Datei {\n    std::string_view name;\n    std::string_view inhalt;\n};\n#endif\n"
        << "// Alle Dateien der Tabelle, nach Namen sortiert.\n"
        << "std::span<const Datei> " << tabelle << "();\n"
        << "// Die Bytes der Datei mit genau diesem Namen.\n"
        << "std::optional<std::string_view> " << tabelle << "_finden(std::string_view name);\n"
        << "} // namespace zuq::ressourcen\n";

    // Only touch the outputs when they change, so a rebuild stays small.
    auto schreibe = [](const std::string &pfad, const std::string &neu) {
        std::string alt;
        // A missing or unreadable old file counts as changed and is written anew.
        if (lies(pfad, alt) && alt == neu)
            return true;
        std::ofstream aus(pfad, std::ios::binary | std::ios::trunc);
        aus << neu;
        return static_cast<bool>(aus);
    };
    if (!schreibe(argv[2], cpp.str()) || !schreibe(argv[3], hpp.str())) {
        std::cerr << "ressourcen_gen: kann nicht schreiben\n";
        return 1;
    }
    return 0;
}
