#!/usr/bin/env python3
"""Builds the Pellix client's Windows Installer package of one width with wixl.

The manifest (installer/CMakeLists.txt writes it) names the packaged modules, their feature, the
dependency lists that check them and the sources of their registration. This script reads each
module's version record, writes the diagnostics tool's dependency lists with those versions as
bounds, turns the registration scripts and type libraries into Registry table rows, writes the WiX source of all components, runs wixl on it and Pellix.wxs, and fills in with
msibuild what wixl leaves out: the files' versions and keys of their own without values.

usage: make_package.py --manifest manifest.json --output package.msi
                       [--version V]       another release number (the tests' older package)
                       [--fail-at-end]     a package whose installation fails just before its end
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import uuid
from xml.sax.saxutils import quoteattr

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_version  # noqa: E402
import registration  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

# Fixed for the life of the product, one per width: each width is a product of its own, which a
# package of the other width never upgrades or removes. Each version's product code and every
# component's code are derived from it, so a rebuild of the same version is the same product and
# a component keeps its code from version to version.
UPGRADE_CODES = {
    "x64": "1C9EFB6B-9A73-49A7-A583-526A3211A9AC",
    "x86": "358F9097-6A58-467C-B355-ACD3E0A61F40",
}
PROGRAM_FILES = {"x64": "ProgramFiles64Folder", "x86": "ProgramFilesFolder"}
TYPELIB_WIDTH = {"x64": "win64", "x86": "win32"}
LIST_FILES = {
    "installed": "installed_depends.dat",
    "ie": "ie_depends.dat",
    "netscape": "netscape_depends.dat",
}
FEATURE_GROUPS = {
    "Client": "ClientComponents",
    "StandIns": "StandInComponents",
    "MeetingDemo": "MeetingDemoComponents",
}


class PackageError(Exception):
    pass


def derived_code(arch, what):
    return str(uuid.uuid5(uuid.UUID(UPGRADE_CODES[arch]), what)).upper()


def c_string(text):
    """The value of a C string literal's body."""
    return re.sub(r"\\(.)", r"\1", text)


def header_strings(path):
    """Named text constants of a header: #define NAME "text" and constexpr char name[] = "text"."""
    source = open(path).read()
    found = {}
    for name, text in re.findall(r'#define\s+(\w+)\s+"((?:[^"\\]|\\.)*)"', source):
        found[name] = c_string(text)
    for name, text in re.findall(r'constexpr\s+char\s+(\w+)\[\]\s*=\s*"((?:[^"\\]|\\.)*)"', source):
        found[name] = c_string(text)
    return found


def release_version(text):
    """A release number as Windows Installer compares it: major.minor.build.0. The installer
    ignores a fourth field, so two releases told apart only there would count as one."""
    fields = text.split(".")
    limits = (255, 255, 65535, 0)
    if (len(fields) != 4 or not all(f.isdigit() for f in fields) or
            any(int(f) > limit for f, limit in zip(fields, limits))):
        raise PackageError("%s is no release number (major.minor.build.0, at most 255.255.65535)"
                           % text)
    return text


def file_id(name):
    """A file's identifier in the package's tables: its name, which must be one."""
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.]*", name):
        raise PackageError("%s cannot name a file in the package's tables" % name)
    return name


def formatted(text, value=False):
    """Literal text as the installer's Formatted text: brackets escaped, and in a value a leading
    '#' doubled (it would mark a number). Braces need no escape without brackets inside."""
    text = re.sub(r"([\[\]])", r"[\\\1]", text)
    return "#" + text if value and text.startswith("#") else text


def substitute(text, replacements):
    """Markers left by marker() replaced by their Formatted text."""
    for name, value in replacements.items():
        text = text.replace(marker(name), value)
    return text


def marker(name):
    return "\x01%s\x01" % name


class Package:
    def __init__(self, manifest, version, output):
        self.manifest = manifest
        self.arch = manifest["arch"]
        self.version = version
        self.output = output
        self.stage = output + ".d"
        shutil.rmtree(self.stage, ignore_errors=True)
        os.makedirs(os.path.join(self.stage, "files"))
        self.components = {group: [] for group in FEATURE_GROUPS.values()}
        self.xml = {"INSTALLDIR": [], "VENDORDIR": []}  # components by folder
        self.empty_keys = []  # (component, key): keys of their own, created and removed
        self.file_versions = {}  # file id: version

    # -- components -------------------------------------------------------------------------

    def component(self, group, cid, body, folder="INSTALLDIR"):
        guid = derived_code(self.arch, "component " + cid)
        self.components[group].append(cid)
        xml = self.xml[folder]
        xml.append('    <Component Id=%s Guid="%s" Win64="%s">' %
                   (quoteattr(cid), guid, "yes" if self.arch == "x64" else "no"))
        xml.extend("      " + line for line in body)
        xml.append("    </Component>")

    def registry_lines(self, cid, rows, replacements=None):
        """RegistryValue elements of rows of literal text (with markers for replacements)."""
        replacements = replacements or {}
        lines = []
        for row in rows:
            key = substitute(formatted(row.key), replacements)
            if row.kind is None:
                self.empty_keys.append((cid, key))
                continue
            name = "" if row.name is None else " Name=%s" % quoteattr(formatted(row.name))
            value = row.value
            if row.kind == "string":
                value = substitute(formatted(value, value=True), replacements)
            lines.append('<RegistryValue Root="HKLM" Key=%s%s Value=%s Type="%s" />' %
                         (quoteattr(key), name, quoteattr(value), row.kind))
        return lines

    def registration_lines(self, module, name):
        """Registration of a module: its scripts, then its type library."""
        path = "[#%s]" % file_id(name)
        # A server executable's path is a command line, quoted; a library's path is plain.
        replacements = {
            "MODULE": '"%s"' % path if name.lower().endswith(".exe") else path,
            "MODULE_RAW": path,
            "FOLDER": "[INSTALLDIR]",
            "VENDORDOMAIN": formatted(self.manifest["vendor_domain"]),
        }
        markers = {key: marker(key) for key in replacements}
        rows = []
        for script in module["scripts"]:
            rows += registration.script_rows(open(script).read(), markers)
        if module["typelib"]:
            rows += registration.typelib_rows(open(module["typelib"]).read(), marker("MODULE_RAW"),
                                              marker("FOLDER"), TYPELIB_WIDTH[self.arch])
        return self.registry_lines("cmp_" + name, rows, replacements)

    def add_module(self, module):
        # wixl takes sources relative to the folder it runs in.
        name = os.path.basename(module["path"])
        source = os.path.relpath(module["path"], self.stage)
        fixed, text = pe_version.read_version(module["path"])
        module["name"], module["version"] = name, text
        if fixed:
            self.file_versions[file_id(name)] = fixed
        body = ['<File Id=%s Name=%s Source=%s KeyPath="yes" />' %
                (quoteattr(file_id(name)), quoteattr(name), quoteattr(source))]
        body += self.registration_lines(module, name)
        self.component(FEATURE_GROUPS[module["feature"]], "cmp_" + name, body)

    def add_lists(self):
        """The dependency lists: each module they name, its own version as both bounds."""
        for key, list_name in LIST_FILES.items():
            lines = []
            for module in self.manifest["modules"]:
                if key not in module["lists"]:
                    continue
                if not module["version"]:
                    raise PackageError("%s has no version record" % module["name"])
                lines.append("%s %s %s File" % (module["name"], module["version"],
                                               module["version"]))
            source = os.path.join("files", list_name)
            with open(os.path.join(self.stage, source), "w", newline="\r\n") as f:
                f.write("".join(line + "\n" for line in lines))
            self.component("ClientComponents", "cmp_" + list_name, [
                '<File Id=%s Name=%s Source=%s KeyPath="yes" />' %
                (quoteattr(list_name), quoteattr(list_name), quoteattr(source))])

    def data_key(self):
        names = header_strings(os.path.join(self.manifest["diagnostics"], "registry_names.h"))
        return names["kDataKey"], names["kDataValue"]

    def add_machine_settings(self):
        """The diagnostics tool's list folder (HKEY_LOCAL_MACHINE), which also tells later runs of
        the package where it was installed. The engine's settings are not written: each has its
        built-in default, the registry holds only what an administrator changed, and the package
        must neither reset nor remove such a value."""
        key, value = self.data_key()
        rows = [registration.Row(key, value, "string", marker("INSTALLDIR"))]
        body = self.registry_lines("cmp_machine_settings", rows, {"INSTALLDIR": "[INSTALLDIR]"})
        body[0] = body[0].replace(" />", ' KeyPath="yes" />')
        # The vendor's folder holds no file of its own: this component removes it, when empty.
        body.append('<RemoveFolder Id="RemoveVendorFolder" On="uninstall" />')
        self.component("ClientComponents", "cmp_machine_settings", body, "VENDORDIR")

    # -- build ------------------------------------------------------------------------------

    def write_wxs(self):
        lines = ['<?xml version="1.0" encoding="utf-8"?>',
                 "<!-- Written by make_package.py: every file of the package with its"
                 " registration. -->",
                 '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
                 "  <Fragment>"]
        for folder, xml in self.xml.items():
            lines += ['  <DirectoryRef Id="%s">' % folder] + xml + ["  </DirectoryRef>"]
        for group, components in self.components.items():
            lines.append('  <ComponentGroup Id="%s">' % group)
            lines += ['    <ComponentRef Id=%s />' % quoteattr(c) for c in components]
            lines.append("  </ComponentGroup>")
        lines += ["  </Fragment>", "</Wix>", ""]
        path = os.path.join(self.stage, "package-files.wxs")
        with open(path, "w") as f:
            f.write("\n".join(lines))
        return path

    def build(self, fail_at_end):
        for module in self.manifest["modules"]:
            self.add_module(module)
        self.add_lists()
        self.add_machine_settings()
        files_wxs = self.write_wxs()
        data_key, data_value = self.data_key()
        defines = {
            "Version": self.version,
            "Arch": self.arch,
            "Win64": "yes" if self.arch == "x64" else "no",
            "DataKey": data_key,
            "DataValue": data_value,
            "ProductCode": derived_code(self.arch, "product " + self.version),
            "UpgradeCode": UPGRADE_CODES[self.arch],
            "ProgramFilesFolder": PROGRAM_FILES[self.arch],
        }
        command = ["wixl", "-a", self.arch, "-o", self.output]
        for name, value in defines.items():
            command += ["-D", "%s=%s" % (name, value)]
        command += [os.path.join(HERE, "Pellix.wxs"), files_wxs]
        run(command, cwd=self.stage)
        self.finish_tables(fail_at_end)

    def finish_tables(self, fail_at_end):
        queries = []
        for fid, version in sorted(self.file_versions.items()):
            # A versioned file is compared by version, never by hash.
            queries.append("UPDATE `File` SET `Version` = '%s' WHERE `File` = '%s'" % (version, fid))
            queries.append("DELETE FROM `MsiFileHash` WHERE `File_` = '%s'" % fid)
        for i, (cid, key) in enumerate(self.empty_keys):
            # '*': created on installation, removed with everything below it on removal.
            queries.append("INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, "
                           "`Component_`) VALUES ('regKey%d', 2, '%s', '*', '%s')" %
                           (i, key.replace("'", "''"), cid))
        if fail_at_end:
            queries.append("INSERT INTO `CustomAction` (`Action`, `Type`, `Target`) VALUES "
                           "('FailOnPurpose', 19, 'This package fails on purpose.')")
            queries.append("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES "
                           "('FailOnPurpose', %d)" % (self.sequence_of("InstallFinalize") - 1))
        command = ["msibuild", self.output]
        for query in queries:
            command += ["-q", query]
        run(command)

    def sequence_of(self, action):
        out = run(["msiinfo", "export", self.output, "InstallExecuteSequence"])
        for line in out.splitlines():
            fields = line.split("\t")
            if fields[0] == action:
                return int(fields[2])
        raise PackageError("no %s in the package" % action)


def run(command, cwd=None):
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    # wixl reports attributes it does not know as warnings; they are mistakes here.
    if result.returncode != 0 or "WARNING" in result.stderr:
        raise PackageError("%s failed:\n%s%s" % (command[0], result.stdout, result.stderr))
    return result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--version")
    parser.add_argument("--fail-at-end", action="store_true")
    args = parser.parse_args()
    manifest = json.load(open(args.manifest))
    try:
        version = release_version(args.version or manifest["version"])
        Package(manifest, version, args.output).build(args.fail_at_end)
    except (PackageError, registration.ScriptError, pe_version.NotAModule, OSError) as e:
        if os.path.exists(args.output):
            os.remove(args.output)
        print("make_package: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
