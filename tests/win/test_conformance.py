"""The Win32 backend's GoogleTest tests (tests/win/conformance) under Wine: the
backend's window, DPI awareness, icon, posted tasks, task dialogs, processes, command
lines, file moves and drops, and the resources of the built shell. This runner gives
them what they need around the program: a display, the loader stand-in beside it and
the system's scale."""
import unittest

import wine


class Conformance(wine.WineTestCase):
    # Room for the window at 150 %: 2160 x 1350 physical pixels and its frame.
    screen = "3840x2160x24"

    def run_conformance(self, scale):
        program = self.place(wine.build_file("KESTAV_WIN_CONFORMANCE"))
        # The window's web view comes from the loader stand-in beside the program.
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll")
        shell = wine.build_file("KESTAV_WIN_SHELL")
        code, out, err = self.run_program(program, ["--gtest_brief=1", wine.windows_path(shell)],
                                          env={"KESTAV_STANDIN_LOG": self.folder + "/standin.log",
                                               "KESTAV_EXPECTED_SCALE": scale})
        self.assertEqual(code, 0, out + err)
        self.assertIn("[  PASSED  ]", out)

    def test_the_backend_against_the_win32_api(self):
        self.run_conformance("1")

    def test_at_150_percent(self):
        # Wine takes the system DPI from the prefix when a program starts.
        desktop = r"HKCU\Control Panel\Desktop"
        self.wine("reg", "add", desktop, "/v", "LogPixels", "/t", "REG_DWORD", "/d", "144", "/f")
        self.addCleanup(self.wine, "reg", "delete", desktop, "/v", "LogPixels", "/f")
        self.run_conformance("1.5")


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
