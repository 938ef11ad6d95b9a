"""The Win32 conformance program (tests/win/conformance) under Wine: the backend's
window, DPI awareness, icon, posted tasks, task dialogs, processes, command lines,
file moves and drops, and the resources of the built shell."""
import unittest

import wine


class Conformance(wine.WineTestCase):
    def test_the_backend_against_the_win32_api(self):
        program = self.place(wine.build_file("KESTAV_WIN_CONFORMANCE"))
        # The window's web view comes from the loader stand-in beside the program.
        self.place(wine.build_file("KESTAV_WIN_STANDIN"), "WebView2Loader.dll")
        shell = wine.build_file("KESTAV_WIN_SHELL")
        code, out, err = self.run_program(program, [wine.windows_path(shell)],
                                          env={"KESTAV_STANDIN_LOG": self.folder + "/standin.log"})
        failed = [line for line in out.splitlines() if line.startswith("FAIL")]
        self.assertEqual((code, failed), (0, []), out + err)
        self.assertIn("0 failed", out)


if __name__ == "__main__":
    wine.harness.enter_private_network()
    unittest.main()
