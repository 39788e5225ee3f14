"""The web view declarations checker against a generated-header-shaped reference made from our own
declarations: it passes as made, and each kind of slip in it is caught and named."""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
TOOL = SOURCE_DIR / "tools" / "check_webview2_declarations.py"
OURS = SOURCE_DIR / "src" / "shell" / "windows" / "webview2_interfaces.hpp"

sys.path.insert(0, str(SOURCE_DIR / "tools"))
import check_webview2_declarations as checker  # noqa: E402


def midl_guid(iid: str) -> str:
    return iid.upper()


def reference_header(declarations) -> str:
    """A header in the shape the vendor's IDL compiler writes: forward typedefs, then for each interface
    a C++ definition with attribute comments and named parameters, and a C vtable beside it that the
    checker must not mistake for the C++ one."""
    parts = ['#include "rpc.h"\n#include "rpcndr.h"\n']
    for interface in declarations.interfaces.values():
        parts.append(f"typedef interface {interface.name} {interface.name};\n")
    for interface in declarations.interfaces.values():
        methods = []
        c_methods = []
        for method in interface.methods:
            params = [f"            /* [in] */ {t} p{i}" for i, t in enumerate(method.params)]
            # The vendor's header spells filter parameters as const values.
            if method.name.endswith("WebResourceRequestedFilter"):
                params = [p.replace("/* [in] */ ", "/* [in] */ const ") for p in params]
            joined = ",\n".join(params) if params else "            void"
            methods.append(f"        virtual {method.returns} STDMETHODCALLTYPE {method.name}( \n{joined}) = 0;\n")
            c_params = ",\n".join([f"            {interface.name} * This"] + params)
            c_methods.append(f"        {method.returns} ( STDMETHODCALLTYPE *{method.name} )( \n{c_params});\n")
        parts.append(
            f"\n#if defined(__cplusplus) && !defined(CINTERFACE)\n"
            f'    MIDL_INTERFACE("{midl_guid(interface.iid)}")\n'
            f"    {interface.name} : public {interface.base}\n    {{\n    public:\n"
            + "".join(methods)
            + "    };\n\n#else \t/* C style interface */\n\n"
            f"    typedef struct {interface.name}Vtbl\n    {{\n        BEGIN_INTERFACE\n"
            + "".join(c_methods)
            + f"        END_INTERFACE\n    }} {interface.name}Vtbl;\n#endif\n")
    loader = ", ".join(f"{t} a{i}" for i, t in enumerate(declarations.loader_params))
    parts.append(f"\nSTDAPI {checker.LOADER_ENTRY}({loader});\n")
    return "".join(parts)


def cpp_definition(text: str, name: str) -> re.Match:
    match = re.search(r'MIDL_INTERFACE\("[^"]+"\)\s*\n\s*' + name + r" : public \w+\s*\{.*?\};", text, re.S)
    assert match, name
    return match


def swap_first_two_slots(text: str, name: str) -> str:
    match = cpp_definition(text, name)
    block = match[0]
    methods = re.findall(r"        virtual .*?= 0;\n", block, re.S)
    swapped = block.replace(methods[0] + methods[1], methods[1] + methods[0], 1)
    return text[: match.start()] + swapped + text[match.end():]


def change_iid_digit(text: str, name: str) -> str:
    match = re.search(r'MIDL_INTERFACE\("([^"]+)"\)(\s*\n\s*' + name + " :)", text)
    iid = match[1]
    changed = iid[:-1] + ("0" if iid[-1] != "0" else "1")
    return text[: match.start(1)] + changed + text[match.end(1):]


def change_parameter_type(text: str, name: str, old: str, new: str) -> str:
    match = cpp_definition(text, name)
    block = match[0].replace(f"/* [in] */ {old} ", f"/* [in] */ {new} ", 1)
    assert block != match[0], (name, old)
    return text[: match.start()] + block + text[match.end():]


def change_base(text: str, name: str) -> str:
    return text.replace(f"    {name} : public IUnknown", f"    {name} : public IDispatch", 1)


def drop_interface(text: str, name: str) -> str:
    match = cpp_definition(text, name)
    return text[: match.start()] + text[match.end():]


class CheckWebView2DeclarationsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.declarations = checker.parse_ours(OURS.read_text(encoding="utf-8"))
        cls.reference = reference_header(cls.declarations)

    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="tavlo-webview2-check-")
        self.folder = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def run_tool(self, *texts: str) -> subprocess.CompletedProcess:
        paths = []
        for index, text in enumerate(texts):
            path = self.folder / f"reference{index}.h"
            path.write_text(text, encoding="utf-8")
            paths.append(str(path))
        return subprocess.run([sys.executable, str(TOOL), "--ours", str(OURS), *paths],
                              capture_output=True, text=True, timeout=60)

    def test_our_declarations_hold_every_interface_the_window_uses_with_ids(self):
        names = set(self.declarations.interfaces)
        for expected in ("ICoreWebView2", "ICoreWebView2Environment", "ICoreWebView2Controller",
                         "ICoreWebView2Settings", "ICoreWebView2WebResourceRequestedEventArgs",
                         "ICoreWebView2HttpHeadersCollectionIterator", "ICoreWebView2Deferral",
                         "ICoreWebView2EnvironmentOptions"):
            self.assertIn(expected, names)
        self.assertEqual(len(names), 28)
        self.assertTrue(all(i.iid for i in self.declarations.interfaces.values()))
        # The web view's vtable: IUnknown's three slots and 58 of its own.
        self.assertEqual(len(self.declarations.interfaces["ICoreWebView2"].methods), 58)
        self.assertEqual(len(self.declarations.loader_params), 4)

    def test_the_reference_made_from_our_declarations_matches(self):
        result = self.run_tool(self.reference)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("28 interfaces", result.stdout)

    def test_each_slip_is_caught_and_named(self):
        cases = [
            ("swapped slot", swap_first_two_slots(self.reference, "ICoreWebView2"),
             ["ICoreWebView2: slot 3 is get_Settings, ", "has get_Source",
              "ICoreWebView2: slot 4 is get_Source, "]),
            ("changed id digit", change_iid_digit(self.reference, "ICoreWebView2Settings"),
             ["ICoreWebView2Settings: interface id e562e4f0-d7fa-43ac-8d71-c05150499f00, "]),
            ("changed parameter type",
             change_parameter_type(self.reference, "ICoreWebView2Environment", "int", "long"),
             ["ICoreWebView2Environment::CreateWebResourceResponse: parameter 2 is int, ", "has long"]),
            ("pointer level", change_parameter_type(self.reference, "ICoreWebView2Controller", "RECT", "RECT*"),
             ["ICoreWebView2Controller::put_Bounds: parameter 1 is RECT, ", "has RECT*"]),
            ("changed base", change_base(self.reference, "ICoreWebView2Deferral"),
             ["ICoreWebView2Deferral: base IUnknown, ", "has IDispatch"]),
            ("missing interface", drop_interface(self.reference, "ICoreWebView2ProcessFailedEventArgs"),
             ["ICoreWebView2ProcessFailedEventArgs: not declared in "]),
            ("loader entry", self.reference.replace("PCWSTR a1,", "LPWSTR a1,"),
             [f"{checker.LOADER_ENTRY}: parameters (PCWSTR, PCWSTR, ", "has (PCWSTR, LPWSTR, "]),
        ]
        for label, mutated, expected in cases:
            with self.subTest(label):
                self.assertNotEqual(mutated, self.reference)
                result = self.run_tool(mutated)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                for text in expected:
                    self.assertIn(text, result.stdout)

    def test_a_difference_in_any_one_of_several_headers_fails(self):
        result = self.run_tool(self.reference, change_iid_digit(self.reference, "ICoreWebView2"))
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.count("interface id"), 1)
        self.assertIn("reference1.h", result.stdout)

    def test_a_file_without_definitions_is_an_error_not_a_pass(self):
        result = self.run_tool("/* nothing here */\n")
        self.assertEqual(result.returncode, 2)
        self.assertIn("no interface definitions", result.stderr)


if __name__ == "__main__":
    unittest.main()
