"""A file dragged from another program onto the console is reported to the page
and never opened by the web view."""
import os
import subprocess
import time
import unittest

import harness
from harness import ShellTestCase

CASES = """<script>
registerCases("file drop", [{ name: "hover and drop are reported; the page stays", timeout: 30000, run: async (t) => {
  const seen = [];
  const names = ["host://file-drop-hover", "host://file-drop", "host://file-drop-cancelled"];
  const stop = await Promise.all(names.map((name) =>
    window.__HOST__.event.listen(name, (event) => seen.push([event.event, event.payload]))));
  window.marker = "still here";
  const { path } = await t.harness("dragFile");
  for (let i = 0; i < 50 && !seen.some(([name]) => name === "host://file-drop"); i++) await t.sleep(100);
  t.eq(window.marker, "still here", "the web view did not open the file");
  t.eq(location.pathname, "/admin/", "same page");
  t.deepEq(seen.find(([name]) => name === "host://file-drop-hover"), ["host://file-drop-hover", [path]], "hover");
  t.deepEq(seen.find(([name]) => name === "host://file-drop"), ["host://file-drop", [path]], "drop");
  stop.forEach((unlisten) => unlisten());
} }]);
</script>"""


class FileDrop(ShellTestCase):
    def drag_file(self):
        path = os.path.join(self.home, "report.txt")
        with open(path, "w") as f:
            f.write("dropped file\n")
        source = subprocess.Popen([os.environ["KESTAV_E2E_DRAG_SOURCE"], path],
                                  env=dict(os.environ, DISPLAY=self.display.name))
        self.addCleanup(source.wait)
        self.addCleanup(source.kill)
        deadline = time.monotonic() + 10
        while not self.display.windows("drag source") and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        x, y, width, height = self.display.geometry(self.main_window)
        steps = [(60, 60), (70, 70), (90, 90), (x + 200, y + 200), (x + 400, y + 300), (x + 420, y + 320)]
        self.display.xdotool("mousemove", "--sync", "60", "60")
        self.display.xdotool("mousedown", "1")
        for px, py in steps:
            self.display.xdotool("mousemove", str(px), str(py))
            time.sleep(0.25)
        self.display.xdotool("mouseup", "1")
        return {"path": path}

    def test_dropped_file_is_reported_and_not_opened(self):
        if not os.environ.get("KESTAV_E2E_DRAG_SOURCE"):
            self.skipTest("KESTAV_E2E_DRAG_SOURCE is not set")
        self.server.actions["dragFile"] = self.drag_file
        self.run_page_cases([], extra_head=CASES)


if __name__ == "__main__":
    harness.enter_private_network()
    unittest.main()
