// Small catalogue documents for the catalogue tests, built as values and varied per case.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tavlo::catalog::testing {

using Doc = nlohmann::ordered_json;

// Builds catalogue JSON from the inside out: a release, a product that holds it under windows-x64,
// and a catalogue around a list of products. With the default arguments the nested result passes
// validation, so a test can change one field and put a rejection down to that change. Doc is an
// ordered JSON type, so keys are written out in the order given here.
inline Doc release_doc(const std::string& version = "1.5.0") {
    return Doc{{"version", version},
               {"releaseDate", "2026-10-16"},
               {"releaseSummary", "Fixes."},
               {"releaseNotesUrl", "https://example.test/notes/release"},
               {"filename", "Talvek_" + version + "_Windows.exe"},
               {"contentType", "application/vnd.microsoft.portable-executable"},
               {"size", 6517930},
               {"sha256", std::string(64, 'a')}};
}

// The product version is fixed at the default of release_doc; neither follows when a test changes
// the other.
inline Doc product_doc(const std::string& id = "velsa.talvek", const std::string& visibility = "public") {
    return Doc{{"id", id},
               {"name", "TALVEK"},
               {"category", "effect"},
               {"functionalType", "Generative Texture Processor"},
               {"tagline", "Tag."},
               {"shortDescription", "Description."},
               {"artworkUrl", "https://example.test/art.png"},
               {"productPageUrl", "https://example.test/talvek"},
               {"visibility", visibility},
               {"releaseChannel", "stable"},
               {"version", "1.5.0"},
               {"releaseNotesUrl", "https://example.test/notes"},
               {"platforms", Doc{{"windows-x64", release_doc()}}}};
}

// Doc::array() gives an empty list, where a default-made Doc would be null.
inline Doc catalogue_doc(Doc products = Doc::array(), int schema = 1) {
    return Doc{{"schema", schema}, {"products", std::move(products)}};
}

} // namespace tavlo::catalog::testing
