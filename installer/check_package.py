#!/usr/bin/env python3
"""Checks a built package against its manifest with msitools (msiinfo, msidump), without
installing it: the width the summary and every component declare, the product's version and
codes, every module with its version, the dependency lists, the features, and that every
registration points at a file of the package. Both packages are also installed under Wine by
tests/installer_test.sh.

usage: check_package.py --manifest manifest.json PACKAGE.msi
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_package  # noqa: E402

COMPONENT_64BIT = 256
TEMPLATES = {"x64": "x64;1033", "x86": "Intel;1033"}


def tables(package):
    """Every table of the package as a list of rows (dicts by column name)."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["msidump", "-d", folder, package], check=True, capture_output=True)
        result = {}
        for name in os.listdir(folder):
            if not name.endswith(".idt"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                lines = f.read().replace("\r\n", "\n").split("\n")
            columns = lines[0].split("\t")
            result[name[:-4]] = [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]
        return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("package")
    args = parser.parse_args()
    manifest = json.load(open(args.manifest))
    arch = manifest["arch"]
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    summary = subprocess.run(["msiinfo", "suminfo", args.package], check=True, capture_output=True,
                             text=True).stdout
    expect("Template: %s\n" % TEMPLATES[arch] in summary, "summary template is not %s" %
           TEMPLATES[arch])
    t = tables(args.package)
    properties = {row["Property"]: row["Value"] for row in t["Property"]}
    version = manifest["version"]
    expect(properties.get("ProductVersion") == version, "ProductVersion is not %s" % version)
    expect(properties.get("UpgradeCode") == "{%s}" % make_package.UPGRADE_CODES[arch],
           "UpgradeCode is not the fixed one of %s" % arch)
    expect(properties.get("ProductCode") ==
           "{%s}" % make_package.derived_code(arch, "product " + version),
           "ProductCode is not the one of version %s" % version)
    expect(properties.get("ALLUSERS") == "1", "not a per-machine package")
    expect(any(row["ActionProperty"] == "WIX_UPGRADE_DETECTED" for row in t["Upgrade"]),
           "no major upgrade of older versions")
    expect(any(row["ActionProperty"] == "WIX_DOWNGRADE_DETECTED" for row in t["Upgrade"]),
           "a newer version is not detected")
    try:
        make_package.release_version(version)
    except make_package.PackageError as e:
        failures.append(str(e))

    for component in t["Component"]:
        is64 = int(component["Attributes"]) & COMPONENT_64BIT != 0
        expect(is64 == (arch == "x64"), "component %s has the wrong width" % component["Component"])

    files = {row["File"]: row for row in t["File"]}
    for module in manifest["modules"]:
        name = os.path.basename(module["path"])
        expect(name in files, "%s is not in the package" % name)
        if name in files and module["lists"]:
            expect(files[name]["Version"] == version,
                   "%s does not carry the product's version %s" % (name, version))
    for list_name in make_package.LIST_FILES.values():
        expect(list_name in files, "%s is not in the package" % list_name)
    unversioned = {row["File_"] for row in t.get("MsiFileHash", [])}
    expect(not unversioned & {f for f, row in files.items() if row["Version"]},
           "a versioned file also has a hash")

    features = {row["Feature"]: row for row in t["Feature"]}
    expect(set(features) == set(make_package.FEATURE_GROUPS),
           "features are not %s" % ", ".join(make_package.FEATURE_GROUPS))
    expect("Stand-in" in features.get("StandIns", {}).get("Title", ""),
           "the stand-ins' feature is not titled as such")
    # The main job's client is a demonstration: above the default install level (1), so a plain
    # installation leaves it out; the stand-ins' feature holds only stand-ins.
    level = features.get("MeetingDemo", {}).get("Level", "1")
    expect(level.isdigit() and int(level) > 1, "the meeting demonstration is installed by default")
    component_feature = {row["Component_"]: row["Feature_"]
                         for row in t.get("FeatureComponents", [])}
    for name, row in files.items():
        if name.lower() == "hostbridge_client.exe":
            expect(component_feature.get(row["Component_"]) == "MeetingDemo",
                   "%s is not in the meeting demonstration's feature" % name)

    width = make_package.TYPELIB_WIDTH[arch]
    registry = t["Registry"]
    for row in registry:
        for reference in re.findall(r"\[#([^\]]+)\]", row["Value"]):
            expect(reference in files, "registry value %s names no file" % row["Registry"])
        expect(row["Root"] == "2", "registry row %s is not machine-wide" % row["Registry"])
    keys = {row["Key"] for row in registry}
    expect(any(k.startswith("Software\\MozillaPlugins\\@") for k in keys), "no plug-in key")
    expect(any(re.fullmatch(r"Software\\Classes\\CLSID\\\{[0-9A-F-]+\}\\LocalServer32", k)
               for k in keys), "no local server class")
    expect(any(k.startswith("Software\\Classes\\TypeLib\\") and k.endswith("\\0\\" + width)
               for k in keys), "no %s type library" % width)
    expect(any(row["Name"] == "Data" and row["Value"] == "[INSTALLDIR]" for row in registry),
           "no list folder for the diagnostics tool")
    # The engine's settings keep their built-in defaults and whatever an administrator set.
    expect(not any("Tamsel" in row["Key"] for row in registry), "the package writes settings")
    data_keys = {row["Key"] for row in registry if row["Name"] == "Data"}
    searched = {row["Signature_"] for row in t.get("AppSearch", []) if row["Property"] == "INSTALLDIR"}
    expect(any(row["Signature_"] in searched and row["Key"] in data_keys and row["Root"] == "2" and
               (int(row["Type"]) & 16 != 0) == (arch == "x64") for row in t.get("RegLocator", [])),
           "the installed folder is not looked up in the list folder value of this width")

    for failure in failures:
        print("check_package: %s: %s" % (os.path.basename(args.package), failure), file=sys.stderr)
    if not failures:
        print("check_package: %s: %d files, %d components, %d registry entries, features %s" %
              (os.path.basename(args.package), len(files), len(t["Component"]), len(registry),
               " and ".join("%s (%s)" % (f, row["Title"]) for f, row in features.items())))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
