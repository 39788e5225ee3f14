"""The product list through tavlo-headless: the service's catalogue and its cache file, the fallbacks to
the cache file and the built-in copy, and each product's install state from the bundles in the VST3
folder."""

import json
import shutil
import sys
import unittest

from harness import SOURCE_DIR, ProfileTestCase, run_lines

sys.path.insert(0, str(SOURCE_DIR / "tools"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "service"))
import make_standin_installers as standin  # noqa: E402
from standin_service import StandinService  # noqa: E402

VIEW_KEYS = ["id", "name", "category", "functionalType", "description", "version", "availableVersion", "formats",
             "requiredFormats", "installedFormats", "artwork", "accent", "nameStyle", "state", "releaseChannel",
             "productPageUrl", "releaseNotesUrl"]
BUILTIN_IDS = ["velsa.gendal", "velsa.pomenta", "velsa.ruspo", "velsa.talvek", "velsa.virdona"]
# Nothing listens on port 1 of the loopback address: every fetch fails at once.
UNREACHABLE = "https://127.0.0.1:1/v1"


def builtin_catalogue() -> dict:
    return json.loads((SOURCE_DIR / "src" / "catalog" / "builtin_catalogue.json").read_text())


def product(product_id: str, version: str = "1.0.0", visibility: str = "public", **changes) -> dict:
    """A valid catalogue product with one "windows-x64" release of `version`."""
    release = {"version": version, "releaseDate": "2026-11-01", "releaseSummary": "Summary.",
               "releaseNotesUrl": "https://velsaaudio.example/notes", "filename": f"{product_id}.exe",
               "contentType": "application/vnd.microsoft.portable-executable", "size": 10, "sha256": "ab" * 32}
    entry = {"id": product_id, "name": product_id.upper(), "category": "effect", "functionalType": "Processor",
             "tagline": "Tagline.", "shortDescription": "Description.", "artworkUrl": "https://velsaaudio.example/a.png",
             "productPageUrl": f"https://velsaaudio.example/{product_id}", "visibility": visibility,
             "releaseChannel": "stable", "version": version, "releaseNotesUrl": "https://velsaaudio.example/n",
             "platforms": {"windows-x64": release}}
    entry.update(changes)
    return entry


def catalogue(*products, schema: int = 1) -> dict:
    return {"schema": schema, "products": list(products)}


def compact_record_form(value: dict) -> str:
    """A catalogue as the cache file holds it: compact, extra keys dropped, platform keys sorted."""
    release_keys = ["version", "releaseDate", "releaseSummary", "releaseNotesUrl", "filename", "contentType", "size",
                    "sha256"]
    product_keys = ["id", "name", "category", "functionalType", "tagline", "shortDescription", "artworkUrl",
                    "productPageUrl", "visibility", "releaseChannel", "version", "releaseNotesUrl"]
    products = []
    for entry in value["products"]:
        record = {key: entry[key] for key in product_keys}
        record["platforms"] = {key: {k: release[k] for k in release_keys}
                               for key, release in sorted(entry["platforms"].items(), key=lambda i: i[0].encode())}
        products.append(record)
    return json.dumps({"schema": value["schema"], "products": products}, separators=(",", ":"), ensure_ascii=False)


class ProductListTestCase(ProfileTestCase):
    def get_products(self, **env):
        """The answer line of one get_products call."""
        code, out, stderr = run_lines(self.profile.env(**env), ['{"id":1,"cmd":"get_products","args":{}}'])
        self.assertEqual(code, 0, stderr)
        self.assertEqual(len(out), 1, out)
        return out[0]

    def views(self, **env) -> list:
        answer = self.get_products(**env)
        self.assertIn("ok", answer, answer)
        for view in answer["ok"]:
            self.assertEqual(list(view), VIEW_KEYS)
        return answer["ok"]

    @property
    def cache_file(self):
        return self.profile.tavlo_dir / "catalog-cache.json"

    def put_cache(self, text: str):
        self.cache_file.parent.mkdir(parents=True, exist_ok=True)
        self.cache_file.write_text(text)

    def put_bundle(self, product_id: str, product_version=None, plugin_file: bool = True):
        """The product's bundle in the profile's system VST3 folder; the plug-in file inside it reports
        `product_version` (the release's version in four parts when None)."""
        release = standin.find_release(product_id)
        bundle = self.profile.vst3_dir / f"{release.folder_name}.vst3"
        if not plugin_file:
            bundle.mkdir(parents=True)
            return
        plugin = bundle / "Contents" / "x86_64-win" / f"{release.folder_name}.vst3"
        plugin.parent.mkdir(parents=True)
        plugin.write_bytes(standin.build_plugin_dll(release, product_version))


class FallbackTest(ProductListTestCase):
    """The service cannot be reached."""

    def test_without_cache_the_builtin_copy_is_listed_and_no_cache_is_created(self):
        views = self.views(TAVLO_SERVICE_BASE_URL=UNREACHABLE)
        self.assertEqual([v["id"] for v in views], BUILTIN_IDS)
        self.assertFalse(self.cache_file.exists())
        talvek = views[3]
        source = builtin_catalogue()["products"][0]
        self.assertEqual(talvek, {
            "id": "velsa.talvek", "name": "TALVEK", "category": "effect",
            "functionalType": "Generative Texture Processor", "description": source["shortDescription"],
            "version": "1.5.0", "availableVersion": None, "formats": ["VST3"], "requiredFormats": ["VST3"],
            "installedFormats": [], "artwork": "/assets/talvek-art.png", "accent": "#aab9f0", "nameStyle": "talvek",
            "state": "available", "releaseChannel": "stable", "productPageUrl": "https://velsaaudio.example/plugins/talvek",
            "releaseNotesUrl": "https://velsaaudio.example/plugins/talvek/release-notes"})
        self.assertEqual([(v["nameStyle"], v["version"], v["releaseChannel"]) for v in views],
                         [("gendal", "0.1.0", "beta"), ("climate", "0.3.2", "beta"), ("ruspo", "0.1.2", "beta"),
                          ("talvek", "1.5.0", "stable"), ("virdona", "0.3.1", "beta")])

    def test_a_valid_cache_is_listed_without_its_private_products_and_left_unchanged(self):
        cached = catalogue(product("velsa.talvek", "9.9.9"), product("velsa.aaa", visibility="unlisted"),
                           product("velsa.secret", visibility="private"),
                           product("velsa.virdona", "0.4.0", visibility="public"))
        text = json.dumps(cached, indent=1)
        self.put_cache(text)
        views = self.views(TAVLO_SERVICE_BASE_URL=UNREACHABLE)
        self.assertEqual([v["id"] for v in views], ["velsa.aaa", *BUILTIN_IDS])
        by_id = {v["id"]: v for v in views}
        self.assertEqual(by_id["velsa.talvek"]["version"], "9.9.9")
        self.assertEqual(by_id["velsa.talvek"]["name"], "VELSA.TALVEK")
        # The built-in copy's private products win over the cache's.
        self.assertEqual(by_id["velsa.virdona"]["version"], "0.3.1")
        self.assertEqual(by_id["velsa.aaa"]["nameStyle"], "talvek")
        self.assertEqual(self.cache_file.read_text(), text)

    def test_an_invalid_cache_is_ignored_and_left_on_disk(self):
        for text in [json.dumps(catalogue(product("velsa.talvek", "9.9.9"), schema=2)),
                     json.dumps(catalogue(product("velsa.talvek", "9.9.9")))[:-20],
                     json.dumps(catalogue(product("velsa.talvek", "9.9.9", name=" ")))]:
            with self.subTest(text=text[-30:]):
                self.put_cache(text)
                views = self.views(TAVLO_SERVICE_BASE_URL=UNREACHABLE)
                self.assertEqual([(v["id"], v["version"]) for v in views],
                                 [("velsa.gendal", "0.1.0"), ("velsa.pomenta", "0.3.2"), ("velsa.ruspo", "0.1.2"),
                                  ("velsa.talvek", "1.5.0"), ("velsa.virdona", "0.3.1")])
                self.assertEqual(self.cache_file.read_text(), text)


class InstallStateTest(ProductListTestCase):
    def test_states_follow_the_bundles_and_their_versions(self):
        self.put_bundle("velsa.talvek", "1.4.2.0")        # older than 1.5.0
        self.put_bundle("velsa.virdona")                  # 0.3.1.0 reads as 0.3.1
        self.put_bundle("velsa.pomenta", plugin_file=False)  # no version can be read
        self.put_bundle("velsa.gendal", "0.2")            # newer than 0.1.0
        views = {v["id"]: v for v in self.views(TAVLO_SERVICE_BASE_URL=UNREACHABLE)}
        found = {pid: (v["state"], v["version"], v["availableVersion"], v["installedFormats"])
                 for pid, v in views.items()}
        self.assertEqual(found, {
            "velsa.talvek": ("update", "1.4.2", "1.5.0", ["VST3"]),
            "velsa.virdona": ("installed", "0.3.1", None, ["VST3"]),
            "velsa.pomenta": ("installed", "0.3.2", None, ["VST3"]),
            "velsa.gendal": ("installed", "0.2", None, ["VST3"]),
            "velsa.ruspo": ("available", "0.1.2", None, []),
        })

    def test_a_custom_vst3_folder_from_the_settings_is_where_bundles_are_looked_for(self):
        self.put_bundle("velsa.ruspo")
        custom = self.profile.root / "My Plugins"
        custom.mkdir()
        self.profile.settings_file.parent.mkdir(parents=True, exist_ok=True)
        self.profile.settings_file.write_text(json.dumps(
            {"schema": 3, "customVst3Enabled": True, "customVst3Directory": f"  {custom}  "}))
        (custom / "Talvek.vst3").write_bytes(b"not a plug-in")
        views = {v["id"]: v for v in self.views(TAVLO_SERVICE_BASE_URL=UNREACHABLE)}
        self.assertEqual((views["velsa.talvek"]["state"], views["velsa.talvek"]["version"]), ("installed", "1.5.0"))
        self.assertEqual(views["velsa.ruspo"]["state"], "available")


class ServiceTest(ProductListTestCase):
    """The stand-in service answers the catalogue fetch."""

    @classmethod
    def setUpClass(cls):
        cls.service = StandinService()

    @classmethod
    def tearDownClass(cls):
        cls.service.close()

    def setUp(self):
        super().setUp()
        self.service.clear()
        self.service.catalogue = builtin_catalogue_served()

    def served_views(self):
        return self.views(TAVLO_SERVICE_BASE_URL=self.service.base_url, TAVLO_EXTRA_CA_FILE=self.service.ca_file)

    def test_a_fetched_catalogue_replaces_the_cache_in_compact_form(self):
        self.put_cache(json.dumps(catalogue(product("velsa.old"))))
        served = self.service.catalogue
        served["products"][0]["tagline"] = "Quote \" backslash \\ tab \t control \u0001 accent \u00e9 / solidus"
        served["products"][0]["platforms"] = dict(reversed(list(served["products"][0]["platforms"].items())))
        views = self.served_views()
        self.assertEqual([v["id"] for v in views], BUILTIN_IDS)
        self.assertEqual(self.cache_file.read_text(encoding="utf-8"), compact_record_form(served))
        self.assertIn('"tagline":"Quote \\" backslash \\\\ tab \\t control \\u0001 accent \u00e9 / solidus"',
                      self.cache_file.read_text(encoding="utf-8"))
        self.assertEqual(len(self.service.requests("/v1/catalog")), 1)
        self.assertEqual(self.service.problems(), [])
        self.assertEqual(list(self.profile.tavlo_dir.glob("*.tmp*")), [])

    def test_the_served_catalogue_is_shown_without_validation_and_merged_with_the_private_builtin_products(self):
        talvek = product("velsa.talvek", "1.6.0")
        cases = {
            "schema 2": (catalogue(talvek, schema=2), [*BUILTIN_IDS], {"velsa.talvek": "1.6.0"}),
            "an unknown private product": (catalogue(talvek, product("velsa.secret", visibility="private")),
                                           BUILTIN_IDS, {"velsa.talvek": "1.6.0"}),
            "an unlisted product": (catalogue(talvek, product("velsa.zz", "2.0", visibility="unlisted")),
                                    [*BUILTIN_IDS, "velsa.zz"], {"velsa.zz": "2.0"}),
            "a public VIRDONA 0.4.0": (catalogue(talvek, product("velsa.virdona", "0.4.0")), BUILTIN_IDS,
                                       {"velsa.virdona": "0.3.1"}),
            "two products of one id": (catalogue(product("velsa.talvek", "1.0"), talvek), BUILTIN_IDS,
                                       {"velsa.talvek": "1.6.0"}),
            "a blank name and a bad id": (catalogue(product("Bad_Id", name=" ")), ["Bad_Id", *BUILTIN_IDS[:3],
                                                                                    BUILTIN_IDS[4]], {"Bad_Id": "1.0.0"}),
            "no products": (catalogue(), [i for i in BUILTIN_IDS if i != "velsa.talvek"], {}),
        }
        for name, (served, ids, versions) in cases.items():
            with self.subTest(name):
                self.service.catalogue = served
                views = self.served_views()
                self.assertEqual([v["id"] for v in views], ids)
                by_id = {v["id"]: v for v in views}
                for product_id, version in versions.items():
                    self.assertEqual(by_id[product_id]["version"], version)
                self.assertEqual(self.cache_file.read_text(encoding="utf-8"), compact_record_form(served))

    def test_a_failed_fetch_falls_back_and_never_touches_the_cache(self):
        faults = {
            "429": dict(status=429, error={"code": "slow", "message": "Slow down."}),
            "500 with an envelope": dict(status=500, error={"code": "broken", "message": "Broken."}),
            "not JSON": dict(status=200, body="<html>catalog</html>"),
            "not a catalogue": dict(status=200, body='{"schema":1}'),
            "a second value": dict(status=200, body='{"schema":1,"products":[]} []'),
            "truncated": dict(truncate=100),
            "dropped": dict(drop=True),
        }
        cached = json.dumps(catalogue(product("velsa.talvek", "1.4.0")))
        for name, fault in faults.items():
            for with_cache in (False, True):
                with self.subTest(name, with_cache=with_cache):
                    self.service.clear()
                    self.service.add_fault("GET", "/v1/catalog", **fault)
                    if with_cache:
                        self.put_cache(cached)
                    elif self.cache_file.exists():
                        self.cache_file.unlink()
                    views = self.served_views()
                    talvek = next(v for v in views if v["id"] == "velsa.talvek")
                    self.assertEqual(talvek["version"], "1.4.0" if with_cache else "1.5.0")
                    self.assertEqual([v["id"] for v in views], BUILTIN_IDS)
                    if with_cache:
                        self.assertEqual(self.cache_file.read_text(), cached)
                    else:
                        self.assertFalse(self.cache_file.exists())
                    self.assertEqual(list(self.profile.tavlo_dir.glob("*.tmp*")), [])

    def test_a_cache_that_cannot_be_replaced_fails_the_list(self):
        (self.cache_file / "in-the-way").mkdir(parents=True)
        answer = self.get_products(TAVLO_SERVICE_BASE_URL=self.service.base_url,
                                   TAVLO_EXTRA_CA_FILE=self.service.ca_file)
        self.assertNotIn("ok", answer)
        self.assertTrue(answer["error"].startswith(f"Could not replace {self.cache_file}: "), answer)

    def test_a_failing_credential_sync_changes_nothing_in_the_answer(self):
        self.put_bundle("velsa.talvek", "1.4.2.0")
        self.service.catalogue = catalogue(product("velsa.talvek", "1.6.0"))
        good = self.served_views()
        self.assertTrue(self.service.requests("/v1/archive/credential"))
        # Without the files written by the first run the sync asks the service again, and fails.
        shutil.rmtree(self.profile.local / "Velsa Audio" / "Archive Credentials")
        self.service.clear()
        self.service.add_fault("POST", "/v1/archive/*", status=500, error={"code": "down", "message": "Down."})
        self.assertEqual(self.served_views(), good)
        self.assertTrue(self.service.requests("/v1/archive/credential"))
        talvek = next(v for v in good if v["id"] == "velsa.talvek")
        self.assertEqual((talvek["state"], talvek["version"], talvek["availableVersion"]), ("update", "1.4.2", "1.6.0"))

    def test_two_lists_at_once_both_answer_and_leave_one_whole_cache_file(self):
        code, answers, stderr = run_lines(
            self.profile.env(TAVLO_SERVICE_BASE_URL=self.service.base_url, TAVLO_EXTRA_CA_FILE=self.service.ca_file),
            ['{"id":1,"cmd":"get_products","args":{}}', '{"id":2,"cmd":"get_products","args":{}}'])
        self.assertEqual(code, 0, stderr)
        self.assertEqual(sorted(a["id"] for a in answers), [1, 2])
        self.assertEqual(answers[0]["ok"], answers[1]["ok"])
        self.assertEqual([v["id"] for v in answers[0]["ok"]], BUILTIN_IDS)
        self.assertEqual(self.cache_file.read_text(encoding="utf-8"), compact_record_form(self.service.catalogue))
        self.assertEqual(list(self.profile.tavlo_dir.glob("*.tmp*")), [])


def builtin_catalogue_served() -> dict:
    from standin_service import builtin_catalogue as served
    return served()


if __name__ == "__main__":
    unittest.main()
