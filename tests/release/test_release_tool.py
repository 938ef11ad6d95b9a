"""kestav-release as its users run it: real files, keys made by the `minisign` command,
and signatures checked by `minisign` in one direction and by the tool in the other."""
import base64
import http.server
import itertools
import json
import os
import pty
import select
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zipfile

TOOL = os.environ.get("KESTAV_RELEASE_TOOL", "")
PASSWORD = "correct horse"


def run(*args, env=None, new_session=False, input=None):
    return subprocess.run(list(args), capture_output=True, text=True, env=env, start_new_session=new_session,
                          input=input, timeout=300)


def tool(*args, **kwargs):
    return run(TOOL, *args, **kwargs)


def make_key_pair(folder, name, password=None):
    """A key pair as `minisign -G` writes it; without a terminal it reads the password from stdin."""
    pub, key = os.path.join(folder, name + ".pub"), os.path.join(folder, name + ".key")
    if password is None:
        result = run("minisign", "-G", "-W", "-p", pub, "-s", key)
    else:
        result = run("minisign", "-G", "-p", pub, "-s", key, input=f"{password}\n{password}\n", new_session=True)
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    return pub, key


class ToolTestCase(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(TOOL):
            self.skipTest("KESTAV_RELEASE_TOOL does not name the built tool")
        self.folder = tempfile.mkdtemp(prefix="kestav-release-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write(self, name, content, mode=None):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def assertFails(self, result, *texts, code=1):
        self.assertEqual(result.returncode, code, result.stdout + result.stderr)
        for text in texts:
            self.assertIn(text, result.stderr)


class Signatures(ToolTestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="kestav-release-keys-")
        cls.pub, cls.key = make_key_pair(cls.keys, "maker")
        cls.other_pub, cls.other_key = make_key_pair(cls.keys, "other")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def setUp(self):
        super().setUp()
        self.archive = self.write("release.zip", os.urandom(100_000))

    def test_our_signatures_verify_with_minisign(self):
        for legacy in (False, True):
            with self.subTest(legacy=legacy):
                result = tool("sign", self.archive, "-s", self.key, "-t", "KESTAV 1.2.0", "--force",
                              *(["--legacy"] if legacy else []))
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(self.archive + ".minisig", "rb") as f:
                    signature_file = f.read()
                # stdout is the manifest's signature text: base64 of the whole signature file
                self.assertEqual(result.stdout.strip(), base64.b64encode(signature_file).decode())
                checked = run("minisign", "-V", "-p", self.pub, "-m", self.archive)
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertIn("Trusted comment: KESTAV 1.2.0", checked.stdout)
                # -H accepts only the prehashed form: the default is prehashed, --legacy is not
                prehashed_only = run("minisign", "-V", "-H", "-p", self.pub, "-m", self.archive)
                self.assertEqual(prehashed_only.returncode != 0, legacy, prehashed_only.stderr)

    def test_the_default_trusted_comment_names_the_file(self):
        self.assertEqual(tool("sign", self.archive, "-s", self.key).returncode, 0)
        checked = run("minisign", "-V", "-p", self.pub, "-m", self.archive)
        self.assertRegex(checked.stdout, r"Trusted comment: timestamp:\d+\tfile:release\.zip\thashed")

    def test_the_version_statement_follows_minisign_s_own_fields(self):
        cases = [([], r"timestamp:\d+\tfile:release\.zip\thashed\tversion:1\.2\.0\tplatform:windows-x86_64"),
                 (["-t", "KESTAV 1.2.0"], r"KESTAV 1\.2\.0\tversion:1\.2\.0\tplatform:windows-x86_64")]
        for extra, comment in cases:
            with self.subTest(extra=extra):
                result = tool("sign", self.archive, "-s", self.key, "--version", "v1.2.0", "--platform",
                              "windows-x86_64", "--force", *extra)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("stating version 1.2.0 for windows-x86_64", result.stderr)
                checked = run("minisign", "-V", "-p", self.pub, "-m", self.archive)
                self.assertEqual(checked.returncode, 0, checked.stderr)
                self.assertRegex(checked.stdout, "Trusted comment: " + comment + "\n")
        unstated = tool("sign", self.archive, "-s", self.key, "--force")
        self.assertIn("stating no version", unstated.stderr)
        bad = [(["--version", "1.2.0"], "--version and --platform go together"),
               (["--platform", "linux-x86_64"], "--version and --platform go together"),
               (["--version", "1.2", "--platform", "linux-x86_64"], "--version 1.2 is not a semantic version"),
               (["--version", "1.2.0", "--platform", "win64"], "--platform win64: the shell looks up target-arch"),
               (["--version", "1.2.0", "--platform", "linux-x86_64", "-t", "a\tversion:1.1.0"],
                "the trusted comment states a version or platform already")]
        for args, text in bad:
            with self.subTest(text=text):
                self.assertFails(tool("sign", self.archive, "-s", self.key, "-x", self.path("s"), *args), text,
                                 code=2)
        self.assertFalse(os.path.exists(self.path("s")))

    def test_minisign_signatures_verify_with_the_tool(self):
        for flags in ([], ["-l"]):
            with self.subTest(flags=flags):
                signed = run("minisign", "-S", *flags, "-s", self.key, "-m", self.archive, "-t", "from minisign")
                self.assertEqual(signed.returncode, 0, signed.stderr)
                result = tool("verify", self.archive, "--pubkey", self.pub, "--target", "linux",
                              "--executable", "x")
                # the signature is good; the random bytes are no ZIP archive, in the shell's own words
                self.assertFails(result, "Host API error: ")
                self.assertNotIn("signature error", result.stderr)

    def test_verify_speaks_with_the_shell_s_texts(self):
        self.assertEqual(run("minisign", "-S", "-s", self.key, "-m", self.archive).returncode, 0)
        with open(self.archive + ".minisig") as f:
            lines = f.read().split("\n")
        tampered_comment = "\n".join(lines[:2] + [lines[2] + "!"] + lines[3:])
        with open(self.archive, "rb") as f:
            tampered_archive = bytearray(f.read())
        tampered_archive[500] ^= 1
        self.write("tampered.zip", bytes(tampered_archive))
        self.write("tampered.zip.minisig", "\n".join(lines).encode())
        self.write("comment.minisig", tampered_comment.encode())
        self.write("bad-base64.txt", b"not base64!")
        cases = [
            (["verify", self.archive, "--pubkey", self.other_pub], "Verify signature error: UnexpectedKeyId"),
            (["verify", self.path("tampered.zip"), "--pubkey", self.pub], "Verify signature error: InvalidSignature"),
            (["verify", self.archive, "-x", self.path("comment.minisig"), "--pubkey", self.pub],
             "Verify signature error: InvalidSignature"),
            (["verify", self.archive, "-x", self.path("bad-base64.txt"), "--pubkey", self.pub],
             "Signature decoding error: Invalid byte 32, offset 3."),
        ]
        for args, text in cases:
            with self.subTest(text=text, args=args[1]):
                self.assertFails(tool(*args), "the shell would refuse this archive: " + text)

    def test_the_public_key_may_be_the_base64_text_the_shell_is_built_with(self):
        self.assertEqual(run("minisign", "-S", "-s", self.key, "-m", self.archive).returncode, 0)
        with open(self.pub, "rb") as f:
            self.write("pubkey.txt", base64.b64encode(f.read()) + b"\n")
        result = tool("verify", self.archive, "--pubkey", self.path("pubkey.txt"))
        self.assertNotIn("signature error", result.stderr)
        self.assertIn("Host API error", result.stderr)

    def test_sign_refuses_bad_inputs(self):
        self.write("release.zip.minisig", b"kept")
        cases = [
            (["sign", self.path("missing.zip"), "-s", self.key, "-x", self.path("s")], "cannot read", 1),
            (["sign", self.archive, "-s", self.path("missing.key"), "-x", self.path("s")], "missing.key", 1),
            (["sign", self.archive, "-s", self.pub, "-x", self.path("s")], "is a public key", 1),
            (["sign", self.archive, "-s", self.archive, "-x", self.path("s")], "is not a minisign secret key", 1),
            (["sign", self.archive, "-s", self.key, "-p", self.other_pub, "-x", self.path("s")],
             "does not match", 1),
            (["sign", self.archive, "-s", self.key, "-t", "two\nlines", "-x", self.path("s")], "single line", 1),
            (["sign", self.archive, "-s", self.key], "exists already; --force replaces it", 1),
            (["sign", self.archive], "-s SECRET.key is required", 2),
            (["sign", self.archive, "-s", self.key, "--bogus"], "unknown option --bogus", 2),
        ]
        for args, text, code in cases:
            with self.subTest(text=text):
                self.assertFails(tool(*args), text, code=code)
        with open(self.archive + ".minisig", "rb") as f:
            self.assertEqual(f.read(), b"kept")
        self.assertFalse(os.path.exists(self.path("s")))
        # The matching public key is accepted.
        ok = tool("sign", self.archive, "-s", self.key, "-p", self.pub, "--force")
        self.assertEqual(ok.returncode, 0, ok.stderr)


class PasswordProtectedKeys(ToolTestCase):
    """Each derivation of a protected minisign key costs a second and 1 GiB: few cases."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="kestav-release-keys-")
        if os.path.exists(TOOL):
            cls.pub, cls.key = make_key_pair(cls.keys, "protected", PASSWORD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def setUp(self):
        super().setUp()
        self.archive = self.write("release.zip", b"release bytes")

    def test_password_from_the_environment_and_wrong_ones(self):
        env = dict(os.environ, RELEASE_KEY_PASSWORD=PASSWORD)
        good = tool("sign", self.archive, "-s", self.key, "--password-env", "RELEASE_KEY_PASSWORD", env=env)
        self.assertEqual(good.returncode, 0, good.stderr)
        self.assertEqual(run("minisign", "-V", "-p", self.pub, "-m", self.archive).returncode, 0)

        env["RELEASE_KEY_PASSWORD"] = "wrong"
        self.assertFails(tool("sign", self.archive, "-s", self.key, "--password-env", "RELEASE_KEY_PASSWORD",
                              "-x", self.path("x.minisig"), env=env), "wrong password for " + self.key)
        env.pop("RELEASE_KEY_PASSWORD")
        self.assertFails(tool("sign", self.archive, "-s", self.key, "--password-env", "RELEASE_KEY_PASSWORD",
                              "-x", self.path("x.minisig"), env=env), "RELEASE_KEY_PASSWORD is not set")
        # Without a terminal and without a variable there is nobody to ask.
        self.assertFails(tool("sign", self.archive, "-s", self.key, "-x", self.path("x.minisig"), new_session=True),
                         "--password-env")
        self.assertFalse(os.path.exists(self.path("x.minisig")))

    def test_password_asked_on_the_terminal(self):
        pid, terminal = pty.fork()
        if pid == 0:
            os.execv(TOOL, [TOOL, "sign", self.archive, "-s", self.key])
        deadline = time.monotonic() + 120

        def read():
            if not select.select([terminal], [], [], max(0, deadline - time.monotonic()))[0]:
                os.kill(pid, signal.SIGKILL)
                self.fail(f"the tool went quiet: {transcript!r}")
            try:
                return os.read(terminal, 1024)
            except OSError:  # the tool has ended and closed the terminal
                return b""

        transcript = b""
        while b"Password for" not in transcript:
            transcript += read()
        os.write(terminal, PASSWORD.encode() + b"\n")
        while chunk := read():
            transcript += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, transcript)
        self.assertNotIn(PASSWORD.encode(), transcript)  # not echoed
        self.assertEqual(run("minisign", "-V", "-p", self.pub, "-m", self.archive).returncode, 0)


class Archives(ToolTestCase):
    def pack(self, folder, *args):
        return tool("pack", self.path(folder), "-o", self.path(folder + ".zip"), *args)

    def test_linux_archive_carries_the_program_and_its_folder_tree(self):
        program = b"\x7fELF new program"
        self.write("linux/kestav-admin", program, mode=0o755)
        self.write("linux/docs/notes.txt", b"notes")
        os.makedirs(self.path("linux", "empty"))
        result = self.pack("linux", "--target", "linux")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("replaces the running kestav-admin", result.stderr)
        with zipfile.ZipFile(self.path("linux.zip")) as archive:
            self.assertEqual(archive.namelist(), ["docs/", "docs/notes.txt", "empty/", "kestav-admin"])
            self.assertEqual(archive.read("kestav-admin"), program)
            info = archive.getinfo("kestav-admin")
            self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)
            self.assertEqual(stat.S_IMODE(info.external_attr >> 16), 0o755)
        self.assertFails(self.pack("linux", "--target", "linux"), "exists already")
        self.assertEqual(self.pack("linux", "--target", "linux", "--force").returncode, 0)

    def test_a_linux_archive_may_serve_both_kinds_of_installation(self):
        self.write("both/kestav-admin", b"elf", mode=0o755)
        self.write("both/kestav-admin_1.2.0_amd64.deb", b"deb")
        self.write("deb/kestav-admin_1.2.0_amd64.deb", b"deb")
        for folder, texts in (("both", ["replaces the running kestav-admin", "and installs kestav-admin_1.2.0_amd64.deb"
                                        " with apt-get through pkexec where it was installed from its package"]),
                              ("deb", ["installs kestav-admin_1.2.0_amd64.deb with apt-get",
                                       "one installed by hand would install nothing"])):
            result = self.pack(folder, "--target", "linux")
            self.assertEqual(result.returncode, 0, result.stderr)
            for text in texts:
                self.assertIn(text, result.stderr)

    def test_windows_archive_holds_one_installer(self):
        self.write("windows/kestav-admin-1.2.0.msi", b"msi")
        result = self.pack("windows", "--target", "windows")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("runs kestav-admin-1.2.0.msi with Windows Installer", result.stderr)

    def test_archives_the_shell_would_not_install_are_not_written(self):
        self.write("upper/SETUP.MSI", b"msi")
        self.write("two/a.msi", b"msi")
        self.write("two/b.exe", b"exe")
        self.write("deep/sub/setup.msi", b"msi")
        self.write("named/other-program", b"elf")
        self.write("linked/kestav-admin", b"elf")
        os.symlink("kestav-admin", self.path("linked", "link"))
        self.write("odd/kestav-admin", b"elf")
        self.write("odd/a\\b", b"backslash")
        self.write("debs/a.deb", b"deb")
        self.write("debs/b.deb", b"deb")
        cases = [
            ("upper", "windows", "the shell compares the extension in lower case"),
            ("two", "windows", "more than one installer"),
            ("deep", "windows", "holds no installer at its top level"),
            ("named", "linux", "neither a file named kestav-admin nor a .deb package at its top level"),
            ("upper", "linux", "a Windows installer is packed with --target windows"),
            ("debs", "linux", "more than one .deb package (a.deb, b.deb)"),
            ("linked", "linux", "links cannot go into an update archive"),
            ("odd", "linux", "a backslash in a name"),
            ("missing", "linux", "is not a folder"),
        ]
        for folder, target, text in cases:
            with self.subTest(folder=folder):
                self.assertFails(self.pack(folder, "--target", target), text)
                self.assertFalse(os.path.exists(self.path(folder + ".zip")))

    def test_verify_names_what_the_shell_would_install(self):
        pub, key = make_key_pair(self.folder, "maker")
        self.write("linux/kestav-admin", b"elf", mode=0o755)
        self.assertEqual(self.pack("linux", "--target", "linux").returncode, 0)
        self.assertEqual(tool("sign", self.path("linux.zip"), "-s", key).returncode, 0)
        result = tool("verify", self.path("linux.zip"), "--pubkey", pub, "--target", "linux")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("good signature, stating no version; the shell replaces the running kestav-admin", result.stdout)
        self.assertEqual(tool("sign", self.path("linux.zip"), "-s", key, "--version", "1.2.0", "--platform",
                              "linux-x86_64", "--force").returncode, 0)
        stated = tool("verify", self.path("linux.zip"), "--pubkey", pub, "--target", "linux")
        self.assertIn("good signature, stating version 1.2.0 for linux-x86_64; the shell", stated.stdout)
        self.assertFails(tool("verify", self.path("linux.zip"), "--pubkey", pub, "--target", "windows"),
                         "holds no installer")


class Manifests(ToolTestCase):
    def setUp(self):
        super().setUp()
        pub, key = make_key_pair(self.folder, "maker")
        self.archive = self.write("release.zip", b"archive")
        self.assertEqual(tool("sign", self.archive, "-s", key).returncode, 0)
        self.signature = self.archive + ".minisig"
        with open(self.signature, "rb") as f:
            self.signature_text = base64.b64encode(f.read()).decode()

    def manifest(self, *args):
        result = tool("manifest", *args, "-o", self.path("latest.json"), "--force")
        if result.returncode == 0:
            with open(self.path("latest.json"), encoding="utf-8") as f:
                return result, json.load(f)
        return result, None

    def test_flat_form(self):
        result, manifest = self.manifest("--version", "v1.2.0", "--url", "https://example.com/release.zip",
                                         "--signature", self.signature, "--notes", "Schnellerer Start, 更快",
                                         "--pub-date", "2024-05-01T10:00:00+08:00")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(manifest, {"version": "1.2.0", "notes": "Schnellerer Start, 更快",
                                    "pub_date": "2024-05-01T10:00:00+08:00",
                                    "url": "https://example.com/release.zip", "signature": self.signature_text})

    def test_platform_map_form(self):
        self.write("signature.txt", self.signature_text.encode() + b"\n")
        self.write("notes.txt", "Zeile eins\nzweite Zeile\n".encode())
        result, manifest = self.manifest(
            "--version", "1.2.0",
            "--platform", "windows-x86_64", "--url", "https://example.com/a.zip", "--signature", self.signature,
            "--with-elevated-task",
            "--platform", "linux-aarch64", "--url", "https://example.com/b.zip",
            "--signature", self.path("signature.txt"), "--notes-file", self.path("notes.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(manifest.pop("pub_date"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(manifest, {"version": "1.2.0", "notes": "Zeile eins\nzweite Zeile", "platforms": {
            "windows-x86_64": {"url": "https://example.com/a.zip", "signature": self.signature_text,
                               "with_elevated_task": True},
            "linux-aarch64": {"url": "https://example.com/b.zip", "signature": self.signature_text}}})

    def test_bad_manifests_are_not_written(self):
        good = ["--url", "https://example.com/a.zip", "--signature", self.signature]
        cases = [
            (["--version", "1.2"] + good, "--version 1.2 is not a semantic version"),
            (["--version", "1.2.0", "--pub-date", "2024-05-01"] + good, "is not an RFC 3339 date-time"),
            (["--version", "1.2.0", "--url", "example.com/a.zip", "--signature", self.signature],
             "is not an absolute URL"),
            (["--version", "1.2.0", "--url", "file:///tmp/a.zip", "--signature", self.signature],
             "https or http only"),
            (["--version", "1.2.0", "--platform", "windows-x64"] + good, "the shell looks up target-arch"),
            (["--version", "1.2.0", "--platform", "linux-x86_64"] + good + ["--platform", "linux-x86_64"] + good,
             "--platform linux-x86_64 is given twice"),
            (["--version", "1.2.0", "--platform", "linux-x86_64", "--url", "https://example.com/a.zip"],
             "--signature is missing for --platform linux-x86_64"),
            (["--version", "1.2.0"] + good + ["--platform", "linux-x86_64"] + good, "give either one --url"),
            (["--version", "1.2.0", "--url", "https://example.com/a.zip", "--signature", self.path("none")],
             "cannot read"),
            (["--version", "1.2.0", "--url", "https://example.com/a.zip", "--signature", self.archive],
             "Signature decoding error"),
        ]
        for args, text in cases:
            with self.subTest(text=text):
                result, manifest = self.manifest(*args)
                self.assertFails(result, text)
                self.assertFalse(os.path.exists(self.path("latest.json")))

    def test_an_existing_manifest_is_kept_without_force(self):
        self.write("latest.json", b"{}")
        result = tool("manifest", "--version", "1.2.0", "--url", "https://example.com/a.zip", "--signature",
                      self.signature, "-o", self.path("latest.json"))
        self.assertFails(result, "exists already")
        with open(self.path("latest.json"), "rb") as f:
            self.assertEqual(f.read(), b"{}")


def minimal_program():
    """The smallest PE32+ program Windows would load: headers and one code section (ret)."""
    dos = b"MZ" + bytes(0x3a) + struct.pack("<I", 0x40)
    coff = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x22)
    optional = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", 0x20B, 14, 0, 0x200, 0, 0, 0x1000, 0x1000,
                           0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0, 0x2000, 0x200, 0, 2, 0x8160,
                           0x100000, 0x1000, 0x100000, 0x1000, 0, 16) + bytes(16 * 8)
    section = b".text\0\0\0" + struct.pack("<IIIIIIHHI", 0x10, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0x60000020)
    headers = dos + b"PE\0\0" + coff + optional + section
    return headers + bytes(0x200 - len(headers)) + b"\xc3" + bytes(0x1ff)


def version_node(key, value=b"", text=False, children=b""):
    """One node of a version resource: its length, value length and type, key, value, children."""
    data = key.encode("utf-16-le") + b"\0\0"
    data += b"\0" * ((-(6 + len(data))) % 4)
    data += value
    if children:
        data += b"\0" * ((-(6 + len(data))) % 4) + children
    node = struct.pack("<HHH", 6 + len(data), len(value) // 2 if text else len(value), int(text)) + data
    return node + b"\0" * ((-len(node)) % 4)


def version_resource(version):
    """What windres makes of the shell's resource script: the fixed part (major, minor, patch,
    0) and the FileVersion and ProductVersion strings."""
    numbers = [int(n) for n in version.split("-")[0].split("+")[0].split(".")] + [0]
    most, least = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, most, least, most, least, 0x3F, 0, 0x40004, 1, 0, 0, 0)
    strings = b"".join(version_node(name, (version + "\0").encode("utf-16-le"), text=True)
                       for name in ("FileVersion", "ProductVersion"))
    table = version_node("000004b0", text=True, children=strings)
    translation = version_node("Translation", struct.pack("<HH", 0, 0x4B0))
    return version_node("VS_VERSION_INFO", fixed, children=version_node("StringFileInfo", text=True, children=table) +
                        version_node("VarFileInfo", text=True, children=translation))


def windows_program(version, data):
    """A PE32+ program: a code section (ret, then `data`) and a resource section holding a
    version resource of `version`."""
    def aligned(size, to):
        return -(-size // to) * to
    code = (b"\xc3" + data).ljust(aligned(1 + len(data), 0x200), b"\0")
    rsrc_rva = 0x1000 + aligned(len(code), 0x1000)
    resource = version_resource(version)
    # The directory tree: type 16 (version) -> name 1 -> language 0 -> the data entry at 72.
    tree = b""
    for level, name in enumerate((16, 1)):
        tree += struct.pack("<IIHHHHII", 0, 0, 0, 0, 0, 1, name, 0x80000000 | 24 * (level + 1))
    tree += struct.pack("<IIHHHHII", 0, 0, 0, 0, 0, 1, 0, 72) + struct.pack("<IIII", rsrc_rva + 88, len(resource), 0, 0)
    rsrc = (tree + resource).ljust(aligned(len(tree) + len(resource), 0x200), b"\0")
    dos = b"MZ" + bytes(0x3a) + struct.pack("<I", 0x40)
    coff = struct.pack("<HHIIIHH", 0x8664, 2, 0, 0, 0, 240, 0x22)
    directories = bytearray(16 * 8)
    directories[16:24] = struct.pack("<II", rsrc_rva, len(tree) + len(resource))
    optional = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", 0x20B, 14, 0, len(code), len(rsrc), 0, 0x1000, 0x1000,
                           0x140000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0, rsrc_rva + aligned(len(rsrc), 0x1000),
                           0x200, 0, 2, 0x8160, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16) + bytes(directories)
    sections = (b".text\0\0\0" + struct.pack("<IIIIIIHHI", len(code), 0x1000, len(code), 0x200, 0, 0, 0, 0, 0x60000020)
                + b".rsrc\0\0\0" + struct.pack("<IIIIIIHHI", len(rsrc), rsrc_rva, len(rsrc), 0x200 + len(code), 0, 0,
                                                0, 0, 0x40000040))
    return (dos + b"PE\0\0" + coff + optional + sections).ljust(0x200, b"\0") + code + rsrc


WXS = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Signed" Language="1033" Version="$(var.Version)" Manufacturer="Test"
           UpgradeCode="0D5A1C7E-2B4F-4E3A-9C61-7F8E2D3B4A50">
    <Package Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="p.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFiles64Folder">
      <Directory Id="INSTALLFOLDER" Name="Signed">
        <Component Id="Program" Guid="5E2C9A41-7B3D-4F60-8A1E-2C4D6B8F0A13" Win64="yes">
          <File Id="Program" Name="$(var.Name)" Source="$(var.Name)" KeyPath="yes"/>
        </Component>
        <Component Id="Task" Guid="6A1D3B52-8C4E-4071-9B2F-3D5E7C9A1B24" Win64="yes">
          <File Id="Task" Name="kestav-admin-update.exe" Source="kestav-admin-update.exe" KeyPath="yes"/>
        </Component></Directory></Directory></Directory>
    <Feature Id="All" Level="1"><ComponentRef Id="Program"/><ComponentRef Id="Task"/></Feature>
  </Product>
</Wix>
"""


def build_package(folder, program, version="1.0.0"):
    """A Windows Installer package of `version` that installs `program` and the elevated
    task's program kestav-admin-update.exe (files in `folder`; the task's a copy of `program`
    unless there is one)."""
    task = os.path.join(folder, "kestav-admin-update.exe")
    if not os.path.exists(task):
        shutil.copy(program, task)
    with open(os.path.join(folder, "package.wxs"), "w") as f:
        f.write(WXS)
    output = os.path.join(folder, "package.msi")
    built = subprocess.run(["wixl", "-a", "x64", "-D", "Version=" + version, "-D", "Name=" + os.path.basename(program),
                            "-o", output, "package.wxs"], cwd=folder, capture_output=True, text=True)
    if built.returncode != 0:
        raise RuntimeError(built.stderr)
    return output


def make_certificate(folder):
    """A throw-away code-signing certificate: (its PEM, a PKCS#12 file with its key)."""
    cert, key, p12 = (os.path.join(folder, name) for name in ("cert.pem", "key.pem", "publisher.p12"))
    for command in (["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                     "-subj", "/CN=KESTAV test publisher", "-addext", "extendedKeyUsage=codeSigning",
                     "-keyout", key, "-out", cert],
                    ["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                     "-passout", "pass:" + PASSWORD]):
        result = run(*command)
        if result.returncode != 0:
            raise RuntimeError(result.stderr)
    return cert, p12


class WindowsSignatures(ToolTestCase):
    """Authenticode signatures from a throw-away certificate, checked by osslsigncode itself."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("osslsigncode"):
            raise unittest.SkipTest("osslsigncode is not installed (scripts/bootstrap)")
        cls.keys = tempfile.mkdtemp(prefix="kestav-release-cert-")
        cls.cert, cls.p12 = make_certificate(cls.keys)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def files(self):
        """A program and a package holding it, both unsigned."""
        program = self.write("program.exe", minimal_program())
        if not shutil.which("wixl"):
            return [program]
        return [program, build_package(self.folder, program)]

    def verifies(self, path):
        return run("osslsigncode", "verify", "-in", path, "-CAfile", self.cert).returncode == 0

    def test_signs_programs_and_packages_with_the_password_from_the_environment_or_a_file(self):
        password_file = self.write("password.txt", (PASSWORD + "\n").encode(), mode=0o600)
        for path in self.files():
            self.assertFalse(self.verifies(path), "signed before")
            for how in (["--password-env", "P12_PASSWORD"], ["--password-file", password_file]):
                with self.subTest(file=os.path.basename(path), password=how[0]):
                    result = tool("sign-windows", path, "--pkcs12", self.p12, *how, "--description", "KESTAV",
                                  env=dict(os.environ, P12_PASSWORD=PASSWORD))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("/CN=KESTAV test publisher", result.stderr)
                    self.assertTrue(self.verifies(path), "osslsigncode does not verify the signature")
                    # Signed again, the signature is replaced, not nested.
                    listed = run("osslsigncode", "verify", "-in", path, "-CAfile", self.cert).stdout
                    self.assertIn("Number of verified signatures: 1", listed)
        if not shutil.which("wixl"):
            self.skipTest("wixl is not installed: only the program was signed")

    def test_a_failure_leaves_the_file_as_it_was(self):
        program = self.write("program.exe", minimal_program())
        text = self.write("notes.exe", b"not a program")
        cases = [(program, PASSWORD + " but wrong", "Mac verify error"),
                 (text, PASSWORD, "osslsigncode could not sign")]
        for path, password, message in cases:
            with self.subTest(file=os.path.basename(path), message=message):
                with open(path, "rb") as f:
                    before = f.read()
                result = tool("sign-windows", path, "--pkcs12", self.p12, "--password-env", "P12_PASSWORD",
                              env=dict(os.environ, P12_PASSWORD=password))
                self.assertFails(result, message)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(sorted(os.listdir(self.folder)), sorted(["program.exe", "notes.exe"]))

    def test_the_password_never_reaches_a_command_line(self):
        # The programs the tool starts are visible to every user in /proc; the password goes
        # to them on standard input. A stand-in osslsigncode on PATH records its command line.
        bin_folder = os.path.join(self.folder, "bin")
        os.makedirs(bin_folder)
        log = self.path("command-lines.txt")
        for name in ("osslsigncode", "openssl"):
            real = shutil.which(name)
            self.write(os.path.join("bin", name), f'#!/bin/sh\necho "$@" >> {log}\nexec {real} "$@"\n'.encode(),
                       mode=0o755)
        program = self.write("program.exe", minimal_program())
        result = tool("sign-windows", program, "--pkcs12", self.p12, "--password-env", "P12_PASSWORD",
                      env=dict(os.environ, P12_PASSWORD=PASSWORD, PATH=bin_folder + ":" + os.environ["PATH"]))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as f:
            lines = f.read()
        self.assertIn("sign", lines)
        self.assertNotIn(PASSWORD, lines)


RECORD = ("\n[kestav deployment record]\nappOrigin=https://console.example/\nupdater.pubkey={pubkey}\n"
          "updater.requireSignedVersion={require}\nversion={version}\n[end of kestav deployment record]\n")


def public_key_text(pub):
    with open(pub, "rb") as f:
        return base64.b64encode(f.read()).decode()


class ReleaseGate(ToolTestCase):
    """`kestav-release check` against one table of broken releases, each refused with its
    line, and the good release beside them. The shells are files that carry the record a
    build writes (a real build's is checked below) and, for Windows, a version resource."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp(prefix="kestav-release-gate-")
        cls.pub, cls.key = make_key_pair(cls.keys, "maker")
        cls.other_pub, cls.other_key = make_key_pair(cls.keys, "other")
        cls.windows = all(shutil.which(t) for t in ("wixl", "msiinfo", "msiextract", "exiftool", "osslsigncode"))
        if cls.windows:
            cls.cert, cls.p12 = make_certificate(cls.keys)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys, True)

    def shell(self, name, version="1.2.0", pubkey=None, require="no", windows=False, resource=None, record=True):
        """A shell's program: the record with the maker's key unless `pubkey` names another."""
        data = RECORD.format(pubkey=public_key_text(self.pub) if pubkey is None else pubkey, require=require,
                             version=version).encode() if record else b"no record"
        content = windows_program(resource or version, data) if windows else b"\x7fELF" + bytes(64) + data
        return self.write(name, content, mode=0o755)

    def windows_release(self, folder, exe_version="1.2.0", msi_version="1.2.0", sign_exe=True, sign_msi=True,
                        package_key="maker", task_pubkey=None, sign_task=True):
        """The release folder of a Windows release: the package holding the signed shell and
        the task's program (with the key `task_pubkey`, by default the maker's), and beside it
        the package's own signature by `package_key` ("maker", "other" or None)."""
        stage = os.path.join(self.folder, folder + "-stage")
        os.makedirs(stage)
        exe = self.shell(os.path.join(folder + "-stage", "kestav-admin.exe"), windows=True, resource=exe_version)
        task = self.shell(os.path.join(folder + "-stage", "kestav-admin-update.exe"), windows=True,
                          resource=exe_version, pubkey=task_pubkey)
        env = dict(os.environ, P12_PASSWORD=PASSWORD)
        for program in ([exe] if sign_exe else []) + ([task] if sign_task else []):
            self.assertEqual(tool("sign-windows", program, "--pkcs12", self.p12, "--password-env", "P12_PASSWORD",
                                  env=env).returncode, 0)
        package = build_package(stage, exe, msi_version)
        if sign_msi:
            self.assertEqual(tool("sign-windows", package, "--pkcs12", self.p12, "--password-env", "P12_PASSWORD",
                                  env=env).returncode, 0)
        os.makedirs(self.path(folder))
        released = self.path(folder, f"kestav-admin-{msi_version}-x64.msi")
        shutil.move(package, released)
        if package_key:
            key = self.key if package_key == "maker" else self.other_key
            signed = tool("sign", released, "-s", key, "--version", msi_version, "--platform", "windows-x86_64")
            self.assertEqual(signed.returncode, 0, signed.stderr)

    def deb(self, name, program, version="1.2.0", package="kestav-admin"):
        """A .deb of `package` at `version` that installs `program` as usr/bin/kestav-admin."""
        root = self.path(name + "-deb")
        os.makedirs(os.path.join(root, "DEBIAN"))
        os.makedirs(os.path.join(root, "usr", "bin"))
        shutil.copy(program, os.path.join(root, "usr", "bin", "kestav-admin"))
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write(f"Package: {package}\nVersion: {version}\nArchitecture: amd64\nMaintainer: KESTAV <p@k.invalid>\n"
                    "Description: the shell\n")
        deb = self.path(f"{package}_{version}_amd64.deb")
        built = run("dpkg-deb", "--root-owner-group", "--build", root, deb)
        self.assertEqual(built.returncode, 0, built.stderr)
        return deb

    def publish(self, name, platform="linux-x86_64", version="1.2.0", program=None, key=None, statement="same",
                other_entries=(), deb=None, elevated=False, **windows):
        """Packs, signs and describes a release as the README does; gives (archive, manifest)."""
        folder = name + "-release"
        if platform.startswith("windows"):
            self.windows_release(folder, **windows)
        else:
            os.makedirs(self.path(folder))
            if program is not False:
                shutil.copy(program or self.shell(name + "-shell"), self.path(folder, "kestav-admin"))
            if deb:
                shutil.copy(deb, self.path(folder))
        archive = self.path(name + ".zip")
        self.assertEqual(tool("pack", self.path(folder), "-o", archive, "--target", platform.split("-")[0]).returncode, 0)
        if statement == "same":
            statement = (version, platform)
        stated = ["--version", statement[0], "--platform", statement[1]] if statement else []
        signed = tool("sign", archive, "-s", key or self.key, *stated)
        self.assertEqual(signed.returncode, 0, signed.stderr)
        entries = ["--platform", platform, "--url", "https://example.com/" + name + ".zip", "--signature",
                   archive + ".minisig"] + (["--with-elevated-task"] if elevated else [])
        for other, signature in other_entries:
            entries += ["--platform", other, "--url", "https://example.com/other.zip", "--signature", signature]
        manifest = self.path(name + ".json")
        written = tool("manifest", "--version", version, *entries, "-o", manifest)
        self.assertEqual(written.returncode, 0, written.stderr)
        return archive, manifest

    def edited(self, manifest, name, edit):
        """A copy of `manifest` changed by `edit(platforms)`, as a server could serve it."""
        with open(manifest) as f:
            value = json.load(f)
        edit(value["platforms"])
        path = self.path(name + ".json")
        with open(path, "w") as f:
            json.dump(value, f)
        return path

    def signature_text(self, path):
        with open(path, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def check(self, archive, manifest, *args):
        return tool("check", archive, "--manifest", manifest, *args)

    def assertRefused(self, cases):
        for name, (archive, manifest), args, text in cases:
            with self.subTest(name):
                result = self.check(archive, manifest, *args)
                self.assertFails(result, "kestav-release: refused: ", text)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)

    def test_the_good_linux_release_passes_and_broken_ones_are_refused_each_with_its_line(self):
        good = self.publish("good")
        result = self.check(*good)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("each signature states version 1.2.0 and its own platform", result.stdout)
        self.assertTrue(result.stdout.endswith("the release may be published\n"), result.stdout)
        # The program and the package, each checked.
        both = self.check(*self.publish("both", deb=self.deb("both", self.shell("both-shell"))))
        self.assertEqual(both.returncode, 0, both.stderr)
        self.assertIn("versions: the manifest, the statement, the package and kestav-admin in "
                      "kestav-admin_1.2.0_amd64.deb agree on 1.2.0", both.stdout)
        # A shipped shell of the maker's key and an older version takes it, also one that
        # requires the statement.
        shipped = self.check(*good, "--shipped", self.shell("shipped-old", "1.1.0", require="yes"))
        self.assertEqual(shipped.returncode, 0, shipped.stderr)

        archive, manifest = good
        self.publish("old", version="1.1.0", program=self.shell("old-shell", version="1.1.0"))
        old_signature = self.signature_text(self.path("old.zip.minisig"))
        self.assertRefused([
            ("signed with another key", self.publish("other-key", key=self.other_key), [],
             "kestav-admin would refuse it: Verify signature error: UnexpectedKeyId (signed with key "),
            ("a shell built without a key", self.publish("keyless", program=self.shell("keyless", pubkey="")), [],
             "kestav-admin was built without an update key (KESTAV_UPDATER_PUBKEY)"),
            ("a program that is no shell", self.publish("no-shell", program=self.shell("plain", record=False)), [],
             "carries no deployment record: it is no build of the shell"),
            ("a program of another version",
             self.publish("old-program", program=self.shell("program-1.1", version="1.1.0")), [],
             "kestav-admin is version 1.1.0, the manifest offers 1.2.0"),
            ("signed for another version", self.publish("stale", statement=("1.1.0", "linux-x86_64")), [],
             "Verify signature error: the signed version 1.1.0 is not the offered version 1.2.0"),
            ("signed for another platform", self.publish("elsewhere", statement=("1.2.0", "linux-aarch64")), [],
             "Verify signature error: the signed platform linux-aarch64 is not this platform, linux-x86_64"),
            ("signed without a statement", self.publish("unstated", statement=None), [],
             "the signature states no version (kestav-release sign --version 1.2.0 --platform linux-x86_64)"),
            ("another entry carries this platform's signature",
             self.publish("neighbour", other_entries=[("windows-x86_64", archive + ".minisig")]),
             ["--platform", "linux-x86_64"], "the signature for windows-x86_64 in " + self.path("neighbour.json") +
             ": Verify signature error: the signed platform linux-x86_64 is not this platform, windows-x86_64"),
            ("several entries and no --platform", self.publish("several", other_entries=[
                ("windows-x86_64", archive + ".minisig")]), [], "has entries for several platforms: --platform"),
            ("an older release's signature in the manifest",
             (archive, self.edited(manifest, "replayed", lambda p: p["linux-x86_64"].update(signature=old_signature))),
             [], "kestav-admin would refuse it: Verify signature error: InvalidSignature"),
            ("an entry the shell cannot read",
             (archive, self.edited(manifest, "unreadable", lambda p: p.update({"linux-aarch64": {"signature": "c2ln"}}))),
             [], "the shell would refuse it: JSON error: missing field `url`"),
            ("a URL the shell does not download",
             (archive, self.edited(manifest, "ftp", lambda p: p["linux-x86_64"].update(url="ftp://example.com/a.zip"))),
             [], "the shell downloads over https or http only"),
            ("no entry for the platform", good, ["--platform", "linux-aarch64"],
             "the shell would say \"the platform `linux-aarch64` was not found on the response `platforms` object\""),
            ("a shipped shell of another key", good,
             ["--shipped", self.shell("shipped-other", "1.1.0", pubkey=public_key_text(self.other_pub))],
             "the shipped shell " + self.path("shipped-other") + " would refuse it: Verify signature error: "
             "UnexpectedKeyId"),
            ("a shipped shell as new as the release", good, ["--shipped", self.shell("shipped-new", "1.2.0")],
             "is version 1.2.0: it offers only releases newer than itself, not 1.2.0"),
            ("a .deb of another version",
             self.publish("deb-old", deb=self.deb("old", self.shell("deb-old-shell", "1.1.0"), version="1.1.0")), [],
             "kestav-admin_1.1.0_amd64.deb is kestav-admin 1.1.0: a packaged shell installs only kestav-admin 1.2.0"),
            ("a .deb of another package", self.publish("deb-other", deb=self.deb("other", self.shell("o"),
                                                                                 package="kestav-tools")), [],
             "kestav-tools_1.2.0_amd64.deb is kestav-tools 1.2.0"),
            ("a .deb whose shell has another key", self.publish("deb-key", program=False, deb=self.deb(
                "key", self.shell("deb-key-shell", pubkey=public_key_text(self.other_pub)))), [],
             "kestav-admin in kestav-admin_1.2.0_amd64.deb would refuse it: Verify signature error: UnexpectedKeyId"),
        ])
    def test_the_good_windows_release_passes_and_broken_ones_are_refused_each_with_its_line(self):
        if not self.windows:
            self.skipTest("wixl, msitools, exiftool or osslsigncode is not installed (scripts/bootstrap)")
        good = self.publish("good", platform="windows-x86_64")
        trusted = ["--ca-file", self.cert]
        result = self.check(*good, *trusted)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("its version resource) and the package's ProductVersion agree on 1.2.0", result.stdout)
        self.assertIn("Authenticode: kestav-admin.exe in kestav-admin-1.2.0-x64.msi and kestav-admin-1.2.0-x64.msi "
                      "verify (/CN=KESTAV test publisher)", result.stdout)
        program = "kestav-admin.exe in kestav-admin-1.2.0-x64.msi"
        self.assertRefused([
            ("the program signed after it was packaged", self.publish("late", "windows-x86_64", sign_exe=False),
             trusted, program + " carries no valid Authenticode signature (sign it with sign-windows before the "
                                "package is built): No signature found"),
            ("the task's program unsigned", self.publish("task-late", "windows-x86_64", sign_task=False), trusted,
             "kestav-admin-update.exe in kestav-admin-1.2.0-x64.msi carries no valid Authenticode signature (sign "
             "it with sign-windows before the package is built): No signature found"),
            ("the package unsigned", self.publish("unsigned", "windows-x86_64", sign_msi=False), trusted,
             "kestav-admin-1.2.0-x64.msi carries no valid Authenticode signature (sign it with sign-windows before "
             "it is packed)"),
            ("a publisher the system does not trust", good, [], program + " carries no valid Authenticode signature"),
            ("a version resource of another version", self.publish("resource", "windows-x86_64", exe_version="1.1.0"),
             trusted, program + "'s version resource says 1.1.0 (product 1.1.0), the manifest offers 1.2.0"),
            ("a package of another version", self.publish("package", "windows-x86_64", msi_version="1.1.0"), trusted,
             "kestav-admin-1.1.0-x64.msi has ProductVersion 1.1.0, the manifest offers 1.2.0 (Windows Installer "
             "compares 1.2.0)"),
            ("signed for Linux", self.publish("linux-signed", "windows-x86_64", statement=("1.2.0", "linux-x86_64")),
             trusted, "the signed platform linux-x86_64 is not this platform, windows-x86_64"),
            # The elevated task installs only a package whose own signature its key verifies.
            ("the package's signature missing, for the task",
             self.publish("task-unsigned", "windows-x86_64", elevated=True, package_key=None), trusted,
             "the manifest sends kestav-admin-1.2.0-x64.msi to the elevated task, which installs only a package "
             "signed beside it: the archive holds no kestav-admin-1.2.0-x64.msi.minisig (kestav-release sign "
             "kestav-admin-1.2.0-x64.msi -s SECRET.key before pack)"),
            ("the package signed with another key", self.publish("task-other", "windows-x86_64", package_key="other"),
             trusted, "kestav-admin-1.2.0-x64.msi.minisig: the elevated task would refuse kestav-admin-1.2.0-x64.msi: "
                      "Verify signature error: UnexpectedKeyId"),
            ("the task's program built with another key",
             self.publish("task-key", "windows-x86_64", task_pubkey=public_key_text(self.other_pub)), trusted,
             "kestav-admin-update.exe in kestav-admin-1.2.0-x64.msi verifies key "),
        ])
        self.assertIn("package signature: kestav-admin-1.2.0-x64.msi.minisig verifies with the key of the shell and "
                      "of its elevated task", result.stdout)
        # Without the task, a package without its own signature still passes, and is named.
        unsigned = self.check(*self.publish("no-task", "windows-x86_64", package_key=None), *trusted)
        self.assertEqual(unsigned.returncode, 0, unsigned.stderr)
        self.assertIn("package signature: none (kestav-admin-1.2.0-x64.msi.minisig); the elevated task would refuse",
                      unsigned.stdout)

    def test_the_url_must_serve_exactly_the_archive(self):
        archive, manifest = self.publish("served")
        with open(archive, "rb") as f:
            files = {"/served.zip": f.read(), "/other.zip": b"PK other bytes"}

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = files.get(self.path)
                self.send_response(200 if body else 404)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        base = f"http://127.0.0.1:{server.server_port}"
        env = dict(os.environ, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        served = tool("check", archive, "--manifest", manifest, "--url", base + "/served.zip", env=env)
        self.assertEqual(served.returncode, 0, served.stderr)
        self.assertIn(base + "/served.zip serves exactly " + archive, served.stdout)
        for path, text in (("/other.zip", "serves 14 bytes that are not " + archive),
                           ("/missing.zip", "cannot be downloaded as the shell downloads it: Network error: "
                                            "Download request failed with status: 404 Not Found")):
            with self.subTest(path):
                self.assertFails(tool("check", archive, "--manifest", manifest, "--url", base + path, env=env),
                                 "kestav-release: refused: " + base + path + " " + text)

    def test_the_record_of_a_real_build_is_read(self):
        shell, keys = os.environ.get("KESTAV_RELEASE_SHELL"), os.environ.get("KESTAV_E2E_KEYS")
        if not shell or not keys:
            self.skipTest("KESTAV_RELEASE_SHELL and KESTAV_E2E_KEYS do not name a built shell and its keys")
        version = os.environ["KESTAV_VERSION"]
        built = self.publish("built", version=version, program=shell, key=os.path.join(keys, "update.key"))
        result = self.check(*built, "--shipped", self.shell("shipped", "0.0.0",
                                                            pubkey=public_key_text(os.path.join(keys, "update.pub"))))
        self.assertEqual(result.returncode, 0, result.stderr)
        other = self.publish("built-other", version=version, program=shell)
        def key_id(pub):
            # minisign's comment drops leading zeros; the shell names all sixteen digits.
            with open(pub) as f:
                digits = f.readline().split()[-1]
            return f"{int(digits, 16):016X}"

        built_key, maker_key = key_id(os.path.join(keys, "update.pub")), key_id(self.pub)
        self.assertFails(self.check(*other), f"UnexpectedKeyId (signed with key {maker_key}, the shell verifies key "
                                             f"{built_key})")


class Help(ToolTestCase):
    def test_every_command_has_help(self):
        overview = tool("--help")
        self.assertEqual(overview.returncode, 0)
        for command in ("pack", "sign", "sign-windows", "manifest", "verify", "check"):
            self.assertIn(command, overview.stdout)
            for args in ([command, "--help"], ["help", command]):
                result = tool(*args)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(f"Usage: kestav-release {command}"), result.stdout)
        self.assertFails(tool("publish"), "unknown command publish", code=2)

    def test_the_typical_release_runs_as_printed(self):
        shell, keys = os.environ.get("KESTAV_RELEASE_SHELL"), os.environ.get("KESTAV_E2E_KEYS")
        if not shell or not keys:
            self.skipTest("KESTAV_RELEASE_SHELL and KESTAV_E2E_KEYS do not name a built shell and its keys")
        shutil.copy(os.path.join(keys, "update.key"), self.path("minisign.key"))
        shutil.copy(os.path.join(keys, "update.pub"), self.path("minisign.pub"))
        os.makedirs(self.path("release"))
        shutil.copy(shell, self.path("release", "kestav-admin"))
        # The indented block after its heading, its continued lines joined.
        lines = tool("--help").stdout.split("A typical release", 1)[1].replace("\\\n", "").split("\n")
        block = list(itertools.takewhile(lambda line: line.startswith("  "),
                                         itertools.dropwhile(lambda line: not line.startswith("  "), lines)))
        commands = [shlex.split(line) for line in block]
        self.assertEqual([words[1] for words in commands], ["pack", "sign", "manifest", "check"])
        for words in commands:
            result = subprocess.run([TOOL, *words[1:]], cwd=self.folder, capture_output=True, text=True, timeout=300)
            self.assertEqual(result.returncode, 0, f"{words}: {result.stderr}")
        self.assertTrue(result.stdout.endswith("the release may be published\n"), result.stdout)


if __name__ == "__main__":
    unittest.main()
