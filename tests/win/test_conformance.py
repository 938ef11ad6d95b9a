"""The Win32 conformance program (tests/win/conformance) under Wine: the backend's
window, DPI awareness, icon, posted tasks, task dialogs, processes, command lines,
file moves and drops, and the resources of the built shell."""
import unittest

import wine


class Conformance(wine.WineTestCase):
    # Room for the window at 150 %: 2160 x 1350 physical pixels and its frame.
    screen = "3840x2160x24"

    def run_conformance(self):
        program = self.place(wine.build_file("KESTAV_WIN_CONFORMANCE"))
        # The window's web view comes from the loader stand-in beside the program.
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll")
        shell = wine.build_file("KESTAV_WIN_SHELL")
        code, out, err = self.run_program(program, [wine.windows_path(shell)],
                                          env={"KESTAV_STANDIN_LOG": self.folder + "/standin.log"})
        failed = [line for line in out.splitlines() if line.startswith("FAIL")]
        self.assertEqual((code, failed), (0, []), out + err)
        self.assertIn("0 failed", out)
        # A child started without a console window still writes into the handles it is given.
        self.assertIn("uncaptured child: wrote to its parent's standard output", out)
        return out

    def test_the_backend_against_the_win32_api(self):
        self.assertIn("the client area is 1440 x 900 logical pixels: 1440 x 900", self.run_conformance())

    def test_at_150_percent(self):
        # Wine takes the system DPI from the prefix when a program starts.
        desktop = r"HKCU\Control Panel\Desktop"
        self.wine("reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")
        self.addCleanup(self.wine, "reg", "delete", desktop, "/v", "LogPixels", "/f")
        self.assertIn("the client area is 1440 x 900 logical pixels: 2160 x 1350", self.run_conformance())


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
