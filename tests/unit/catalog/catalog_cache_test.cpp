// Tests of the cache file and of the catalogue that installs and uninstalls work from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalog/builtin_catalogue.hpp"
#include "catalog/catalog_cache.hpp"
#include "catalog/catalog_rules.hpp"
#include "catalog_fixture.hpp"
#include "unit/support/data_root_test.hpp"

using namespace tavlo::catalog;
using namespace tavlo::catalog::testing;
namespace fs = std::filesystem;

namespace {

// Drives the cache through real files under a per-test data root: a test plants raw bytes or calls
// write_catalogue_cache, then checks what read_catalogue_cache and load_install_catalogue make of
// them. The two readers answer an unusable cache differently: the first gives nothing, the second
// falls back on the built-in products. Built-in ids and one built-in version are written out as
// expectations, so a change to the built-in catalogue has to be matched here.
class CatalogueCacheTest : public DataRootTest {
protected:
    [[nodiscard]] fs::path cache_file() const { return data_root() / "Tavlo" / "catalog-cache.json"; }

    void put_cache(const std::string& bytes) const {
        fs::create_directories(cache_file().parent_path());
        std::ofstream(cache_file(), std::ios::binary) << bytes;
    }

    [[nodiscard]] std::string cache_bytes() const {
        std::ifstream in(cache_file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

// Keeps the catalogue's own order, so comparing the result checks the sorting as well as the
// membership.
std::vector<std::string> ids_of(const Catalog& catalog) {
    std::vector<std::string> ids;
    for (const auto& p : catalog.products)
        ids.push_back(p.id);
    return ids;
}

const std::vector<std::string> builtin_ids = {"velsa.gendal", "velsa.pomenta", "velsa.ruspo", "velsa.talvek",
                                              "velsa.virdona"};

} // namespace

TEST_F(CatalogueCacheTest, WritesTheCompactFormAndReadsItBack) {
    Doc product = product_doc();
    // The extra key and the indented dump make the input differ from the compact form, so the byte
    // comparison below shows that the cache holds the encoded catalogue and not the text it was
    // decoded from.
    product["unknown"] = Doc::array({1, 2});
    auto decoded = decode_catalogue(catalogue_doc(Doc::array({product})).dump(4));
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(write_catalogue_cache(*decoded));
    EXPECT_EQ(cache_bytes(), encode_catalogue(*decoded));
    auto read = read_catalogue_cache();
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, *decoded);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_file().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(CatalogueCacheTest, UnusableCacheFilesGiveNothingAndStayOnDisk) {
    EXPECT_FALSE(read_catalogue_cache()) << "missing";
    // In order: a document built with 2 as its second argument, one cut off after 40 bytes, an
    // empty file, and a product id with capital letters.
    const std::string cases[] = {
        catalogue_doc(Doc::array({product_doc()}), 2).dump(),
        catalogue_doc(Doc::array({product_doc()})).dump().substr(0, 40),
        "",
        catalogue_doc(Doc::array({product_doc("Velsa.Talvek")})).dump(),
    };
    for (const auto& bytes : cases) {
        put_cache(bytes);
        EXPECT_FALSE(read_catalogue_cache()) << bytes;
        EXPECT_EQ(cache_bytes(), bytes);
        auto install = load_install_catalogue();
        ASSERT_TRUE(install);
        EXPECT_EQ(ids_of(*install), builtin_ids);
    }
    // The last case's file has to go first, since create_directory cannot make a folder where a
    // regular file stands.
    fs::remove(cache_file());
    fs::create_directory(cache_file());
    EXPECT_FALSE(read_catalogue_cache()) << "a folder in its place";
}

TEST_F(CatalogueCacheTest, InstallCatalogueKeepsCachedPublicProductsAndTheBuiltInPrivateOnes) {
    // With a readable cache the built-in velsa.talvek is not filled in, while the four other
    // built-ins are still added.
    put_cache(catalogue_doc().dump());
    auto only_private = load_install_catalogue();
    ASSERT_TRUE(only_private);
    EXPECT_EQ(ids_of(*only_private),
              (std::vector<std::string>{"velsa.gendal", "velsa.pomenta", "velsa.ruspo", "velsa.virdona"}));

    // Each product shows one merge rule: talvek takes the cached 9.9.9, virdona keeps the built-in
    // 0.3.1 over the cached 0.4.0, the private velsa.secret is dropped because it is no built-in,
    // and the unlisted velsa.aaa is kept. That one is last in the cache but first in the result,
    // which is sorted by id.
    Doc talvek = product_doc("velsa.talvek");
    talvek["version"] = "9.9.9";
    Doc virdona = product_doc("velsa.virdona");
    virdona["version"] = "0.4.0";
    Doc secret = product_doc("velsa.secret", "private");
    Doc unlisted = product_doc("velsa.aaa", "unlisted");
    put_cache(catalogue_doc(Doc::array({talvek, virdona, secret, unlisted})).dump());
    auto merged = load_install_catalogue();
    ASSERT_TRUE(merged);
    EXPECT_EQ(ids_of(*merged), (std::vector<std::string>{"velsa.aaa", "velsa.gendal", "velsa.pomenta",
                                                         "velsa.ruspo", "velsa.talvek", "velsa.virdona"}));
    EXPECT_EQ(find_catalogue_product(*merged, "velsa.talvek")->version, "9.9.9");
    EXPECT_EQ(find_catalogue_product(*merged, "velsa.virdona")->version, "0.3.1");
}

TEST_F(CatalogueCacheTest, WriteFailuresCarryTheStorageTexts) {
    ::unsetenv("LOCALAPPDATA");
    // With LOCALAPPDATA unset there is no data root: writing reports it, reading gives nothing,
    // and the install catalogue is still the built-in one.
    auto unavailable = write_catalogue_cache(Catalog{1, {}});
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), "The local application data directory is unavailable.");
    EXPECT_FALSE(read_catalogue_cache());
    auto install = load_install_catalogue();
    ASSERT_TRUE(install);
    EXPECT_EQ(ids_of(*install), builtin_ids);

    // A folder where the cache file should be cannot be replaced; nothing else is left behind.
    ::setenv("LOCALAPPDATA", root().c_str(), 1);
    // The child keeps the folder non-empty, so a plain remove could not clear the way for the
    // cache file either.
    fs::create_directories(cache_file() / "inside");
    auto blocked = write_catalogue_cache(Catalog{1, {}});
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("Could not ")) << blocked.error();
    EXPECT_NE(blocked.error().find(cache_file().string()), std::string::npos) << blocked.error();
    // The one entry is the blocking folder itself; a leftover temporary file would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache_file().parent_path()), fs::directory_iterator()), 1);
}
